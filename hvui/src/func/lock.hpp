#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Locking and unlocking files, as the windows call it. Each logs the files it
// locked or unlocked under its own target ("hvui::func::lock",
// "hvui::func::unlock"); a failure is logged and handed on. A request that did
// none of what was asked and got the server's warnings is such a failure, its
// text the warnings.
namespace hvui::func::lock {

[[nodiscard]] hvlib::Result<void>
lock_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
           std::vector<std::string> path_list, std::vector<std::int64_t> pending_list, std::string_view rgx,
           hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

} // namespace hvui::func::lock

namespace hvui::func::unlock {

[[nodiscard]] hvlib::Result<void>
unlock_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
             bool force, std::vector<std::string> path_list, std::vector<std::int64_t> pending_list,
             std::string rgx,
             hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

} // namespace hvui::func::unlock
