#pragma once

// Helpers of the transfer tests: a scratch folder and files in it. Bytes and
// the in-memory stream come from the shared support (testsupport/byte_streams.hpp).

#include "testsupport/byte_streams.hpp"
#include "testsupport/temp_dir.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace hvtransfer {

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchFolder {
  public:
    ScratchFolder() : m_folder(hvtest::TempDir::create("hvclib").value()) {}

    [[nodiscard]] const std::filesystem::path& path() const { return m_folder.path(); }
    [[nodiscard]] std::string str() const { return path().string(); }
    [[nodiscard]] std::string operator/(std::string_view relative) const {
        return (path() / relative).string();
    }

    // The names of everything below the folder, relative, sorted.
    [[nodiscard]] std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path())) {
            names.push_back(std::filesystem::relative(entry.path(), path()).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    hvtest::TempDir m_folder;
};

inline void write_file(const std::string& path, std::string_view contents) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string out;
    char buffer[8192];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        out.append(buffer, static_cast<std::size_t>(in.gcount()));
    return out;
}

// Contents that compress a little but not to nothing.
inline std::string sample_contents(std::size_t size, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        out[i] = static_cast<char>('a' + random() % 16);
    }
    return out;
}

} // namespace hvtransfer
