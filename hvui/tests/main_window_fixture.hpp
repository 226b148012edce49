/*
 * Provides GTK test helpers that walk a widget tree, read the menu bar, send key presses and read
 * action state, and a gtest fixture that builds the main window from fake parts that record what
 * they are asked. start() builds the window through app::build_main_window with the shared
 * application and the recording callbacks, shows it, connects its actions and pumps pending
 * events. stop() closes the window, drops the App and pumps until the notebook and window are
 * released, then checks that no log output is left. Tests read logouts, opened, tree and tabs_log
 * to see what the window did, and set logout_hold or logout_error before a logout runs to shape
 * its answer.
 */
#pragma once

#include "hvui/src/app/app.hpp"
#include "hvui/src/func/outcome.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/tests/pump.hpp"
#include "hvui/tests/shell_fakes.hpp"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/menuitem.h>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hvui::test {

// Every widget below `root`, internal children included, depth first.
inline void for_each_widget(GtkWidget* root, const std::function<void(GtkWidget*)>& visit) {
    // The visitor sees root before any of its children, so a parent is always visited before what
    // it holds.
    visit(root);
    if (GTK_IS_CONTAINER(root)) {
        std::vector<GtkWidget*> children;
        // gtk_container_forall also reaches internal children, which gtk_container_foreach skips;
        // the children are copied into a vector so that visit runs outside GTK's own iteration of
        // the container.
        gtk_container_forall(
            GTK_CONTAINER(root),
            [](GtkWidget* child, gpointer data) {
                static_cast<std::vector<GtkWidget*>*>(data)->push_back(child);
            },
            &children);
        for (GtkWidget* child : children)
            for_each_widget(child, visit);
    }
    // A submenu is not a container child of its item, so it is walked on its own; this is how the
    // items of the menus are reached from the menu bar.
    if (GTK_IS_MENU_ITEM(root)) {
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(root)))
            for_each_widget(submenu, visit);
    }
}

template <class T> std::vector<T*> find_widgets(GtkWidget* root, GType type) {
    std::vector<T*> found;
    for_each_widget(root, [&](GtkWidget* w) {
        // The type check also matches subtypes of `type`; the cast to T is unchecked, so T must
        // fit `type`.
        if (G_TYPE_CHECK_INSTANCE_TYPE(w, type)) found.push_back(reinterpret_cast<T*>(w));
    });
    return found;
}

// The menu bar the window shows.
inline GtkMenuBar* menu_bar(Gtk::Window& window) {
    auto bars = find_widgets<GtkMenuBar>(GTK_WIDGET(window.gobj()), GTK_TYPE_MENU_BAR);
    // The first bar in depth-first order, or nullptr when the window has none.
    return bars.empty() ? nullptr : bars.front();
}

// Top-level menu titles of the menu bar, in order.
inline std::vector<std::string> menu_titles(GtkMenuBar* bar) {
    std::vector<std::string> titles;
    // The list is new but its widgets are not referenced, so only the list is freed.
    GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList* l = children; l != nullptr; l = l->next) {
        // Every child of the bar is taken to be a menu item; a missing label becomes an empty
        // title.
        const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
        titles.emplace_back(label != nullptr ? label : "");
    }
    g_list_free(children);
    return titles;
}

// The items of the menu titled `title`, in order.
inline std::vector<GtkMenuItem*> menu_items(GtkMenuBar* bar, const std::string& title) {
    std::vector<GtkMenuItem*> items;
    GList* children = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList* l = children; l != nullptr; l = l->next) {
        const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
        // Unlabelled menus are skipped; if several menus share the title, all their items are
        // returned, menu after menu.
        if (label == nullptr || title != label) continue;
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(l->data));
        GList* entries = gtk_container_get_children(GTK_CONTAINER(submenu));
        for (GList* e = entries; e != nullptr; e = e->next)
            if (GTK_IS_MENU_ITEM(e->data)) items.push_back(GTK_MENU_ITEM(e->data));
        g_list_free(entries);
    }
    g_list_free(children);
    return items;
}

inline std::string item_label(GtkMenuItem* item) {
    const char* label = gtk_menu_item_get_label(item);
    return label != nullptr ? label : "";
}

