#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/file_records.hpp"

#include <cstdint>
#include <string_view>

// The versions of one file.
namespace hvclib::history {

// `file` is an arc path when it begins with "//"; otherwise it is a local path,
// which is first turned into its arc path through the workspace's mapping (a
// second conversation, for the workspace record, comes first). A local path
// the mapping excludes or does not cover fails with the path as given followed
// by " -- not in workspace", without a history request.
[[nodiscard]] hvlib::Result<hvlib::proto::HistoryInfo>
get_file_history(std::string_view server, std::string_view user, std::string_view uid,
                 std::string_view workspace, std::string_view file, std::int64_t max_number,
                 std::int64_t offset, bool descending,
                 command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::history
