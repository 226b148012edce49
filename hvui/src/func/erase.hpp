#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"

#include <string>
#include <string_view>
#include <vector>

// Erasing arc paths on the server for good, as the erase window calls it.
namespace hvui::func::erase {

// The files the server could not delete (empty when it deleted everything).
// The erased paths are logged at level info and the ones left at level error,
// under "hvui::func::erase"; a failure is logged and handed on.
[[nodiscard]] hvlib::Result<std::vector<std::string>>
erase_paths(std::string_view server, std::string_view user, std::string_view uid,
            std::vector<std::string> arc_path_list, std::string_view rgx,
            hvclib::command::ReplyTimeout reply_timeout = hvclib::command::no_reply_timeout);

} // namespace hvui::func::erase
