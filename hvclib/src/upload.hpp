#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/platform/byte_stream.hpp"

#include <string>
#include <string_view>
#include <vector>

// The part of an upload that submit and shelve share: the file body,
// compressed on the fly, and the recheck byte that tells the server whether
// the file changed since it was hashed.
namespace hvclib::upload {

enum class Recheck { Unchanged, Changed };

// Sends the local file as one zstd body (mark 1). An open failure carries the
// system's text; a failure on the way "failed to send file, err: <text>".
[[nodiscard]] hvlib::Result<void> send_body(hvlib::platform::ByteStream& stream, std::string_view local_path);

// Hashes the file again and sends 0x00 when the check text is the one taken
// before the upload, 0x01 otherwise; says which it sent.
[[nodiscard]] hvlib::Result<Recheck> send_recheck(hvlib::platform::ByteStream& stream,
                                                  std::string_view local_path, std::string_view check_hash,
                                                  std::string_view log_target);

// The texts of a list of files the server was refused, one per line.
[[nodiscard]] std::string join_lines(const std::vector<std::string>& lines);

} // namespace hvclib::upload
