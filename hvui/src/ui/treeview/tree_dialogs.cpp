#include "hvui/src/ui/treeview/tree_dialogs.hpp"

#include "hvui/src/ui/dialog/progress_dialog.hpp"

namespace hvui::ui::treeview {

TreeDialogs program_tree_dialogs() {
    TreeDialogs dialogs;
    dialogs.sync_with_progress = [](const LoginInfo& login, std::string title, std::vector<std::string> specs,
                                    app::AppSender sender) {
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
