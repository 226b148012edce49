/*
 * Builds and wires the login window. build_login_window lays out the language radio buttons, the
 * server, user and workspace entries, the default check box, the login and history buttons and a
 * spinner. It takes the language from the preferences, fills the entries from the default history
 * row, and attaches the receiving end of a fresh login channel, returning its sender inside the
 * LoginWindow. connect_login_window then connects the handlers, each holding a copy of the
 * LoginWindow and so its widgets, and keeps their connections in window.keep until the window
 * hides. Language clicks retranslate the texts through weak holds, and the history menu refills
 * the entries from a chosen row.
 */
#include "hvui/src/ui/login/login_window.hpp"

#include "hvlib/src/log.hpp"
#include "hvui/src/accessible.hpp"
#include "hvui/src/app/actions.hpp"
#include "hvui/src/app/app.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/global/icon_table.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/pref/preferences.hpp"
#include "hvui/src/ui/login/login_attempt.hpp"
#include "hvui/src/ui/login/login_receiver.hpp"

#include <algorithm>
#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/grid.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>
#include <iostream>
#include <optional>

namespace hvui::ui::login {

namespace {

using i18n::tr;

// This is the target of the hvlib::log messages written here.
constexpr std::string_view k_log_target = "hvui::ui::login";

// Formats a list for the console: {"en", "de"} gives ["en", "de"], and an empty list gives [].
std::string debug_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i)
        out += (i == 0 ? "\"" : ", \"") + texts[i] + "\"";
    return out + "]";
}

// "en" gives Some("en"), and no value gives None.
std::string debug_optional(const std::optional<std::string>& text) {
    return text ? "Some(\"" + *text + "\")" : "None";
}

// Stores the language unless the preferences hold it already.
void remember_language(const std::string& language) {
    // The preferences are loaded again on each call, so a change made since the window was built
    // is seen.
    auto store = pref::load_preferences();
    // An equal stored value means no write and no console line. A missing value compares unequal,
    // so it gets written.
    if (pref::get_preference(store, pref::PreferenceKey::Language) == language) return;
    std::cout << "--> save to pref -- " << language << std::endl;
    pref::set_preference(store, pref::PreferenceKey::Language, language);
    // A failed save is only logged, and the language still applies for this run.
    if (auto saved = pref::save_preferences(store); !saved)
        hvlib::log::error(k_log_target, saved.error().detail);
}

// When the store cannot be opened or listed, the history is empty, so the window opens with empty
// entries and the menu has no items.
std::vector<LoginHistoryRow> read_history() {
    auto store = hvlib::db::login::open_login_history();
    if (!store) return {};
    return hvlib::db::login::list_login_history(*store).value_or(std::vector<LoginHistoryRow>{});
}

void fill_entries(const LoginEntries& entries, const LoginHistoryRow& row) {
    entries.port_entry->set_text(row.port);
    entries.user_entry->set_text(row.user);
    entries.workspace_entry->set_text(row.workspace);
}

std::shared_ptr<Gtk::Label> left_label(std::string_view key) {
    auto label = std::make_shared<Gtk::Label>(tr(key));
    label->set_xalign(0);
    return label;
}

// The names of the widgets that show no text of their own.
void name_for_assistive_technology(Gtk::Button& history_btn, Gtk::Entry& workspace_entry) {
    // on_language_clicked also calls this after the locale changes.
    accessible::set_name(history_btn, "history");
    accessible::set_icon_name(workspace_entry, Gtk::ENTRY_ICON_SECONDARY, "choose_workspace");
}

std::shared_ptr<Gtk::Entry> expanding_entry(std::string_view placeholder_key) {
    auto entry = std::make_shared<Gtk::Entry>();
    entry->set_hexpand(true);
    entry->set_placeholder_text(tr(placeholder_key));
    return entry;
}

} // namespace

// build_login_window accepts any MainWindowStarter. This one starts the program's main window
// through app::start_app with app::default_shell_parts().
MainWindowStarter program_main_window_starter() {
    return [](const Glib::RefPtr<Gtk::Application>& app, LoginInfo login,
              Glib::RefPtr<Gtk::CssProvider> css_provider) {
        return app::start_app(app, std::move(login), std::move(css_provider), app::default_shell_parts());
    };
}

