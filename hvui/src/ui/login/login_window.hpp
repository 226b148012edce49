#pragma once

#include "hvlib/src/db/login.hpp"
#include "hvlib/src/error.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/login/login_msg.hpp"

#include <functional>
#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/spinner.h>
#include <memory>
#include <string>
#include <vector>

// The program's first window: server address, user and workspace, the login
// history, the interface language and the login button.
namespace hvui::ui::login {

using hvlib::db::login::LoginHistoryRow;

// Builds, shows and wires the main window after a login of kind "app".
using MainWindowStarter = std::function<hvlib::Result<void>(
    const Glib::RefPtr<Gtk::Application>& app, LoginInfo login, Glib::RefPtr<Gtk::CssProvider> css_provider)>;

// The program's own: the main window with the program's parts.
[[nodiscard]] MainWindowStarter program_main_window_starter();

// What the login window keeps besides its widgets: its handlers, released once
// the window is closed, the history menu last popped up, and the login
// attempt while it waits for the server.
struct LoginWindowKeep {
    std::vector<sigc::connection> connections;
    std::unique_ptr<Gtk::Menu> history_menu;
    request::Handle attempt;
};

// The window's record. Copies share every widget; handlers hold copies.
struct LoginWindow {
    std::vector<std::shared_ptr<Gtk::RadioButton>> lang_btns;
    Glib::RefPtr<Gtk::Application> app;
    std::shared_ptr<Gtk::ApplicationWindow> app_win;
    std::shared_ptr<Gtk::Label> port_label;
    std::shared_ptr<Gtk::Entry> port_entry;
    std::shared_ptr<Gtk::Label> user_label;
    std::shared_ptr<Gtk::Entry> user_entry;
    std::shared_ptr<Gtk::Label> workspace_label;
    std::shared_ptr<Gtk::Entry> workspace_entry;
    std::shared_ptr<Gtk::Button> history_btn;
    std::shared_ptr<Gtk::CheckButton> set_default_btn;
    std::shared_ptr<Gtk::Button> login_btn;
    LoginSender sender;
    // Spins while the window waits for the server.
    std::shared_ptr<Gtk::Spinner> spinner;
    std::shared_ptr<LoginWindowKeep> keep;
};

// Builds the whole window (not shown): chooses and applies the language,
// pre-fills the entries from the default history row, and creates the login
// channel with its receiver, which starts the main window through `start_main`.
[[nodiscard]] LoginWindow build_login_window(const Glib::RefPtr<Gtk::Application>& app,
                                             const Glib::RefPtr<Gtk::CssProvider>& css_provider,
                                             MainWindowStarter start_main = program_main_window_starter());

// Connects the workspace icon, the login button, the history button and the
// language buttons. Once the window is closed the handlers are released.
void connect_login_window(LoginWindow& window);

void show_login_window(LoginWindow& window);

// "<port>  <user>  <workspace>", with " *" after the default row.
[[nodiscard]] std::string history_label(const LoginHistoryRow& row);

// The three entries a history item fills.
struct LoginEntries {
    std::shared_ptr<Gtk::Entry> port_entry;
    std::shared_ptr<Gtk::Entry> user_entry;
    std::shared_ptr<Gtk::Entry> workspace_entry;
};

// One item per row, labelled with its history label, each filling the entries.
[[nodiscard]] std::unique_ptr<Gtk::Menu> build_login_history_menu(const std::vector<LoginHistoryRow>& rows,
                                                                  const LoginEntries& entries);

// "clicked" of the history button: a fresh read of the history as a menu at
// the button.
void show_login_history_menu(const LoginWindow& window);

// "activate" of a history item: every row whose label is the item's fills the
// entries, in order.
void on_history_item_activate(Gtk::MenuItem& item, const std::vector<LoginHistoryRow>& rows,
                              const LoginEntries& entries);

// The widgets the language buttons relabel, held weakly.
struct LanguageTargets {
    std::weak_ptr<Gtk::ApplicationWindow> app_win;
    std::weak_ptr<Gtk::Label> port_label;
    std::weak_ptr<Gtk::Label> user_label;
    std::weak_ptr<Gtk::Label> workspace_label;
    std::weak_ptr<Gtk::CheckButton> set_default_btn;
    std::weak_ptr<Gtk::Button> login_btn;
    // Renamed for assistive technology when they are still there.
    std::weak_ptr<Gtk::Button> history_btn;
    std::weak_ptr<Gtk::Entry> workspace_entry;
    std::weak_ptr<Gtk::Spinner> spinner;
};

// "clicked" of a language button: its label becomes the current locale, the
// window is relabelled and the choice stored in the preferences. The names
// that only assistive technology sees follow the new language too.
void on_language_clicked(Gtk::RadioButton& clicked, const LanguageTargets& targets);

} // namespace hvui::ui::login
