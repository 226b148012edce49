#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/file_records.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

// Finding files on the server by name.
namespace hvclib::find {

// The arc paths below `path` that match `name`, in the server's order. The
// arguments travel as given; any reply but Ok fails with its text.
[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::FindItem>>
find_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view name,
           std::string_view path, bool include_deleted, std::string_view rgx, std::int64_t max_number,
           bool descending, command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::find