// A default row with port "h:1", user "u" and workspace "w" gives "h:1  u  w *".
// on_history_item_activate finds rows again by comparing these labels.
std::string history_label(const LoginHistoryRow& row) {
    std::string label = row.port + "  " + row.user + "  " + row.workspace;
    if (row.is_default != 0) label += " *";
    return label;
}

LoginWindow build_login_window(const Glib::RefPtr<Gtk::Application>& app,
                               const Glib::RefPtr<Gtk::CssProvider>& css_provider,
                               MainWindowStarter start_main) {
    auto* lang_box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));

    const auto locales = i18n::available_locales();
    std::cout << "avail_loc ---> " << debug_list(locales) << std::endl;
    const auto stored_language =
        pref::get_preference(pref::load_preferences(), pref::PreferenceKey::Language);
    std::cout << "pref ---> " << debug_optional(stored_language) << std::endl;

    std::vector<std::shared_ptr<Gtk::RadioButton>> lang_btns;
    // Every locale gets a radio button joined to the first button's group, so activating one
    // clears the others.
    for (const auto& locale : locales) {
        auto button = std::make_shared<Gtk::RadioButton>(locale);
        if (!lang_btns.empty()) button->join_group(*lang_btns.front());
        lang_box->add(*button);
        lang_btns.push_back(std::move(button));
    }

    // The language falls back to "en" when none is stored or the stored one is not an available
    // locale. If "en" is not available either, no button matches and no locale is set here.
    const bool stored_is_available =
        stored_language && std::ranges::find(locales, *stored_language) != locales.end();
    const std::string language = stored_is_available ? *stored_language : "en";
    // connect_login_window has not run yet, so activating a button here triggers no
    // on_language_clicked. The locale is set directly instead.
    for (const auto& button : lang_btns) {
        if (button->get_label() != language) continue;
        button->set_active(true);
        i18n::set_current_locale(language);
        // This also stores the fallback "en" when the stored value was missing or unavailable.
        remember_language(language);
    }

    auto app_win = std::make_shared<Gtk::ApplicationWindow>(app);
    app_win->set_decorated(true);
    app_win->set_position(Gtk::WIN_POS_CENTER);
    app_win->set_title(tr("login"));
    app_win->set_icon(global::icon_pixbuf("login"));

    auto* vbox = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 5));
    auto* grid = Gtk::manage(new Gtk::Grid());
    grid->set_column_spacing(20);
    grid->set_row_spacing(5);
    grid->set_border_width(10);

    auto port_label = left_label("server");
    auto user_label = left_label("user");
    auto workspace_label = left_label("workspace");
    grid->attach(*port_label, 0, 0, 1, 1);
    grid->attach(*user_label, 0, 1, 1, 1);
    grid->attach(*workspace_label, 0, 2, 1, 1);

    auto port_entry = expanding_entry("type_server_e_g");
    auto user_entry = expanding_entry("type_username");
    auto workspace_entry = expanding_entry("type_workspace");
    workspace_entry->set_icon_from_pixbuf(global::icon_pixbuf("admin_group_list"), Gtk::ENTRY_ICON_SECONDARY);
    workspace_entry->set_icon_sensitive(Gtk::ENTRY_ICON_SECONDARY, true);
    grid->attach(*port_entry, 1, 0, 1, 1);
    grid->attach(*user_entry, 1, 1, 1, 1);
    grid->attach(*workspace_entry, 1, 2, 1, 1);

    const LoginEntries entries{port_entry, user_entry, workspace_entry};
    // Each default row fills the entries in turn, so when there are several, the last one wins.
    for (const auto& row : read_history())
        if (row.is_default != 0) fill_entries(entries, row);

    auto set_default_btn = std::make_shared<Gtk::CheckButton>(tr("set_as_default"));
    set_default_btn->set_tooltip_text(tr("set_as_default_after_clicking_login"));
    // The box starts unchecked on every opening and only matters when do_login runs.
    set_default_btn->set_active(false);

    auto login_btn = std::make_shared<Gtk::Button>(tr("login"));
    login_btn->property_margin() = 10;

    auto history_btn = std::make_shared<Gtk::Button>();
    history_btn->set_image(*Gtk::manage(new Gtk::Image(global::icon_pixbuf("history"))));
    history_btn->set_tooltip_text(tr("click_to_list_login_history"));
    grid->attach(*history_btn, 2, 0, 1, 1);

    name_for_assistive_technology(*history_btn, *workspace_entry);
    auto spinner = accessible::busy_spinner();
    spinner->set_margin_bottom(10);

    lang_box->set_margin_start(10);
    set_default_btn->set_margin_start(10);

    vbox->pack_start(*grid, true, true, 0);
    vbox->add(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL)));
    vbox->pack_start(*lang_box, true, true, 0);
    vbox->add(*Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL)));
    vbox->pack_start(*set_default_btn, true, true, 0);
    vbox->pack_start(*login_btn, true, true, 0);
    vbox->pack_start(*spinner, false, false, 0);
    app_win->add(*vbox);
    app::let_editables_take_edit_keys(*app_win);

    // Tab order follows this list: the three entries first, with history_btn last even though it
    // sits in the first row.
    grid->set_focus_chain({port_entry.get(), user_entry.get(), workspace_entry.get(), set_default_btn.get(),
                           login_btn.get(), history_btn.get()});

    // The sender goes into the LoginWindow for do_login and the password prompt. The receiver is
    // attached at once and holds the window's widgets until it stops.
    auto [sender, receiver] = channel::make_channel<LoginMsg>();
    attach_login_receiver(std::move(receiver), LoginReceiverState{app_win, app, css_provider, workspace_entry,
                                                                  std::move(start_main), login_btn, spinner});

    return LoginWindow{std::move(lang_btns),
                       app,
                       std::move(app_win),
                       std::move(port_label),
                       std::move(port_entry),
                       std::move(user_label),
                       std::move(user_entry),
                       std::move(workspace_label),
                       std::move(workspace_entry),
                       std::move(history_btn),
                       std::move(set_default_btn),
                       std::move(login_btn),
                       std::move(sender),
                       std::move(spinner),
                       std::make_shared<LoginWindowKeep>()};
}

