#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/admin_records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The user accounts on the server. Nothing is checked here: every check is
// the server's, and any reply but Ok fails with its text. The optional texts
// travel as given, absent ones as JSON null.
namespace hvclib::user {

using OptionalText = std::optional<std::string>;

// The server's reply text.
[[nodiscard]] hvlib::Result<std::string>
add_user(std::string_view server, std::string_view user, std::string_view uid, std::string_view username,
         OptionalText fullname, OptionalText passwd, OptionalText groups, OptionalText email,
         OptionalText desc, command::ReplyTimeout reply_timeout = command::no_reply_timeout);

// The server's reply text.
[[nodiscard]] hvlib::Result<std::string>
delete_user(std::string_view server, std::string_view user, std::string_view uid, std::string_view username,
            command::ReplyTimeout reply_timeout = command::no_reply_timeout);

// The server's reply text.
[[nodiscard]] hvlib::Result<std::string>
edit_user(std::string_view server, std::string_view user, std::string_view uid, std::string_view username,
          OptionalText fullname, OptionalText passwd, OptionalText new_passwd, OptionalText groups,
          OptionalText email, OptionalText desc,
          command::ReplyTimeout reply_timeout = command::no_reply_timeout);

[[nodiscard]] hvlib::Result<hvlib::proto::UserQueryItem>
get_user(std::string_view server, std::string_view user, std::string_view uid, std::string_view username,
         command::ReplyTimeout reply_timeout = command::no_reply_timeout);

[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::UserQueryItem>>
list_users(std::string_view server, std::string_view user, std::string_view uid,
           command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::user
