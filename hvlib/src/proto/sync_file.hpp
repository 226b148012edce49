#pragma once

#include "hvlib/src/error.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The list of files a sync fetches, as the server sends it (after Base64):
// an 8-byte little-endian count, then that many records with fixed-width
// little-endian integers, 8-byte length-prefixed UTF-8 texts and one tag byte
// (0 absent, 1 present) per level of every optional value.
namespace hvlib::proto {

struct SyncFile {
    std::int64_t file_id = 0;
    std::string arc_file;
    std::string cli_file;
    std::optional<std::int64_t> version;
    std::optional<std::int64_t> local_mod_time;
    // Absent, present without a value, or present with one.
    std::optional<std::optional<std::int64_t>> size;
    std::optional<std::optional<std::string>> hash;

    friend bool operator==(const SyncFile&, const SyncFile&) = default;
};

// Reads the whole list. Bytes after the last record are not examined. Failure
// texts:
//   "io error: unexpected end of file"   the input ends inside a field
//   "io error: "                         a text is longer than what is left
//   "tag for enum is not valid, found N" a tag byte other than 0 and 1
//   "string is not valid utf8: ..."      a text that is not UTF-8
// Memory grows with the records actually read, never with the count alone.
[[nodiscard]] Result<std::vector<SyncFile>> read_sync_file_list(std::span<const std::uint8_t> bytes);

// Reads one record from the front of `rest` and advances it past the record.
[[nodiscard]] Result<SyncFile> read_sync_file(std::span<const std::uint8_t>& rest);

} // namespace hvlib::proto