// Each handler holds its own copy of the LoginWindow, so the widgets live as long as the
// connections do. The connections go into keep so that the hide handler can drop them.
void connect_login_window(LoginWindow& window) {
    auto& connections = window.keep->connections;
    connections.push_back(window.workspace_entry->signal_icon_press().connect(
        [window](Gtk::EntryIconPosition, const GdkEventButton*) {
            std::cout << "--> click icon" << std::endl;
            do_login(window, std::string(k_kind_workspace));
        }));
    connections.push_back(
        window.login_btn->signal_clicked().connect([window] { do_login(window, std::string(k_kind_app)); }));
    connections.push_back(
        window.history_btn->signal_clicked().connect([window] { show_login_history_menu(window); }));

    const LanguageTargets targets{window.app_win,         window.port_label,      window.user_label,
                                  window.workspace_label, window.set_default_btn, window.login_btn,
                                  window.history_btn,     window.workspace_entry, window.spinner};
    for (const auto& button : window.lang_btns) {
        connections.push_back(button->signal_clicked().connect(
            [weak_button = std::weak_ptr<Gtk::RadioButton>(button), targets] {
                if (auto clicked = weak_button.lock()) on_language_clicked(*clicked, targets);
            }));
    }

    // Once the window is closed its handlers go, and with them the last hold
    // on its widgets. On an idle turn, since a handler may be running now.
    window.app_win->signal_hide().connect([weak_keep = std::weak_ptr<LoginWindowKeep>(window.keep)] {
        // The hide connection is not stored in keep and stays after the others are gone.
        Glib::signal_idle().connect_once([weak_keep] {
            if (auto keep = weak_keep.lock()) {
                // The connections are moved out and the menu and the local hold are dropped before
                // the disconnects, so the handlers' copies of the window are the last holds to go.
                auto handlers = std::move(keep->connections);
                keep->history_menu.reset();
                keep.reset();
                for (auto& handler : handlers)
                    handler.disconnect();
            }
        });
    });
}

