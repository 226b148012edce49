#pragma once

#include "hvui/src/app/app_msg.hpp"
#include "hvui/src/login_info.hpp"

#include <functional>
#include <string>
#include <vector>

// Syncing the workspace to given file versions, as the tabs' menus and the
// view-change window ask for it.
namespace hvui::ui::tabs {

struct FileSync {
    LoginInfo login;
    std::vector<std::string> specs; // "arc path#version", or a plain path for the latest
    bool force = false;
    std::string rgx;
};

using SyncStarter = std::function<void(FileSync sync, const app::AppSender& sender)>;

// Starts the sync with its progress shown ("Sync Files"); when it ends the file
// tree and the current tab refresh. Returns at once. Main thread only.
void start_file_sync(FileSync sync, const app::AppSender& sender);

// Replaces the starter while it lives (tests record what would be synced).
class ScopedSyncStarter {
  public:
    explicit ScopedSyncStarter(SyncStarter starter);
    ~ScopedSyncStarter();
    ScopedSyncStarter(const ScopedSyncStarter&) = delete;
    ScopedSyncStarter& operator=(const ScopedSyncStarter&) = delete;

  private:
    SyncStarter m_previous;
};

} // namespace hvui::ui::tabs
