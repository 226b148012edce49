#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Opening files for add, edit and delete in a pending, as the windows call it:
// each runs the command on the calling thread and logs what it opened under
// its own target ("hvui::func::add", "hvui::func::edit", "hvui::func::delete").
// A failure is logged and handed on.
namespace hvui::func::add {

[[nodiscard]] hvlib::Result<void>
add_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
          std::vector<std::string> paths, std::string rgx, std::int64_t pending,
          hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

} // namespace hvui::func::add

namespace hvui::func::edit {

[[nodiscard]] hvlib::Result<void>
edit_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
           std::vector<std::string> paths, std::string rgx, std::int64_t pending,
           hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

} // namespace hvui::func::edit

// NOTE: "delete" is a keyword, so the module is named del; its log target is
// "hvui::func::delete".
namespace hvui::func::del {

[[nodiscard]] hvlib::Result<void>
delete_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
             std::vector<std::string> paths, std::string rgx, std::int64_t pending,
             hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

} // namespace hvui::func::del
