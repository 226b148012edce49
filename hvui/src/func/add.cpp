/*
 * Runs the add, edit and delete commands and logs what each opened. Each wrapper runs its client
 * command under its own target and passes the result through outcome::logged. A failure is
 * returned at once; on success the wrapper passes the pending number and file names from the reply
 * to log_opened. log_opened writes one info line per file and then a summary line with the count.
 * Delete differs only in that its reply holds items rather than names, so it first gathers their
 * arc_file fields into a list.
 */
#include "hvui/src/func/add.hpp"

#include "hvclib/src/add.hpp"
#include "hvclib/src/delete.hpp"
#include "hvclib/src/edit.hpp"
#include "hvui/src/func/outcome.hpp"

namespace hvui::func {

namespace {

// "<file> -- <done> in pending <p>" per file, then "<verb> <n> files in pending <p>".
hvlib::Result<void> log_opened(std::string_view target, std::string_view verb, std::string_view done,
                               std::int64_t pending, const std::vector<std::string>& files) {
    // Built once so the per-file lines and the summary share the same suffix; with pending 7 it is
    // " in pending 7".
    const std::string in_pending = " in pending " + std::to_string(pending);
    // With done "edited" and pending 7, every file line gets the suffix " -- edited in pending 7".
    outcome::log_each(target, files, " -- " + std::string(done) + in_pending);
    // The count is files.size(), so an empty list still logs a summary such as "add 0 files in
    // pending 7".
    hvlib::log::info(target, std::string(verb) + " " + std::to_string(files.size()) + " files" + in_pending);
    return {};
}

} // namespace

hvlib::Result<void> add::add_files(std::string_view server, std::string_view user, std::string_view uid,
                                   std::string_view workspace, std::vector<std::string> paths,
                                   std::string rgx, std::int64_t pending,
                                   hvclib::command::ReplyTimeout reply_timeout) {
    constexpr std::string_view target = "hvui::func::add";
    // paths and rgx are moved into the command and must not be read after this call.
    auto info = outcome::logged(target, hvclib::add::add_files(server, user, uid, workspace, std::move(paths),
                                                               std::move(rgx), pending, reply_timeout));
    // A failed command returns before anything is logged at level info.
    if (!info) return outcome::failure_of(info);
    // The pending logged is the one in the reply (info->pending), not the `pending` argument that
    // was passed in.
    return log_opened(target, "add", "added", info->pending, info->arc_file_list);
}

hvlib::Result<void> edit::edit_files(std::string_view server, std::string_view user, std::string_view uid,
                                     std::string_view workspace, std::vector<std::string> paths,
                                     std::string rgx, std::int64_t pending,
                                     hvclib::command::ReplyTimeout reply_timeout) {
    constexpr std::string_view target = "hvui::func::edit";
    auto info =
        outcome::logged(target, hvclib::edit::edit_files(server, user, uid, workspace, std::move(paths),
                                                         std::move(rgx), pending, reply_timeout));
    if (!info) return outcome::failure_of(info);
    return log_opened(target, "edit", "edited", info->pending, info->arc_file_list);
}

// Named del because delete is a keyword; its log target is still spelled "delete".
hvlib::Result<void> del::delete_files(std::string_view server, std::string_view user, std::string_view uid,
                                      std::string_view workspace, std::vector<std::string> paths,
                                      std::string rgx, std::int64_t pending,
                                      hvclib::command::ReplyTimeout reply_timeout) {
    constexpr std::string_view target = "hvui::func::delete";
    auto info =
        outcome::logged(target, hvclib::del::delete_files(server, user, uid, workspace, std::move(paths),
                                                          std::move(rgx), pending, reply_timeout));
    if (!info) return outcome::failure_of(info);
    std::vector<std::string> files;
    // Reserved to the item count, since exactly one name is taken from each item.
    files.reserve(info->delete_item_list.size());
    for (const auto& item : info->delete_item_list)
        files.push_back(item.arc_file);
    return log_opened(target, "delete", "deleted", info->pending, files);
}

} // namespace hvui::func
