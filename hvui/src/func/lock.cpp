/*
 * Locks and unlocks files. Each wrapper runs its client command under its own target and passes
 * the result through outcome::logged. It then hands the whole result to log_texts. log_texts
 * returns a failure untouched; on success it logs one line per text the server sent back, then a
 * summary with the count. lock passes rgx as a view, while unlock also takes a force flag and
 * moves an owned rgx string into the command.
 */
#include "hvui/src/func/lock.hpp"

#include "hvclib/src/lock.hpp"
#include "hvclib/src/unlock.hpp"
#include "hvui/src/func/outcome.hpp"

namespace hvui::func {

namespace {

// "<text> -- <done>" per text, then "<verb> <n> files".
hvlib::Result<void> log_texts(std::string_view target, std::string_view verb, std::string_view done,
                              const hvlib::Result<std::vector<std::string>>& texts) {
    // Takes the whole Result so the failure check lives in one place; a failure returns before any
    // file line is written.
    if (!texts) return outcome::failure_of(texts);
    // With done "locked" each line reads "<text> -- locked".
    outcome::log_each(target, *texts, " -- " + std::string(done));
    // The count is the number of texts returned, so for example "lock 3 files" after three lines.
    hvlib::log::info(target, std::string(verb) + " " + std::to_string(texts->size()) + " files");
    return {};
}

} // namespace

hvlib::Result<void> lock::lock_files(std::string_view server, std::string_view user, std::string_view uid,
                                     std::string_view workspace, std::vector<std::string> path_list,
                                     std::vector<std::int64_t> pending_list, std::string_view rgx,
                                     hvclib::command::ReplyTimeout reply_timeout) {
    constexpr std::string_view target = "hvui::func::lock";
    // path_list and pending_list are moved into the command and must not be read afterwards.
    return log_texts(
        target, "lock", "locked",
        outcome::logged(target, hvclib::lock::lock_files(server, user, uid, workspace, std::move(path_list),
                                                         std::move(pending_list), rgx, reply_timeout)));
}

hvlib::Result<void> unlock::unlock_files(std::string_view server, std::string_view user, std::string_view uid,
                                         std::string_view workspace, bool force,
                                         std::vector<std::string> path_list,
                                         std::vector<std::int64_t> pending_list, std::string rgx,
                                         hvclib::command::ReplyTimeout reply_timeout) {
    constexpr std::string_view target = "hvui::func::unlock";
    // The done word here is "unlock", so the file lines read "<text> -- unlock".
    return log_texts(target, "unlock", "unlock",
                     outcome::logged(target, hvclib::unlock::unlock_files(
                                                 server, user, uid, workspace, force, std::move(path_list),
                                                 std::move(pending_list), std::move(rgx), reply_timeout)));
}

} // namespace hvui::func
