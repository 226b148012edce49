/*
 * Declares every application action once, in a constant table that drives three passes: building
 * the menus, creating and registering the Gio actions, and installing accelerators. Each table
 * entry carries a pointer to the AppActions member that receives its action, so build_menus fills
 * the struct without code for each action. Text fields are handled apart from the table: a
 * key-press handler on the window lets a focused editable take Ctrl+C, X, V and A before
 * application accelerators such as copy claim them.
 */
#include "hvui/src/app/actions.hpp"

#include "hvui/src/i18n/message_catalogue.hpp"

#include <array>
#include <giomm/menu.h>
#include <gtk/gtk.h>
#include <string>

namespace hvui::app {

namespace {

using enum ActionKind;
using enum MenuName;
using A = AppActions;

// The size 20 matches the entries listed. Their order sets the item order within each menu, and
// each field pointer names the AppActions member that this entry fills.
constexpr std::array<ActionEntry, 20> k_actions = {{
    {"browse", Plain, File, "menus.open_path", "<Primary>E", &A::browse},
    {"exit", Plain, File, "menus.exit", "<Primary>Q", &A::exit},
    {"copy", Plain, Edit, "menus.copy", "<Primary>C", &A::copy},
    {"refresh", Plain, Edit, "menus.refresh", "F5", &A::refresh},
    {"pref", Plain, Edit, "menus.preferences", "", &A::pref},
    {"erase", Plain, Edit, "menus.erase", "", &A::erase},
    {"jump_to_bookshelf", Plain, Edit, "menus.jump_to_bookshelf", "", &A::jump_to_bookshelf},
    {"toolbar", Toggle, View, "menus.toolbar", "", &A::toolbar},
    {"find", Toggle, View, "menus.find", "<Primary>F", &A::find},
    {"history", Toggle, View, "menus.history", "<Primary>H", &A::history},
    {"log", Toggle, View, "menus.log", "<Primary>L", &A::log},
    {"pending", Toggle, View, "menus.pending", "<Primary>P", &A::pending},
    {"submit", Toggle, View, "menus.submit", "<Primary>S", &A::submit},
    {"workspace", Toggle, View, "menus.workspace", "<Primary>W", &A::workspace},
    {"login", Plain, User, "menus.login", "", &A::login},
    {"logout", Plain, User, "menus.logout", "", &A::logout},
    {"change_user", Plain, User, "menus.change_user", "", &A::change_user},
    {"admin", Plain, User, "menus.admin", "", &A::admin},
    {"doc", Plain, Help, "menus.documents", "F1", &A::doc},
    {"about", Plain, Help, "menus.about", "", &A::about},
}};

// The menu bar order; a MenuName left out of this list would get no menu, even if entries name it.
constexpr std::array<MenuName, 5> k_menus = {File, Edit, View, User, Help};

} // namespace

const Glib::RefPtr<Gio::SimpleAction>& AppActions::view_action(ui::tabs::TabKind kind) const {
    switch (kind) {
    case ui::tabs::TabKind::Find:
        return find;
    case ui::tabs::TabKind::History:
        return history;
    case ui::tabs::TabKind::Pending:
        return pending;
    case ui::tabs::TabKind::Submit:
        return submit;
    case ui::tabs::TabKind::Workspace:
        return workspace;
    }
    // Reached only for a value outside the enumerators, which then falls back to the find action.
    return find;
}

std::span<const ActionEntry> action_table() {
    return k_actions;
}

std::string_view menu_label_key(MenuName menu) {
    switch (menu) {
    case File:
        return "menus.file";
    case Edit:
        return "menus.edit";
    case View:
        return "menus.view";
    case User:
        return "menus.user";
    case Help:
        return "menus.help";
    }
    // Reached only for a value outside the enumerators; the empty key names no menu.
    return "";
}

std::shared_ptr<AppActions> build_menus(const Glib::RefPtr<Gtk::Application>& application) {
    auto app_menu = Gio::Menu::create();
    auto menu_bar = Gio::Menu::create();
    for (MenuName menu_name : k_menus) {
        auto menu = Gio::Menu::create();
        // Scans the whole table for each menu and keeps table order, so Edit gets copy, refresh,
        // pref, erase and jump_to_bookshelf in that order.
        for (const auto& entry : k_actions)
            if (entry.menu == menu_name)
                menu->append(i18n::tr(entry.label_key), "app." + std::string(entry.name));
        // Titles and items are translated once, here, so a later change of locale does not change
        // the menus already built.
        menu_bar->append_submenu(i18n::tr(menu_label_key(menu_name)), menu);
    }
    // NOTE: no "quit" action exists; the item is shown insensitive.
    app_menu->append("Quit", "app.quit");
    application->set_app_menu(app_menu);
    application->set_menubar(menu_bar);

    auto actions = std::make_shared<AppActions>();
    for (const auto& entry : k_actions) {
        const std::string name(entry.name);
        // Toggle actions get a boolean state that starts false, so their items show as check
        // items; plain actions carry no state.
        auto action = entry.kind == Toggle ? Gio::SimpleAction::create_bool(name, false)
                                           : Gio::SimpleAction::create(name);
        // Each action is registered on the application and then moved into the AppActions member
        // that the entry's field pointer names.
        application->add_action(action);
        (*actions).*(entry.field) = std::move(action);
    }
    return actions;
}

bool is_edit_key(guint keyval, GdkModifierType state) {
    // Only the default modifier mask counts, so Caps Lock or Num Lock does not block a match, but
    // Shift or Alt held with Control does.
    const auto modifiers = state & gtk_accelerator_get_default_mod_mask();
    if (modifiers != GDK_CONTROL_MASK) return false;
    // Lowering lets an uppercase keyval still match; for example GDK_KEY_C becomes GDK_KEY_c.
    switch (gdk_keyval_to_lower(keyval)) {
    case GDK_KEY_c:
    case GDK_KEY_x:
    case GDK_KEY_v:
    case GDK_KEY_a:
        return true;
    default:
        return false;
    }
}

void let_editables_take_edit_keys(Gtk::Window& window) {
    // NOTE: connected before the window's default handler, which runs the
    // accelerators first and only then hands the key to the focus widget.
    GtkWindow* gtk_window = window.gobj();
    // Returning true ends the event here, so the window's default handler never runs an
    // accelerator such as app.copy on Ctrl+C.
    window.signal_key_press_event().connect(
        [gtk_window](GdkEventKey* event) -> bool {
            if (event == nullptr || !is_edit_key(event->keyval, static_cast<GdkModifierType>(event->state)))
                return false;
            GtkWidget* focus = gtk_window_get_focus(gtk_window);
            // With any other widget in focus, or none, the key goes on to the window's
            // accelerators.
            if (focus == nullptr || !(GTK_IS_EDITABLE(focus) || GTK_IS_TEXT_VIEW(focus))) return false;
            // When the text field does not use the key, false hands it back to the default handler
            // and so to the accelerators.
            return gtk_window_propagate_key_event(gtk_window, event) != FALSE;
        },
        false);
}

void set_accels(const Glib::RefPtr<Gtk::Application>& application) {
    // Entries with an empty accel are skipped: doc gets F1, while pref gets no accelerator.
    for (const auto& entry : k_actions)
        if (!entry.accel.empty())
            application->set_accel_for_action("app." + std::string(entry.name), std::string(entry.accel));
}

} // namespace hvui::app
