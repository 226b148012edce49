#pragma once

#include "hvlib/src/error.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the server does with file contents: their identity text, compression of
// bodies, and the Base64 binary list of files to sync.
namespace hvtest::content {

// SHA-512 over "kx <size>\0" and the bytes, in hex, followed by the size in
// lowercase hex without leading zeros.
[[nodiscard]] std::string content_hash(std::string_view bytes);

[[nodiscard]] std::vector<std::uint8_t> zstd_compress(std::string_view bytes, int level = 1);
// Accepts one or more concatenated frames, with or without a content size.
[[nodiscard]] hvlib::Result<std::string> zstd_decompress(std::span<const std::uint8_t> bytes);

// Standard Base64 with "+", "/" and "=" padding.
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

// One file of a sync reply. The two doubly optional fields tell "absent" from
// "present without a value".
struct SyncEntry {
    std::int64_t file_id = 0;
    std::string arc_file;
    std::string cli_file;
    std::optional<std::int64_t> version;
    std::optional<std::int64_t> local_mod_time;
    std::optional<std::optional<std::int64_t>> size;
    std::optional<std::optional<std::string>> hash;
};

// Little-endian count, then each record: 8-byte integers, 8-byte text lengths,
// one tag byte per optional level.
[[nodiscard]] std::vector<std::uint8_t> encode_sync_list(const std::vector<SyncEntry>& entries);

} // namespace hvtest::content
