#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Locking files for the user.
namespace hvclib::lock {

// The texts the server returns for the locked files. Files are given as paths,
// as pending change numbers, or both; Warning replies are logged and skipped.
// A lock that locked nothing and got warnings fails with those warnings, one
// a line, and any other flag but Ok with the warnings and its text: the
// server said why it did none of what was asked. A server that closes the
// connection after its warnings fails it with them and the receive error.
// Fails with "no files to lock" before connecting when both lists are empty.
[[nodiscard]] hvlib::Result<std::vector<std::string>>
lock_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
           std::vector<std::string> path_list, std::vector<std::int64_t> pending_list, std::string_view rgx,
           command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::lock