// Presses a key on the window as the keyboard would.
inline bool press_key(Gtk::Window& window, guint keyval, GdkModifierType state) {
    // The window must be realized, or there is no GdkWindow to address the event to.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
    GdkDisplay* display = gdk_window_get_display(gdk_window);
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // The event holds its own reference on the window, which gdk_event_free releases.
    event->key.window = GDK_WINDOW(g_object_ref(gdk_window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    event->key.state = state;
    GdkKeymapKey* keys = nullptr;
    gint n_keys = 0;
    // The hardware keycode comes from the first keymap entry for the keyval, for handlers that
    // match on keycodes; a keyval with no key leaves it unset.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n_keys) &&
        n_keys > 0)
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    // The seat's keyboard is set as the event's device, for handlers that ask which device sent
    // it.
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    // The event goes straight to the window widget, not through the main loop; the result tells
    // whether a handler stopped it.
    const bool handled = gtk_widget_event(GTK_WIDGET(window.gobj()), event);
    gdk_event_free(event);
    return handled;
}

inline bool action_state(const Glib::RefPtr<Gio::SimpleAction>& action) {
    bool on = false;
    // Only meaningful for an action whose state is a boolean.
    action->get_state(on);
    return on;
}

// A main window over recording parts, as the program builds it after a login.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { start(); }
    void TearDown() override { stop(); }

    void start() {
        application = shared_application();
        css = Gtk::CssProvider::create();

        app::ShellParts parts;
        // The factory always hands out the same recording panel and keeps the context the window
        // gives it, so a test can call the panel's callbacks itself.
        parts.build_tree_panel = [this](ui::treeview::TreePanelContext context) {
            tree->context = std::move(context);
            return tree;
        };
        parts.build_tab = recording_tabs(tabs_log);
        parts.logout = [this,
                        main = std::this_thread::get_id()](const LoginInfo& who) -> hvlib::Result<void> {
            // While the latch is held, the logout blocks, so a test can look at the window with a
            // logout still under way.
            if (logout_hold) logout_hold->wait();
            // Every logout is recorded, refused or not.
            logouts.push_back(who);
            if (std::this_thread::get_id() == main) ++logouts_on_main_thread;
            // A refusal is logged as the logout wrapper logs it.
            if (logout_error)
                return func::outcome::logged("hvui::func::logout",
                                             hvlib::Result<void>(hvlib::fail(*logout_error)));
            return {};
        };
        parts.open_erase_dialog = [this](const LoginInfo& who, std::vector<std::string> paths,
                                         app::AppSender) {
            // For paths {"a", "b"} this records "erase <user> [a,b]".
            opened.push_back("erase " + who.user + " [" + join(paths) + "]");
        };
        parts.open_bookshelf_dialog = [this](const LoginInfo& who, app::AppSender) {
            opened.push_back("bookshelf " + who.user);
        };
        parts.open_admin_window = [this](const LoginInfo& who) { opened.push_back("admin " + who.user); };
        parts.open_user_window = [this](const LoginInfo& who, Gtk::Window*) { opened.push_back("user " + who.user); };
        parts.open_preferences = [this](const Glib::RefPtr<Gtk::CssProvider>& provider) {
            // Records whether the window passed on the fixture's own CSS provider.
            opened.push_back(provider == css ? "preferences with the provider" : "preferences without it");
        };
        parts.desktop = desktop;
        // Log files are named under the temp directory but opened in memory, into log_file.
        parts.log_setup =
            app::LogSetupOptions{{std::filesystem::temp_directory_path()}, memory_log_file(log_file), false};

        auto built = app::build_main_window(application, login, css, std::move(parts));
        // A failed ASSERT only leaves start(); main then stays empty and stop() does nothing.
        ASSERT_TRUE(built.has_value()) << built.error().detail;
        main = std::move(*built);
        main->window->show_all();
        app::connect_actions(*main);
        // Pending events are handled so the window is realized and laid out before the test
        // begins.
        pump_pending();
    }

    // Closes the window as the user would and lets everything go.
    void stop() {
        if (!main) return;
        // Weak pointers watch whether the window's parts are freed once the App is dropped.
        std::weak_ptr<ui::tabs::TabsNotebook> tabs = main->tabs;
        std::weak_ptr<Gtk::ApplicationWindow> window = main->window;
        main->window->close();
        main.reset();
        // The test fails if the notebook or the window is still alive when pump_until gives up.
        EXPECT_TRUE(pump_until([&] { return tabs.expired() && window.expired(); }))
            << "the main window's parts outlived it";
        // No log output may be left registered once the window is gone.
        EXPECT_FALSE(hvlib::log::has_outputs());
        pump_pending();
    }

    // One registered application for the whole test program, as the program
    // has one; each main window adds its actions and menus anew.
  public:
    static Glib::RefPtr<Gtk::Application> shared_application() {
        // Created on the first call only; the process id in the name keeps test programs run side
        // by side apart, and NON_UNIQUE keeps it from taking the single-instance role.
        static Glib::RefPtr<Gtk::Application> shared = [] {
            auto created = Gtk::Application::create("org.halvern.tests.Shell" + std::to_string(::getpid()),
                                                    Gio::APPLICATION_NON_UNIQUE);
            // Registered once here, so each main window can add its actions and menus to it.
            created->register_application();
            return created;
        }();
        return shared;
    }

  protected:
    static std::string join(const std::vector<std::string>& texts) {
        std::string all;
        for (const auto& t : texts)
            all += (all.empty() ? "" : ",") + t;
        return all;
    }

    // Valid only after start() built the window and before stop().
    Gtk::Window& window() { return *main->window; }

    LoginInfo login{"127.0.0.1:7000", "alice", "ws_alice", "ticket-1"};
    Glib::RefPtr<Gtk::Application> application;
    Glib::RefPtr<Gtk::CssProvider> css;
    std::shared_ptr<RecordingTreePanel> tree = std::make_shared<RecordingTreePanel>();
    std::shared_ptr<TabLog> tabs_log = std::make_shared<TabLog>();
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    std::shared_ptr<MemoryLogFile> log_file = std::make_shared<MemoryLogFile>();
    std::vector<LoginInfo> logouts;
    int logouts_on_main_thread = 0;
    // When set, a logout waits for it before it answers.
    std::shared_ptr<std::latch> logout_hold;
    std::optional<std::string> logout_error;
    std::vector<std::string> opened;
    // Empty before start(), after a failed build and after stop().
    std::optional<app::App> main;
};

} // namespace hvui::test
