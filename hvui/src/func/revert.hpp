#pragma once

#include "hvclib/src/command.hpp"
#include "hvlib/src/error.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reverting the user's pending changes, as the windows call it: the reverted
// files are logged under "hvui::func::revert"; a failure is logged and handed on.
namespace hvui::func::revert {

[[nodiscard]] hvlib::Result<void> revert_files(std::string_view server, std::string_view user,
                                               std::string_view uid, std::string_view workspace,
                                               std::vector<std::string> path_list,
                                               std::vector<std::int64_t> pending_list, std::string rgx,
                                               bool unchanged, const hvclib::command::Wait& wait = {});

} // namespace hvui::func::revert
