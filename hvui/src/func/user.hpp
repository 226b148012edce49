#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"

#include <optional>
#include <string>
#include <string_view>

// The user-account commands as the windows call them: each runs on the calling
// thread, on a connection of its own, logs the server's reply text at level
// info or the failure at level error under "hvui::func::user", and hands every
// failure to the caller. Passwords reach the server only: no log record ever
// holds one.
namespace hvui::func::user {

using OptionalText = std::optional<std::string>;

[[nodiscard]] hvlib::Result<void>
add_user(std::string_view server, std::string_view user, std::string_view uid, std::string_view username,
         OptionalText fullname, OptionalText passwd, OptionalText groups, OptionalText email,
         OptionalText desc, hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

// An absent value travels as null and leaves that part of the account alone.
[[nodiscard]] hvlib::Result<void>
edit_user(std::string_view server, std::string_view user, std::string_view uid, std::string_view username,
          OptionalText fullname, OptionalText passwd, OptionalText new_passwd, OptionalText groups,
          OptionalText email, OptionalText desc,
          hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

// Deletes one account.
[[nodiscard]] hvlib::Result<void>
delete_users(std::string_view server, std::string_view user, std::string_view uid, std::string_view username,
             hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

} // namespace hvui::func::user
