/*
 * Wraps the sync and submit transfers and the shelf commands. Each function moves its arguments
 * into the hvclib command, then logs the files the command reports and a summary line under its
 * namespace's target. Sync and the shelf commands log a failure through outcome::logged and pass
 * it on. Submit instead splits its refusal into lines, logs each line, and returns a new failure
 * made of those lines joined. Shelve and unshelve share log_shelf for their per-file and summary
 * lines, while get_shelved_files logs its two-part entries itself.
 */
#include "hvui/src/func/transfer.hpp"

#include "hvclib/src/shelve.hpp"
#include "hvclib/src/submit.hpp"
#include "hvclib/src/sync.hpp"
#include "hvlib/src/proto/reply_lists.hpp"
#include "hvui/src/func/outcome.hpp"

namespace hvui::func {

hvlib::Result<void> sync::sync_files(std::string_view server, std::string_view user, std::string_view uid,
                                     std::string_view workspace, std::vector<std::string> path_list,
                                     std::vector<std::int64_t> change_list, bool force, std::string rgx,
                                     std::optional<hvclib::ProgressSender> progress,
                                     std::optional<hvclib::StopFlag> stop,
                                     hvclib::command::IdleTimeout idle_timeout) {
    constexpr std::string_view target = "hvui::func::sync";
    auto synced =
        outcome::logged(target, hvclib::sync::sync_files(server, user, uid, workspace, std::move(path_list),
                                                         std::move(change_list), force, std::move(rgx),
                                                         std::move(progress), std::move(stop), idle_timeout));
    // failure_of only converts the already logged error to Result<void>.
    if (!synced) return outcome::failure_of(synced);
    // An empty result writes no summary line at all, while three files give "sync 3 files.".
    if (!synced->empty()) hvlib::log::info(target, "sync " + std::to_string(synced->size()) + " files.");
    return {};
}

std::vector<std::string> submit::refusal_lines(const std::string& text) {
    // A refusal that parses as a list of texts, for example an array of two reasons, becomes those
    // two lines. Any other text, including text that fails to parse, becomes a single line
    // unchanged.
    if (auto texts = hvlib::proto::parse_text_list(text)) return std::move(*texts);
    return {text};
}

hvlib::Result<void> submit::submit_files(std::string_view server, std::string_view user, std::string_view uid,
                                         std::string_view workspace, std::vector<std::string> files,
                                         std::string desc, std::string rgx, std::int64_t pending,
                                         std::optional<hvclib::ProgressSender> progress,
                                         std::optional<hvclib::StopFlag> stop,
                                         hvclib::command::IdleTimeout idle_timeout) {
    constexpr std::string_view target = "hvui::func::submit";
    // This call is not wrapped in outcome::logged, because logging the detail whole would put the
    // unsplit refusal into one record ahead of the per-line records below.
    auto submitted = hvclib::submit::submit_files(server, user, uid, workspace, std::move(files),
                                                  std::move(desc), std::move(rgx), pending,
                                                  std::move(progress), std::move(stop), idle_timeout);
    if (!submitted) {
        std::string joined;
        for (const auto& line : refusal_lines(submitted.error().detail)) {
            hvlib::log::error(target, line);
            // The line feed goes only between lines, so reasons "a" and "b" give "a\nb" with no
            // trailing feed.
            joined += (joined.empty() ? "" : "\n") + line;
        }
        // The command's own error object is dropped, and the caller gets a new failure holding
        // only the joined lines.
        return hvlib::fail(std::move(joined));
    }
    // Each submitted path is logged as it stands (the suffix is empty). One summary follows with
    // the count and the change number from the reply, for example "submit 2 files in change 57".
    outcome::log_each(target, submitted->path_list, "");
    hvlib::log::info(target, "submit " + std::to_string(submitted->path_list.size()) + " files in change " +
                                 std::to_string(submitted->change));
    return {};
}

namespace {

// The shelf functions and log_shelf all use this target, so every shelf line lands under it.
constexpr std::string_view shelve_target = "hvui::func::shelve";

// "<file> -- <done> in pending <p>" per file, then "<verb> <n> files in pending <p>".
hvlib::Result<void> log_shelf(std::string_view verb, std::string_view done, std::int64_t pending,
                              const hvlib::Result<std::vector<std::string>>& files) {
    // The result reaching log_shelf was already logged by outcome::logged, so on failure this only
    // converts it.
    if (!files) return outcome::failure_of(files);
    // This text is built once and used twice. With pending 12 and done "shelved", each file gets
    // the suffix " -- shelved in pending 12" and the summary reads "shelve 3 files in pending 12".
    const std::string in_pending = " in pending " + std::to_string(pending);
    outcome::log_each(shelve_target, *files, " -- " + std::string(done) + in_pending);
    hvlib::log::info(shelve_target,
                     std::string(verb) + " " + std::to_string(files->size()) + " files" + in_pending);
    return {};
}

} // namespace

hvlib::Result<void> shelve::shelve_files(std::string_view server, std::string_view user, std::string_view uid,
                                         std::string_view workspace, std::int64_t pending,
                                         std::vector<std::string> files, std::string rgx,
                                         std::optional<hvclib::ProgressSender> progress,
                                         std::optional<hvclib::StopFlag> stop,
                                         hvclib::command::IdleTimeout idle_timeout) {
    return log_shelf("shelve", "shelved", pending,
                     outcome::logged(shelve_target, hvclib::shelve::shelve_files(
                                                        server, user, uid, workspace, pending,
                                                        std::move(files), std::move(rgx), std::move(progress),
                                                        std::move(stop), idle_timeout)));
}

hvlib::Result<void> shelve::unshelve_files(std::string_view server, std::string_view user,
                                           std::string_view uid, std::string_view workspace,
                                           std::int64_t pending, std::vector<std::string> files,
                                           std::string rgx, hvclib::command::ReplyTimeout reply_timeout) {
    // Both verb and done are "unshelved" here, so the summary reads "unshelved 3 files in pending
    // 12".
    return log_shelf("unshelved", "unshelved", pending,
                     outcome::logged(shelve_target, hvclib::shelve::unshelve_files(
                                                        server, user, uid, workspace, pending,
                                                        std::move(files), std::move(rgx), reply_timeout)));
}

hvlib::Result<void> shelve::get_shelved_files(std::string_view server, std::string_view user,
                                              std::string_view uid, std::string_view workspace,
                                              std::int64_t pending, std::vector<std::string> files,
                                              std::string rgx, bool override_local,
                                              std::optional<hvclib::ProgressSender> progress,
                                              std::optional<hvclib::StopFlag> stop,
                                              hvclib::command::IdleTimeout idle_timeout) {
    // Each entry of this reply has two members rather than being a single name, so log_shelf does
    // not fit. Both members are logged, joined by " -- ", in the order received.
    auto fetched = outcome::logged(
        shelve_target, hvclib::shelve::get_shelved_files(server, user, uid, workspace, pending,
                                                         std::move(files), std::move(rgx), override_local,
                                                         std::move(progress), std::move(stop), idle_timeout));
    if (!fetched) return outcome::failure_of(fetched);
    for (const auto& [first, second] : *fetched)
        hvlib::log::info(shelve_target, "get shelved file " + first + " -- " + second);
    // Unlike log_shelf's summary, this count names no pending number, and it is written even for
    // zero files.
    hvlib::log::info(shelve_target, "get " + std::to_string(fetched->size()) + " files");
    return {};
}

} // namespace hvui::func
