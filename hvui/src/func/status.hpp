#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/status_item.hpp"

#include <string>
#include <string_view>
#include <vector>

// What the server knows of files, as the windows ask for it.
namespace hvui::func::status {

// The status records of the paths, in the server's order. An empty path list
// gives an empty list without a request; every other failure is logged under
// "hvui::func::status" and handed on, never turned into an empty list.
[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::StatusItem>>
get_status(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
           std::vector<std::string> path_list, std::string_view rgx, const hvclib::command::Wait& wait = {});

} // namespace hvui::func::status
