#pragma once

// Helpers of the transfer tests: a scratch folder, files in it, and the
// workspace lookup for peers that stand in for the server. Bytes and the
// in-memory stream come from the shared support (testsupport/byte_streams.hpp).

#include "hvlib/src/network.hpp"
#include "hvlib/src/platform/tcp.hpp"
#include "testsupport/byte_streams.hpp"
#include "testsupport/stream_codec.hpp"
#include "testsupport/temp_dir.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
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

// Writes `bytes` over the file from `offset` on, in place: the file keeps its
// name, its inode and, unless the bytes reach past its end, its length.
inline void write_at(const std::string& path, std::size_t offset, std::string_view bytes) {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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

// Bytes that do not compress at all.
inline std::string random_contents(std::size_t size, unsigned seed = 11) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(random() & 0xff);
    return out;
}

// The zstd stream of `contents` at level 1, with no content size in its
// header, made by the test server's compressor from pieces of 8192 bytes: the
// body an upload of a file with these contents sends.
inline std::vector<std::uint8_t> streamed_zstd(std::string_view contents) {
    hvtest::content::StreamCompressor compressor;
    std::vector<std::uint8_t> out;
    const auto keep = [&out](std::span<const std::uint8_t> bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    for (std::size_t at = 0; at < contents.size(); at += 8192)
        compressor.add(hvtest::bytes_of(contents.substr(at, 8192)), keep);
    compressor.finish(keep);
    return out;
}

// For a peer that stands in for the server: answers the workspace lookup that
// a command makes before its own conversation with the workspace "ws" of
// "alice", rooted at `root` with the mapping "//depot/ --> ./". False when no
// lookup came.
inline bool serve_workspace_lookup(hvlib::platform::TcpListener& listener, const std::string& root) {
    auto lookup = listener.accept(std::chrono::seconds(10));
    if (!lookup || !hvlib::network::recv_bytes(*lookup)) return false;
    const nlohmann::ordered_json workspace = {
        {"id", 1},           {"name", "ws"}, {"root", root},    {"mapping", "//depot/ --> ./"},
        {"description", ""}, {"lock", 0},    {"user", "alice"}, {"host", "h"},
        {"time", 0}};
    return hvlib::network::send_msg(*lookup, hvlib::proto::MsgFlag::Ok, workspace.dump()).has_value();
}

} // namespace hvtransfer
