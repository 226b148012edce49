#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The workspaces that the server keeps for a user: create, delete, edit, read
// and list. Each call connects first, then takes the host name, and reads one
// reply; any flag but Ok fails with the server's text.
namespace hvclib::workspace {

// The server's reply text.
[[nodiscard]] hvlib::Result<std::string>
new_workspace(std::string_view server, std::string_view user, std::string_view uid, std::string_view name,
              std::string_view root, std::string_view mapping, std::string_view desc, std::int64_t lock,
              command::ReplyTimeout reply_timeout = command::no_reply_timeout);

// The server's reply text.
[[nodiscard]] hvlib::Result<std::string>
delete_workspace(std::string_view server, std::string_view user, std::string_view uid, std::string_view name,
                 command::ReplyTimeout reply_timeout = command::no_reply_timeout);

// Changes the workspace `name`; the server's reply text.
[[nodiscard]] hvlib::Result<std::string>
edit_workspace(std::string_view server, std::string_view user, std::string_view uid, std::string_view name,
               std::string_view new_name, std::string_view root, std::string_view mapping,
               std::string_view desc, std::int64_t lock,
               command::ReplyTimeout reply_timeout = command::no_reply_timeout);

[[nodiscard]] hvlib::Result<hvlib::proto::WorkspaceItem>
get_workspace(std::string_view server, std::string_view user, std::string_view uid, std::string_view name,
              const command::Wait& wait = {});

[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::WorkspaceItem>>
list_workspaces(std::string_view server, std::string_view user, std::string_view uid, std::int64_t max_number,
                std::int64_t offset, bool descending,
                command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::workspace
