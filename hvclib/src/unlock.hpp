#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Unlock: releases locks named by path or by pending; nothing changes locally.
// Warnings are logged; an unlock that released nothing and got warnings fails
// with those warnings, one a line, any other flag but Ok with the warnings and
// its text, and a connection closed without Ok with the warnings and the
// receive error.
namespace hvclib::unlock {

[[nodiscard]] hvlib::Result<std::vector<std::string>>
unlock_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
             bool force, std::vector<std::string> path_list, std::vector<std::int64_t> pending_list,
             std::string rgx, command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::unlock
