#pragma once

#include "hvui/src/app_msg.hpp"
#include "hvui/src/filetree/tree_item.hpp"
#include "hvui/src/login_info.hpp"

#include <functional>
#include <string>
#include <vector>

// The windows the trees' operations open, each reached through one entry point
// that takes plain values. An entry point left empty makes its menu item and
// its toolbar dispatch do nothing, and the menu shows the item insensitive.
namespace hvui::ui::treeview {

enum class PendingOp { Add, Edit, Delete };

struct TreeDialogs {
    // Add, edit or delete the paths into a pending; `from` is the tree that
    // asks, whose own version of the window opens.
    std::function<void(const LoginInfo&, TreeKind from, PendingOp, std::vector<std::string> paths,
                       app::AppSender)>
        open_op_dialog;
    // Sync the paths to a chosen version, in the asking tree's version of the window.
    std::function<void(const LoginInfo&, TreeKind from, std::vector<std::string> paths, app::AppSender)>
        open_sync_dialog;
    // Submit the paths with a description.
    std::function<void(const LoginInfo&, std::vector<std::string> paths, app::AppSender)> open_submit_dialog;
    // Sync the file specs under a progress window titled `title`; the run ends
    // with a refresh.
    std::function<void(const LoginInfo&, std::string title, std::vector<std::string> specs, app::AppSender)>
        sync_with_progress;
};

// The windows of the program.
[[nodiscard]] TreeDialogs program_tree_dialogs();

} // namespace hvui::ui::treeview
