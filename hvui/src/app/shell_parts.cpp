/*
 * Assembles the ShellParts the program runs with. Each hook forwards to a subsystem's builder or
 * opener, and the tree panel and tab builders are plain function pointers. Windows that nothing
 * else owns go into a static list through show_until_closed and are destroyed on an idle turn
 * after they are hidden. build_tab picks the tab module by kind and falls back to an empty page.
 */
#include "hvui/src/app/shell_parts.hpp"

#include "hvui/src/func/logout.hpp"
#include "hvui/src/pref/preferences_window.hpp"
#include "hvui/src/ui/admin/admin_window.hpp"
#include "hvui/src/ui/dialog/bookshelf_dialog.hpp"
#include "hvui/src/ui/dialog/erase_dialog.hpp"
#include "hvui/src/ui/tabs/find/find_tab.hpp"
#include "hvui/src/ui/tabs/history/history_tab.hpp"
#include "hvui/src/ui/tabs/pending/pending_tab.hpp"
#include "hvui/src/ui/tabs/submit/submit_tab.hpp"
#include "hvui/src/ui/tabs/workspace/workspace_tab.hpp"
#include "hvui/src/ui/treeview/tree_notebook.hpp"
#include "hvui/src/ui/user/user_window.hpp"

#include <glibmm/main.h>
#include <vector>

namespace hvui::app {

namespace {

// The windows shown by show_until_closed; main thread only.
std::vector<std::unique_ptr<Gtk::Window>>& open_windows() {
    // A function-local static without a lock, so only the main thread may touch it; any window
    // still listed lives until program exit.
    static std::vector<std::unique_ptr<Gtk::Window>> windows;
    return windows;
}

// Shows a window that belongs to nobody else and lets it go once it is closed.
void show_until_closed(std::unique_ptr<Gtk::Window> owned) {
    // The raw pointer is taken before the move, because owned is empty afterwards.
    Gtk::Window* window = owned.get();
    open_windows().push_back(std::move(owned));
    // The raw pointer stays valid inside the handlers because the list owns the window until the
    // idle erase runs.
    window->signal_hide().connect([window] {
        // On an idle turn: the window must not go inside its own signal.
        Glib::signal_idle().connect_once([window] {
            // Matching by address finds this window's entry; erasing it destroys the window.
            std::erase_if(open_windows(), [window](const auto& open) { return open.get() == window; });
        });
    });
    // Shown only after it is in the list, so a hide can never find it unowned.
    window->show_all();
}

// Each tab kind is built by its own module; a kind without one shows an empty page.
std::unique_ptr<ui::tabs::TabPage> build_tab(ui::tabs::TabKind kind, const LoginInfo& login,
                                             const AppSender& app_sender) {
    switch (kind) {
    case ui::tabs::TabKind::Find:
        return ui::tabs::find::build_find_tab(login, app_sender);
    case ui::tabs::TabKind::History:
        return ui::tabs::history::build_history_tab(login, app_sender);
    case ui::tabs::TabKind::Submit:
        // Submit and Pending also receive the system desktop; Workspace gets only the login.
        return ui::tabs::submit::build_submit_tab(login, app_sender, desktop::system_desktop());
    case ui::tabs::TabKind::Workspace:
        return ui::tabs::workspace::build_workspace_tab(login);
    case ui::tabs::TabKind::Pending:
        return ui::tabs::pending::build_pending_tab(login, app_sender, desktop::system_desktop());
    default:
        // Any other kind, including kinds added later, gets the empty page.
        return ui::tabs::build_empty_tab(kind, login, app_sender);
    }
}

} // namespace

ShellParts default_shell_parts() {
    ShellParts parts;
    parts.build_tree_panel = ui::treeview::build_file_tree_panel;
    parts.build_tab = build_tab;
    parts.logout = [](const LoginInfo& login) {
        // Only the login's server, user and uid reach the logout request; per ShellParts this runs
        // on a worker thread.
        return func::logout::logout(login.server, login.user, login.uid);
    };
    parts.open_preferences = [](const Glib::RefPtr<Gtk::CssProvider>& provider) {
        show_until_closed(pref::build_preferences_window(provider));
    };
    parts.open_admin_window = [](const LoginInfo& login) {
        // Its handlers are connected before it is shown, so the window is live when it appears.
        auto window = ui::admin::build_admin_window(login);
        ui::admin::connect_admin_window(*window);
        show_until_closed(std::move(window));
    };
    parts.open_user_window = [](const LoginInfo& login, Gtk::Window* busy_over) {
        // busy_over is passed straight through; keeping the window alive is left to
        // open_user_window.
        ui::user::open_user_window(login, busy_over);
    };
    // The dialogs keep themselves until they are closed.
    parts.open_erase_dialog = [](const LoginInfo& login, std::vector<std::string> paths,
                                 AppSender app_sender) {
        (void)ui::dialog::erase::open_erase_dialog(login, paths, std::move(app_sender));
    };
    // Like the erase dialog, the opener's result is discarded.
    parts.open_bookshelf_dialog = [](const LoginInfo& login, AppSender app_sender) {
        (void)ui::dialog::shelve::open_bookshelf_dialog(login, std::move(app_sender));
    };
    parts.desktop = desktop::system_desktop();
    // The folder candidates are resolved now, when the parts are built, not when the logs are
    // installed.
    parts.log_setup = default_log_setup();
    return parts;
}

} // namespace hvui::app
