#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

// The workspace commands as the windows call them: each runs on the calling
// thread, on a connection of its own, and logs its outcome under the target
// "hvui::func::workspace": a change's reply text at level info, every failure
// at level error; reads log nothing when they succeed. Every failure reaches
// the caller. A caller on the window's thread passes a reply time-out, so that
// a silent server cannot freeze the window.
namespace hvui::func::workspace {

// The workspaces in the server's order, or the failure text (logged at level error).
[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::WorkspaceItem>>
list_workspaces(std::string_view server, std::string_view user, std::string_view uid, std::int64_t max_number,
                std::int64_t offset, bool descending,
                hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

// Creates a workspace; the server's reply text is logged at level info, a
// failure text at level error.
[[nodiscard]] hvlib::Result<void>
new_workspace(std::string_view server, std::string_view user, std::string_view uid, std::string_view name,
              std::string_view root, std::string_view mapping, std::string_view description,
              std::int64_t lock,
              hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

[[nodiscard]] hvlib::Result<void>
delete_workspace(std::string_view server, std::string_view user, std::string_view uid, std::string_view name,
                 hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

// Changes the workspace `name`, which may take `new_name`.
[[nodiscard]] hvlib::Result<void>
edit_workspace(std::string_view server, std::string_view user, std::string_view uid, std::string_view name,
               std::string_view new_name, std::string_view root, std::string_view mapping,
               std::string_view description, std::int64_t lock,
               hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

[[nodiscard]] hvlib::Result<hvlib::proto::WorkspaceItem>
get_workspace(std::string_view server, std::string_view user, std::string_view uid, std::string_view name,
              hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

} // namespace hvui::func::workspace
