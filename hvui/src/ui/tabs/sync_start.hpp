#pragma once

#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"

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

// Opens the progress window "Sync Files" and starts the sync under it; when
// the sync ends the file tree and the current tab refresh. Returns at once.
// Main thread only.
void start_file_sync(FileSync sync, const app::AppSender& sender);

} // namespace hvui::ui::tabs
