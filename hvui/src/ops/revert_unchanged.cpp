#include "hvui/src/ops/revert_unchanged.hpp"

#include "hvclib/src/revert.hpp"
#include "hvclib/src/workspace.hpp"
#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/platform/tcp.hpp"
#include "hvui/src/func/outcome.hpp"
#include "hvui/src/func/revert.hpp"
#include "hvui/src/func/status.hpp"

namespace hvui::ops {

namespace {

constexpr std::string_view target = "hvui::ui::dialog::progress";

// Whether the operation's own wait ended it: Stop, or a server silent for
// longer than the bound.
bool wait_ended(const hvlib::HvError& error) {
    return error.detail == hvclib::stop_signal_text || error.detail == hvlib::platform::read_timeout_text;
}

hvlib::Result<void> revert_unchanged(hvclib::ProgressSender& progress, std::vector<std::string> files,
                                     const std::string& server, const std::string& user,
                                     const std::string& uid, const std::string& workspace,
                                     const hvclib::StopFlag& stop,
                                     hvclib::command::IdleTimeout idle_timeout) {
    if (files.empty()) {
        hvlib::log::info(target, "no files to revert");
        return {};
    }
    // A stop before the first request sends nothing.
    if (auto stopped = hvclib::check_stop(stop); !stopped) return stopped;
    // Bounded as the transfers are: the status of many files may rightly take
    // long to arrive, so its request (and the revert's) fails only once the
    // server is silent for the bound; the workspace lookup, a short answer,
    // has its whole reply within it, as a transfer's lookup has.
    const hvclib::command::Wait wait = hvclib::command::transfer_wait(stop, idle_timeout);
    auto items = func::status::get_status(server, user, uid, workspace, std::move(files), "", wait);
    if (!items) return std::unexpected(items.error());
    auto workspace_item = hvclib::workspace::get_workspace(server, user, uid, workspace,
                                                           hvclib::command::lookup_wait(stop, idle_timeout));
    if (!workspace_item) return std::unexpected(workspace_item.error());
    auto made = hvclib::bounds::WorkspaceBounds::make(*workspace_item);
    if (!made) return std::unexpected(made.error());
    // The local copies are opened through folders settled once for the pass,
    // and read asking the stop flag, so that Stop ends even the reads of a
    // copy of gigabytes.
    auto pass = hvclib::revert::EditedFilesPass::create(*made, stop);
    if (!pass) return std::unexpected(pass.error());

    const auto total = static_cast<std::int64_t>(items->size());
    std::vector<std::string> unchanged;
    std::vector<std::string> refused; // logged where they are found
    for (std::int64_t i = 0; i < total; ++i) {
        if (auto stopped = hvclib::check_stop(stop); !stopped) return stopped;
        (void)progress.send(hvclib::ProgressCount{i, total});
        auto& item = (*items)[static_cast<std::size_t>(i)];
        auto kept = hvclib::revert::hash_edited_files({std::move(item)}, *pass, refused);
        if (!kept) return std::unexpected(kept.error());
        unchanged.insert(unchanged.end(), std::make_move_iterator(kept->begin()),
                         std::make_move_iterator(kept->end()));
    }
    if (unchanged.empty()) {
        hvlib::log::info(target, "no files to revert");
        return {};
    }
    // A stop while the last file was read reverts nothing either.
    if (auto stopped = hvclib::check_stop(stop); !stopped) return stopped;
    return func::revert::revert_files(server, user, uid, workspace, std::move(unchanged), {}, "", false,
                                      wait);
}

} // namespace

hvlib::Result<void> revert_unchanged_worker(hvclib::ProgressSender progress, std::vector<std::string> files,
                                            std::string server, std::string user, std::string uid,
                                            std::string workspace, hvclib::StopFlag stop,
                                            hvclib::command::IdleTimeout idle_timeout) {
    auto done =
        revert_unchanged(progress, std::move(files), server, user, uid, workspace, stop, idle_timeout);
    if (!done) {
        // A stop or a time-out ends the operation, whichever request it cut
        // short, and the operation's log says so also where that request's
        // wrapper has written it under its own target. A refused status or
        // revert is in the log already, by its command or wrapper.
        if (wait_ended(done.error()))
            hvlib::log::error(target, done.error().detail);
        else
            func::outcome::log_unlogged(target, done.error());
    }
    return done;
}

} // namespace hvui::ops
