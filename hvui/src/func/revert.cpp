/*
 * Reverts files through hvclib and turns the result into log lines: one line per reverted file,
 * then a count.
 */
#include "hvui/src/func/revert.hpp"

#include "hvclib/src/revert.hpp"
#include "hvui/src/func/outcome.hpp"

namespace hvui::func::revert {

hvlib::Result<void> revert_files(std::string_view server, std::string_view user, std::string_view uid,
                                 std::string_view workspace, std::vector<std::string> path_list,
                                 std::vector<std::int64_t> pending_list, std::string rgx, bool unchanged,
                                 const hvclib::command::Wait& wait) {
    constexpr std::string_view target = "hvui::func::revert";
    auto reverted = outcome::logged(
        target, hvclib::revert::revert_files(server, user, uid, workspace, std::move(path_list),
                                             std::move(pending_list), std::move(rgx), unchanged, wait));
    // failure_of hands on the error that outcome::logged already logged, now as a Result<void>.
    if (!reverted) return outcome::failure_of(reverted);
    // Only each entry's first member is logged, so a path p gives "p -- revert". The count line is
    // written even when nothing was reverted, as "revert 0 files.".
    for (const auto& entry : *reverted)
        hvlib::log::info(target, entry.first + " -- revert");
    hvlib::log::info(target, "revert " + std::to_string(reverted->size()) + " files.");
    return {};
}

} // namespace hvui::func::revert
