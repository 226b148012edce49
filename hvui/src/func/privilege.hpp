#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/admin_records.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

// The permission commands as the windows call them: each runs on the calling
// thread, on a connection of its own, logs under "hvui::func::privilege" (a
// change's reply text at level info, every failure at level error) and hands
// every failure to the caller. Entry ids are the server's 64-bit ids, never
// shortened.
namespace hvui::func::privilege {

// The entries in the server's order.
[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::PrivilegeQueryItem>>
list_privileges(std::string_view server, std::string_view user, std::string_view uid,
                hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

[[nodiscard]] hvlib::Result<void>
add_privilege(std::string_view server, std::string_view user, std::string_view uid,
              std::string_view group_name, std::string_view permission, std::string_view path,
              std::string_view comment,
              hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

[[nodiscard]] hvlib::Result<void>
edit_privilege(std::string_view server, std::string_view user, std::string_view uid, std::int64_t id,
               std::string_view group_name, std::string_view permission, std::string_view path,
               std::string_view comment,
               hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

// Deletes one entry.
[[nodiscard]] hvlib::Result<void>
delete_privileges(std::string_view server, std::string_view user, std::string_view uid, std::int64_t id,
                  hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

} // namespace hvui::func::privilege
