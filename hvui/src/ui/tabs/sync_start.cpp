#include "hvui/src/ui/tabs/sync_start.hpp"

#include "hvclib/src/sync.hpp"
#include "hvlib/src/log.hpp"
#include "hvui/src/request.hpp"

namespace hvui::ui::tabs {

namespace {

// Until the progress dialog runs syncs, the sync runs on a worker of its own
// and asks for the refresh when it ends.
void sync_on_worker(FileSync sync, const app::AppSender& sender) {
    request::detail::worker_started();
    std::string why;
    const bool started = request::detail::spawn(
        [sync = std::move(sync), sender] {
            auto synced =
                hvclib::sync::sync_files(sync.login.server, sync.login.user, sync.login.uid,
                                         sync.login.workspace, sync.specs, {}, sync.force, sync.rgx);
            if (!synced) hvlib::log::error("hvui::func::sync", synced.error().detail);
            (void)sender.send(app::msg::Refresh{});
            request::detail::worker_finished();
        },
        why);
    if (!started) {
        request::detail::worker_finished();
        hvlib::log::error("hvui::func::sync", "could not start a worker thread: " + why);
    }
}

SyncStarter& current_starter() {
    static SyncStarter starter = sync_on_worker;
    return starter;
}

} // namespace

void start_file_sync(FileSync sync, const app::AppSender& sender) {
    current_starter()(std::move(sync), sender);
}

ScopedSyncStarter::ScopedSyncStarter(SyncStarter starter) : m_previous(std::move(current_starter())) {
    current_starter() = std::move(starter);
}

ScopedSyncStarter::~ScopedSyncStarter() {
    current_starter() = std::move(m_previous);
}

} // namespace hvui::ui::tabs