void show_login_window(LoginWindow& window) {
    window.app_win->show_all();
}

std::unique_ptr<Gtk::Menu> build_login_history_menu(const std::vector<LoginHistoryRow>& rows,
                                                    const LoginEntries& entries) {
    // The menu pops up 20 pixels right of and 15 pixels below the anchor on the history button.
    auto menu = std::make_unique<Gtk::Menu>();
    menu->property_rect_anchor_dx() = 20;
    menu->property_rect_anchor_dy() = 15;
    for (const auto& row : rows) {
        auto* item = Gtk::manage(new Gtk::MenuItem(history_label(row)));
        // Each item's handler holds its own copy of the rows and the entries, so it does not
        // depend on this call's arguments.
        item->signal_activate().connect(
            [item, rows, entries] { on_history_item_activate(*item, rows, entries); });
        menu->append(*item);
    }
    menu->show_all();
    return menu;
}

// The history is read afresh on every click, so rows added since the window opened are listed.
void show_login_history_menu(const LoginWindow& window) {
    auto menu = build_login_history_menu(
        read_history(), LoginEntries{window.port_entry, window.user_entry, window.workspace_entry});
    menu->popup_at_widget(window.history_btn.get(), Gdk::GRAVITY_NORTH_WEST, Gdk::GRAVITY_NORTH_WEST,
                          nullptr);
    // Kept in keep so the menu outlives this call. The next click replaces the previous menu and
    // destroys it.
    window.keep->history_menu = std::move(menu);
}

void on_history_item_activate(Gtk::MenuItem& item, const std::vector<LoginHistoryRow>& rows,
                              const LoginEntries& entries) {
    // The row is found by its label, so every row whose label matches fills the entries in turn,
    // and the last match wins.
    const std::string label = item.get_label();
    for (const auto& row : rows)
        if (history_label(row) == label) fill_entries(entries, row);
    std::cout << "active --> \"" << label << "\"" << std::endl;
}

void on_language_clicked(Gtk::RadioButton& clicked, const LanguageTargets& targets) {
    // All six must still exist; otherwise the click only logs which one is gone and changes
    // nothing.
    auto app_win = targets.app_win.lock();
    auto port_label = targets.port_label.lock();
    auto user_label = targets.user_label.lock();
    auto workspace_label = targets.workspace_label.lock();
    auto set_default_btn = targets.set_default_btn.lock();
    auto login_btn = targets.login_btn.lock();
    const std::pair<bool, const char*> upgraded[] = {
        {app_win != nullptr, "app_win"},
        {port_label != nullptr, "port_label"},
        {user_label != nullptr, "user_label"},
        {workspace_label != nullptr, "workspace_label"},
        {set_default_btn != nullptr, "set_default_btn"},
        {login_btn != nullptr, "login_btn"},
    };
    for (auto [alive, name] : upgraded) {
        if (!alive) {
            g_debug("Failed to upgrade %s", name);
            return;
        }
    }
    const std::string language = clicked.get_label();
    // An empty label changes nothing.
    if (language.empty()) return;
    i18n::set_current_locale(language);
    app_win->set_title(tr("login"));
    port_label->set_text(tr("server"));
    user_label->set_text(tr("user"));
    workspace_label->set_text(tr("workspace"));
    set_default_btn->set_label(tr("set_as_default"));
    login_btn->set_label(tr("login"));
    // These three are optional: a missing one is skipped instead of stopping the update.
    const auto history_btn = targets.history_btn.lock();
    const auto workspace_entry = targets.workspace_entry.lock();
    if (history_btn && workspace_entry) name_for_assistive_technology(*history_btn, *workspace_entry);
    if (const auto spinner = targets.spinner.lock()) accessible::set_name(*spinner, "waiting_for_server");
    // The new language is saved for the next start.
    remember_language(language);
}

} // namespace hvui::ui::login
