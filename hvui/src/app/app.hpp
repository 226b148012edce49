#pragma once

#include "hvlib/src/error.hpp"
#include "hvui/src/app/actions.hpp"
#include "hvui/src/app/logging.hpp"
#include "hvui/src/app/shell_parts.hpp"
#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/log/log_view.hpp"
#include "hvui/src/ui/tabs/tabs_notebook.hpp"
#include "hvui/src/ui/toolbar/toolbar.hpp"
#include "hvui/src/ui/treeview/tree_panel.hpp"

#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The main window, shown after the login: header bar, menus, toolbar, path
// entry, the file trees beside the tool tabs, the log panel and the status line.
namespace hvui::app {

// What the main window keeps besides its parts: the installed log outputs and
// the handlers that hold the window's parts. Both go once the window is closed.
struct MainWindowKeep {
    std::unique_ptr<LogOutputs> log_outputs;
    std::vector<sigc::connection> connections;
};

// The main window's record. Copies share every part; handlers hold copies.
struct App {
    LoginInfo login;
    std::shared_ptr<Gtk::ApplicationWindow> window;
    Glib::RefPtr<Gtk::CssProvider> css_provider;
    std::shared_ptr<AppActions> actions;
    std::shared_ptr<ui::toolbar::ToolbarButtons> toolbar;
    std::shared_ptr<Gtk::Entry> path_entry;
    std::shared_ptr<ui::treeview::TreePanel> tree_notebook;
    std::shared_ptr<ui::tabs::TabsNotebook> tabs;
    std::shared_ptr<ui::log::LogView> log_view;
    AppSender app_sender;
    std::shared_ptr<Gtk::Label> status_label;
    std::shared_ptr<Gtk::Spinner> spinner;
    std::shared_ptr<const ShellParts> parts;
    std::shared_ptr<MainWindowKeep> keep;
};

// Builds the main window, its menus, actions and accelerators, the app channel
// and the log outputs; shows nothing. Fails when the log outputs cannot be
// installed (no log file can be opened, or they are installed already).
[[nodiscard]] hvlib::Result<App> build_main_window(const Glib::RefPtr<Gtk::Application>& application,
                                                   LoginInfo login,
                                                   Glib::RefPtr<Gtk::CssProvider> css_provider,
                                                   ShellParts parts);

// Connects the actions, the toolbar buttons and the path entry; ticks ToolBar
// and Log. Called once the window is shown. When the window is closed the
// handlers are released, and with them the window's parts.
void connect_actions(App& app);

// Builds, shows and wires the main window and asks for the first refresh.
[[nodiscard]] hvlib::Result<void> start_app(const Glib::RefPtr<Gtk::Application>& application,
                                            LoginInfo login, Glib::RefPtr<Gtk::CssProvider> css_provider,
                                            ShellParts parts);

// Sends Refresh on the app channel; a failed send is ignored.
void request_refresh(const App& app);

// The app channel's handler on the main loop.
void handle_app_msg(const AppMsg& message, ui::tabs::TabsNotebook& tabs, ui::treeview::TreePanel& tree);

// When the first path selected in the tree shown is a file (it does not end
// with "/"), the history tab takes it; true when it was given one.
bool prefill_history_path(ui::tabs::TabsNotebook& tabs, ui::treeview::TreePanel& tree);

// Handlers with logic of their own.
void toggle_toolbar(const Glib::RefPtr<Gio::SimpleAction>& action, ui::toolbar::ToolbarButtons& toolbar);
void toggle_log(const Glib::RefPtr<Gio::SimpleAction>& action, ui::log::LogView& log_view);
void toggle_tab(const Glib::RefPtr<Gio::SimpleAction>& action, ui::tabs::TabsNotebook& tabs,
                ui::tabs::TabKind kind, ui::treeview::TreePanel& tree);
// Sends the logout request on a worker; the window closes once the server
// agreed, and a refusal is shown (and logged, once: the wrapper logs it).
void logout_and_close(const App& app);
// The about box, on top of the main window.
void show_about(Gtk::Window& parent);

// The about box's secondary text.
[[nodiscard]] std::string about_details();

} // namespace hvui::app
