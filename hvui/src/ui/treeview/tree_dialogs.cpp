/*
 * Fills the trees' operation entry points with the program's own windows. Each lambda turns its
 * plain arguments into a call on the matching dialog module, and the Opener it passes tells the
 * dialog which tree asked. What each open call returns is discarded, so a window that fails to
 * open leaves the tree unaffected.
 */
#include "hvui/src/ui/treeview/tree_dialogs.hpp"

#include "hvui/src/ui/dialog/op_dialog.hpp"
#include "hvui/src/ui/dialog/progress_dialog.hpp"
#include "hvui/src/ui/dialog/submit_dialog.hpp"
#include "hvui/src/ui/dialog/sync_dialog.hpp"

namespace hvui::ui::treeview {

namespace {

// Any tree other than the workspace tree opens the arc tree's version of a window.
dialog::Opener opener_of(TreeKind tree) {
    return tree == TreeKind::Workspace ? dialog::Opener::WorkspaceTree : dialog::Opener::ArcTree;
}

} // namespace

TreeDialogs program_tree_dialogs() {
    TreeDialogs dialogs;
    dialogs.open_op_dialog = [](const LoginInfo& login, TreeKind from, PendingOp op,
                                std::vector<std::string> paths, app::AppSender sender) {
        // Add and Edit map one to one; any other PendingOp, which here can only be Delete, becomes
        // OpKind::Delete.
        const auto kind = op == PendingOp::Add    ? ops::OpKind::Add
                          : op == PendingOp::Edit ? ops::OpKind::Edit
                                                  : ops::OpKind::Delete;
        (void)dialog::op::open_op_dialog(login, kind, paths, std::move(sender), opener_of(from));
    };
    dialogs.open_sync_dialog = [](const LoginInfo& login, TreeKind from, std::vector<std::string> paths,
                                  app::AppSender sender) {
        (void)dialog::sync::open_sync_dialog(login, paths, std::move(sender), opener_of(from));
    };
    // Submit is the one entry point without an asking tree, so no Opener is passed; its third
    // argument is given empty.
    dialogs.open_submit_dialog = [](const LoginInfo& login, std::vector<std::string> paths,
                                    app::AppSender sender) {
        (void)dialog::submit::open_submit_dialog(login, paths, "", std::move(sender));
    };
    dialogs.sync_with_progress = [](const LoginInfo& login, std::string title, std::vector<std::string> specs,
                                    app::AppSender sender) {
        // The progress window is shown before the sync starts, and the sync gets the specs as its
        // only path list, with no change list and force off.
        auto progress = dialog::progress::build_progress_dialog(login, title, std::move(sender));
        progress.window->show_all();
        dialog::progress::run_sync(progress, {.change_list = {},
                                              .path_list = std::move(specs),
                                              .force = false,
                                              .rgx = "",
                                              .extra_window = nullptr});
    };
    return dialogs;
}

} // namespace hvui::ui::treeview
