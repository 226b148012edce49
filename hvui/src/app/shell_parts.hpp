#pragma once

#include "hvlib/src/error.hpp"
#include "hvui/src/app/logging.hpp"
#include "hvui/src/app_msg.hpp"
#include "hvui/src/desktop.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/tabs/tab_page.hpp"
#include "hvui/src/ui/treeview/tree_panel.hpp"

#include <functional>
#include <gtkmm/cssprovider.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>
#include <vector>

// What the main window is made of besides its own frame: the file trees, the
// tool tabs, the operations and windows its menu items open, the desktop, and
// where the log goes. Each subsystem fills in its own part here; a part left
// empty makes its menu item do nothing.
namespace hvui::app {

struct ShellParts {
    ui::treeview::TreePanelBuilder build_tree_panel;
    ui::tabs::TabBuilder build_tab;

    // Sends the logout request; the main window closes when it succeeds.
    // Called on a worker thread, never on the window's.
    std::function<hvlib::Result<void>(const LoginInfo& login)> logout;
    // Shows the erase dialog for the paths selected in the tree shown.
    std::function<void(const LoginInfo& login, std::vector<std::string> paths, AppSender app_sender)>
        open_erase_dialog;
    // Shows the jump-to-bookshelf dialog.
    std::function<void(const LoginInfo& login, AppSender app_sender)> open_bookshelf_dialog;
    // Show the administration window and the own-account window.
    std::function<void(const LoginInfo& login)> open_admin_window;
    // The own-account window reads the account first; `busy_over` shows the wait.
    std::function<void(const LoginInfo& login, Gtk::Window* busy_over)> open_user_window;
    // Shows the preferences window, which may restyle through the provider.
    std::function<void(const Glib::RefPtr<Gtk::CssProvider>& provider)> open_preferences;

    std::shared_ptr<desktop::Desktop> desktop;
    LogSetupOptions log_setup;
};

// The parts the program runs with.
[[nodiscard]] ShellParts default_shell_parts();

} // namespace hvui::app
