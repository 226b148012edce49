/*
 * Erases arc paths on the server and reports the outcome in two groups: the paths erased are
 * logged at level info and the files the server could not delete at level error. The list of files
 * left undeleted is also returned, so the caller can show them.
 */
#include "hvui/src/func/erase.hpp"

#include "hvclib/src/erase.hpp"
#include "hvui/src/func/outcome.hpp"

namespace hvui::func::erase {

hvlib::Result<std::vector<std::string>> erase_paths(std::string_view server, std::string_view user,
                                                    std::string_view uid,
                                                    std::vector<std::string> arc_path_list,
                                                    std::string_view rgx,
                                                    hvclib::command::ReplyTimeout reply_timeout) {
    constexpr std::string_view target = "hvui::func::erase";
    auto info = outcome::logged(
        target, hvclib::erase::erase_paths(server, user, uid, std::move(arc_path_list), rgx, reply_timeout));
    // Returns the error without a success line; the failure itself was already handled by
    // outcome::logged.
    if (!info) return std::unexpected(info.error());
    // An empty erase list gets a single "no paths" line instead of a header with nothing under it.
    if (info->process_erasing_path_list.empty()) {
        hvlib::log::info(target, "no paths are erased.");
    } else {
        hvlib::log::info(target, "the following paths are erased.");
        // An empty suffix logs each path exactly as the server sent it.
        outcome::log_each(target, info->process_erasing_path_list, "");
    }
    // The error header and the paths below it are written only when at least one file was left
    // behind.
    if (!info->unable_to_deleted_file_list.empty()) {
        hvlib::log::error(target,
                          "the following files are unable to erased, you should delete it manully on server");
        for (const auto& path : info->unable_to_deleted_file_list)
            hvlib::log::error(target, path);
    }
    // Moved out of the reply; an empty vector means the server deleted everything.
    return std::move(info->unable_to_deleted_file_list);
}

} // namespace hvui::func::erase
