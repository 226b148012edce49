#pragma once

#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/login/login_store.hpp"
#include "hvui/src/ui/login/login_window.hpp"
#include "hvui/tests/config_home.hpp"
#include "hvui/tests/main_window_fixture.hpp"
#include "hvui/tests/pump.hpp"
#include "hvui/tests/scripted_modal_runner.hpp"
#include "testsupport/test_server.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/application.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/window.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hvui::test {

// The one registered application of the test program, as the program has one.
inline Glib::RefPtr<Gtk::Application> login_test_application() {
    struct Access : MainWindowTest {
        using MainWindowTest::shared_application;
    };
    return Access::shared_application();
}

// The visible top-level windows with this title.
inline std::vector<Gtk::Window*> visible_windows_titled(const std::string& title) {
    std::vector<Gtk::Window*> found;
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (window->get_visible() && window->get_title() == title) found.push_back(window);
    return found;
}

// The first widget of type T below `root`, depth first.
template <class T> T* find_child(Gtk::Widget& root) {
    if (auto* hit = dynamic_cast<T*>(&root)) return hit;
    if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
        for (Gtk::Widget* child : container->get_children())
            if (T* hit = find_child<T>(*child)) return hit;
    }
    return nullptr;
}

// The button below `root` with this label.
inline Gtk::Button* find_button_labelled(Gtk::Widget& root, const std::string& label) {
    if (auto* button = dynamic_cast<Gtk::Button*>(&root); button && button->get_label() == label)
        return button;
    if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
        for (Gtk::Widget* child : container->get_children())
            if (Gtk::Button* hit = find_button_labelled(*child, label)) return hit;
    }
    return nullptr;
}

