#pragma once

#include "hvui/src/ui/tabs/tab_page.hpp"

#include <gdk/gdk.h>
#include <giomm/simpleaction.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>
#include <memory>
#include <span>
#include <string_view>

// The application's actions ("app." + name), their menus and accelerators,
// declared in one table.
namespace hvui::app {

// The twenty actions, in the order they are added to the application.
struct AppActions {
    Glib::RefPtr<Gio::SimpleAction> browse;
    Glib::RefPtr<Gio::SimpleAction> exit;
    Glib::RefPtr<Gio::SimpleAction> copy;
    Glib::RefPtr<Gio::SimpleAction> refresh;
    Glib::RefPtr<Gio::SimpleAction> pref;
    Glib::RefPtr<Gio::SimpleAction> erase;
    Glib::RefPtr<Gio::SimpleAction> jump_to_bookshelf;
    Glib::RefPtr<Gio::SimpleAction> toolbar;
    Glib::RefPtr<Gio::SimpleAction> find;
    Glib::RefPtr<Gio::SimpleAction> history;
    Glib::RefPtr<Gio::SimpleAction> log;
    Glib::RefPtr<Gio::SimpleAction> pending;
    Glib::RefPtr<Gio::SimpleAction> submit;
    Glib::RefPtr<Gio::SimpleAction> workspace;
    Glib::RefPtr<Gio::SimpleAction> login;
    Glib::RefPtr<Gio::SimpleAction> logout;
    Glib::RefPtr<Gio::SimpleAction> change_user;
    Glib::RefPtr<Gio::SimpleAction> admin;
    Glib::RefPtr<Gio::SimpleAction> doc;
    Glib::RefPtr<Gio::SimpleAction> about;

    // The View menu's check item that mirrors the tab of a kind.
    [[nodiscard]] const Glib::RefPtr<Gio::SimpleAction>& view_action(ui::tabs::TabKind kind) const;
};

enum class ActionKind { Plain, Toggle };
enum class MenuName { File, Edit, View, User, Help };

struct ActionEntry {
    std::string_view name;
    ActionKind kind;
    MenuName menu;
    std::string_view label_key; // catalogue key of the menu item
    std::string_view accel;     // empty: none
    Glib::RefPtr<Gio::SimpleAction> AppActions::*field;
};

// Every action in order: menu items appear in this order within their menu,
// and the menus in the order File, Edit, View, User, Help.
[[nodiscard]] std::span<const ActionEntry> action_table();

// Catalogue key of a menu's title ("menus.file", ...).
[[nodiscard]] std::string_view menu_label_key(MenuName menu);

// Builds the application menu and the menu bar with the texts of the current
// locale, installs them on the application and adds the twenty actions to it.
// Toggle actions start off.
[[nodiscard]] std::shared_ptr<AppActions> build_menus(const Glib::RefPtr<Gtk::Application>& application);

// One accelerator for each action that has one in the table.
void set_accels(const Glib::RefPtr<Gtk::Application>& application);

// Ctrl+C, Ctrl+X, Ctrl+V and Ctrl+A: the keys with which a text field copies,
// cuts, pastes and selects all.
[[nodiscard]] bool is_edit_key(guint keyval, GdkModifierType state);

// In this window the edit keys go first to a focused text field (an entry or
// a text view); the window's own accelerators for them apply only when the
// field does not take them, that is when no text field has the focus.
void let_editables_take_edit_keys(Gtk::Window& window);

// The address the Documents item opens.
inline constexpr std::string_view k_documentation_address = "https://halvern.example.org/docs";
inline constexpr std::string_view k_program_version = "1.3.0";
inline constexpr std::string_view k_maker_address = "https://halvern.example.org";
inline constexpr std::string_view k_maker_email = "support@halvern.example.org";

} // namespace hvui::app
