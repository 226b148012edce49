#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"
#include "hvlib/src/proto/file_records.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

// The queries the tabs run for their lists. Each hands on the server's answer
// unchanged; a failure is logged at level error under the function's own target
// and handed on.
namespace hvui::func::find {

// Target "hvui::func::find".
[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::FindItem>>
find_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view name,
           std::string_view path, bool include_deleted, std::string_view rgx, std::int64_t max_number,
           bool descending, hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

} // namespace hvui::func::find

namespace hvui::func::history {

// Target "hvui::func::history". `file` is an arc path ("//...") or a local path
// of the workspace.
[[nodiscard]] hvlib::Result<hvlib::proto::HistoryInfo>
get_history(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
            std::string_view file, std::int64_t max_number, std::int64_t offset, bool descending,
            hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

} // namespace hvui::func::history

namespace hvui::func::changelist {

// Target "hvui::func::changelist".
[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::ChangeFileInfo>>
get_change_files(std::string_view server, std::string_view user, std::string_view uid,
                 std::vector<std::int64_t> change_list,
                 hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

} // namespace hvui::func::changelist