// The login window against a test server, in a configuration folder of its
// own, with the ticket key in a key file there and every modal dialog
// answered at once. The main window is not built: the fixture records what
// would have started it.
class LoginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        i18n::set_current_locale("en");
        auto started_server = hvtest::TestServer::start();
        ASSERT_TRUE(started_server.has_value()) << started_server.error().detail;
        server = std::move(*started_server);
        server->add_user("demo", "demo");
    }

    void TearDown() override {
        // A request that still waits on the server ends with the server.
        if (server) server->stop();
        close_all();
        i18n::set_current_locale("en");
    }

    // What the login receiver starts the main window with.
    virtual ui::login::MainWindowStarter starter() {
        return [this](const Glib::RefPtr<Gtk::Application>&, LoginInfo login,
                      Glib::RefPtr<Gtk::CssProvider> provider) {
            started.push_back(login);
            started_with_css = provider == css;
            return hvlib::Result<void>{};
        };
    }

    // Builds, wires and shows the login window as the program does.
    ui::login::LoginWindow& open_login_window() {
        window.emplace(ui::login::build_login_window(login_test_application(), css, starter()));
        ui::login::connect_login_window(*window);
        ui::login::show_login_window(*window);
        pump_pending();
        return *window;
    }

    void fill(const std::string& address, const std::string& user, const std::string& workspace = "") {
        window->port_entry->set_text(address);
        window->user_entry->set_text(user);
        window->workspace_entry->set_text(workspace);
    }

    // Waits for the requests under way and what their answers do.
    void settle() { ASSERT_TRUE(settle_requests()) << "a request did not come back"; }

    void click_login() {
        window->login_btn->clicked();
        settle();
    }

    void press_workspace_icon() {
        GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
        event->button.button = 1;
        g_signal_emit_by_name(window->workspace_entry->gobj(), "icon-press", GTK_ENTRY_ICON_SECONDARY, event);
        gdk_event_free(event);
        settle();
    }

    // The password prompt on screen, if there is one.
    Gtk::Window* password_prompt() {
        auto prompts = visible_windows_titled("Login Password");
        return prompts.empty() ? nullptr : prompts.front();
    }

    // Types into the prompt and presses Enter, and waits for the answer.
    void enter_password(const std::string& password) {
        type_password(password);
        settle();
    }

    // Types into the prompt and presses Enter.
    void type_password(const std::string& password) {
        Gtk::Window* prompt = password_prompt();
        ASSERT_NE(prompt, nullptr) << "no password prompt is open";
        auto* entry = find_child<Gtk::Entry>(*prompt);
        ASSERT_NE(entry, nullptr);
        entry->set_text(password);
        g_signal_emit_by_name(entry->gobj(), "activate");
    }

    std::optional<std::string> stored_ticket(const std::string& address, const std::string& user) {
        auto store = hvlib::db::login::open_login_ticket();
        if (!store) return std::nullopt;
        auto row = ui::login::query_login_ticket(*store, address, user);
        if (!row) return std::nullopt;
        return row->uid;
    }

    std::vector<hvlib::db::login::LoginHistoryRow> history_rows() {
        auto store = hvlib::db::login::open_login_history();
        if (!store) return {};
        return hvlib::db::login::list_login_history(*store).value_or(
            std::vector<hvlib::db::login::LoginHistoryRow>{});
    }

    void add_history(const std::string& address, const std::string& user, const std::string& workspace,
                     bool make_default) {
        auto store = hvlib::db::login::open_login_history();
        ASSERT_TRUE(store.has_value());
        ASSERT_TRUE(ui::login::add_login_history(*store, address, user, workspace).has_value());
        if (make_default) {
            auto id = ui::login::query_login_history_id(*store, address, user, workspace);
            ASSERT_TRUE(id.has_value());
            ASSERT_TRUE(hvlib::db::login::set_default_login(*store, *id).has_value());
        }
    }

    // Closes every window the test opened and lets the login window's
    // widgets go; a window that outlives its closing is a leak.
    void close_all() {
        std::weak_ptr<Gtk::ApplicationWindow> login_window;
        if (window) login_window = window->app_win;
        // A menu that is up holds the input: it goes first, as a click
        // elsewhere would take it away.
        for (Gtk::Window* open : Gtk::Window::list_toplevels())
            if (auto* menu = dynamic_cast<Gtk::Menu*>(open->get_child()); menu && menu->get_visible())
                menu->popdown();
        // A modal window (the password prompt) holds the input too, and the
        // toolkit drops the closing of any other window while it is up.
        auto close_visible = [](bool modal) {
            for (Gtk::Window* open : Gtk::Window::list_toplevels())
                if (open->get_visible() && open->get_window_type() == Gtk::WINDOW_TOPLEVEL &&
                    open->get_modal() == modal)
                    open->close();
        };
        close_visible(true);
        EXPECT_TRUE(pump_until([] {
            for (Gtk::Window* open : Gtk::Window::list_toplevels())
                if (open->get_visible() && open->get_modal()) return false;
            return true;
        }));
        close_visible(false);
        window.reset();
        EXPECT_TRUE(pump_until([&] { return login_window.expired(); }))
            << "the login window outlived its closing";
        pump_pending();
    }

    TempConfigHome home;
    ui::login::TicketSealer sealer{
        {std::make_shared<ui::login::KeyFileStore>(home.store_dir() / "ticket.key")}};
    ui::login::ScopedTicketSealer use_sealer{sealer};
    ScriptedModalRunner dialogs;
    std::unique_ptr<hvtest::TestServer> server;
    Glib::RefPtr<Gtk::CssProvider> css = Gtk::CssProvider::create();
    std::optional<ui::login::LoginWindow> window;
    std::vector<LoginInfo> started;
    bool started_with_css = false;
};

// The labels of a menu's items, top to bottom.
inline std::vector<std::string> menu_item_labels(Gtk::Menu& menu) {
    std::vector<std::string> labels;
    for (Gtk::Widget* child : menu.get_children())
        if (auto* item = dynamic_cast<Gtk::MenuItem*>(child)) labels.push_back(item->get_label());
    return labels;
}

// The login window of a fresh profile, with what its tests read of it.
class LoginWindowTest : public LoginTest {
  protected:
    std::filesystem::path preference_file() const { return home.store_dir() / "preference.db"; }

    std::string active_language() const {
        for (const auto& button : window->lang_btns)
            if (button->get_active()) return button->get_label();
        return "";
    }

    // The texts a language switch relabels, in the window's order.
    std::vector<std::string> relabelled_texts() const {
        return {window->app_win->get_title(),         window->port_label->get_text(),
                window->user_label->get_text(),       window->workspace_label->get_text(),
                window->set_default_btn->get_label(), window->login_btn->get_label()};
    }

    std::vector<std::string> entry_texts() const {
        return {window->port_entry->get_text(), window->user_entry->get_text(),
                window->workspace_entry->get_text()};
    }
};

} // namespace hvui::test
