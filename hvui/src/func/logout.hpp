#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvui/src/request_bounds.hpp"

#include <chrono>
#include <string>
#include <string_view>

// Telling the server that a login ends. The request is the GUI's own (no
// client command sends it): the user, the local host name and the ticket.
namespace hvui::func::logout {

// "ok: " followed by the server's detail when it accepted the logout; any
// other answer fails with its detail, a failure to connect, send or receive
// with its own text.
[[nodiscard]] hvlib::Result<std::string>
send_logout(std::string_view server, std::string_view user, std::string_view uid,
            hvclib::command::ReplyTimeout reply_timeout = request::reply_bound());

// send_logout, its outcome logged under "hvui::func::logout" (info on
// success, error on failure).
[[nodiscard]] hvlib::Result<void>
logout(std::string_view server, std::string_view user, std::string_view uid,
       hvclib::command::ReplyTimeout reply_timeout = request::reply_bound());

} // namespace hvui::func::logout
