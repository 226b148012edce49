#pragma once

// Helpers of the transfer tests: a scratch folder, files in it, and an
// in-memory stream that replays bytes a server would send.

#include "hvlib/src/error.hpp"
#include "hvlib/src/platform/byte_stream.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace hvtransfer {

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "hvclib-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        if (made == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = made;
    }
    ~ScratchFolder() {
        std::error_code ec;
        // Read-only files inside are removable; the folder itself is writable.
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    [[nodiscard]] std::string str() const { return m_path.string(); }
    [[nodiscard]] std::string operator/(std::string_view relative) const {
        return (m_path / relative).string();
    }

    // The names of everything below the folder, relative, sorted.
    [[nodiscard]] std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path)) {
            names.push_back(std::filesystem::relative(entry.path(), m_path).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::filesystem::path m_path;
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

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// "28 b5 2f fd" and "28b52ffd" alike.
inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    int high = -1;
    for (const char c : hex) {
        int v = -1;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

// Replays fixed input; what is written is kept. Reading past the input fails
// as a closed connection does.
class ReplayStream final : public hvlib::platform::ByteStream {
  public:
    ReplayStream() = default;
    explicit ReplayStream(std::vector<std::uint8_t> input) : m_input(std::move(input)) {}

    hvlib::Result<void> read_exact(std::span<std::uint8_t> buffer) override {
        const std::size_t n = std::min(buffer.size(), m_input.size() - m_pos);
        std::copy_n(m_input.begin() + static_cast<std::ptrdiff_t>(m_pos), n, buffer.begin());
        m_pos += n;
        if (n < buffer.size()) return hvlib::fail(std::string(hvlib::platform::fill_failed_text));
        return {};
    }
    hvlib::Result<void> write_all(std::span<const std::uint8_t> bytes) override {
        m_output.insert(m_output.end(), bytes.begin(), bytes.end());
        return {};
    }

    [[nodiscard]] const std::vector<std::uint8_t>& output() const { return m_output; }

  private:
    std::vector<std::uint8_t> m_input;
    std::size_t m_pos = 0;
    std::vector<std::uint8_t> m_output;
};

} // namespace hvtransfer
