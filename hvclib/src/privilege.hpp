#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/admin_records.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The permissions that the server grants groups on arc paths. Nothing is
// checked here; any reply but Ok fails with its text.
namespace hvclib::privilege {

// The server's reply text.
[[nodiscard]] hvlib::Result<std::string>
add_privilege(std::string_view server, std::string_view user, std::string_view uid,
              std::string_view group_name, std::string_view permission, std::string_view path,
              std::string_view comment, command::ReplyTimeout reply_timeout = command::no_reply_timeout);

// The server's reply text.
[[nodiscard]] hvlib::Result<std::string>
delete_privilege(std::string_view server, std::string_view user, std::string_view uid, std::int64_t id,
                 command::ReplyTimeout reply_timeout = command::no_reply_timeout);

// The server's reply text.
[[nodiscard]] hvlib::Result<std::string>
edit_privilege(std::string_view server, std::string_view user, std::string_view uid, std::int64_t id,
               std::string_view group_name, std::string_view permission, std::string_view path,
               std::string_view comment, command::ReplyTimeout reply_timeout = command::no_reply_timeout);

[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::PrivilegeQueryItem>>
list_privileges(std::string_view server, std::string_view user, std::string_view uid,
                command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::privilege
