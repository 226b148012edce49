#pragma once

#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/admin/admin_window.hpp"
#include "hvui/tests/pointer.hpp"
#include "hvui/tests/pump.hpp"
#include "hvui/tests/scripted_modal_runner.hpp"
#include "testsupport/log_capture.hpp"
#include "testsupport/test_server.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace hvui::test {

// A server with an administrator (boss, in "admin"), a member of dev (alice)
// and a user without groups (bob); the groups dev and qa.
class AdminTest : public ::testing::Test {
  protected:
    void SetUp() override {
        i18n::set_current_locale("en");
        start_server();
    }

    // A new server with the users and groups above, in place of the one
    // before (which stops).
    void start_server() {
        auto started = hvtest::TestServer::start();
        ASSERT_TRUE(started.has_value()) << started.error().detail;
        server = std::move(*started);
        address = server->address();
        server->add_group("dev");
        server->add_group("qa");
        server->add_user("boss", "boss-pw", {"admin"});
        server->add_user("alice", "alice-pw", {"dev"});
        server->add_user("bob", "bob-pw");
        boss_uid = server->login("boss");
        alice_uid = server->login("alice");
    }

    void TearDown() override {
        for (Gtk::Window* window : Gtk::Window::list_toplevels())
            window->hide();
        pump_pending();
        EXPECT_TRUE(request::wait_for_workers(std::chrono::seconds(10)));
        pump_pending();
        if (server) server->stop();
    }

    // Their logins; the address stays when the server is gone.
    LoginInfo boss() const { return {address, "boss", "", boss_uid}; }
    LoginInfo alice() const { return {address, "alice", "", alice_uid}; }

    std::unique_ptr<ui::admin::AdminWindow> open_admin(const LoginInfo& who) {
        auto window = ui::admin::build_admin_window(who);
        ui::admin::connect_admin_window(*window);
        window->show_all();
        settle(*window);
        return window;
    }

    // Until the window's requests, and the messages they cause, are done.
    static void settle(ui::admin::AdminWindow& window) {
        for (int round = 0; round < 50; ++round) {
            ASSERT_TRUE(pump_until([&] { return !window.busy(); }));
            pump_pending();
            if (!window.busy()) return;
        }
    }

    // Until no request of any window runs, also none that an answer started.
    static void settle_workers() { ASSERT_TRUE(settle_requests()); }

    // The visible top-level window of this type, if one is open.
    template <class W> static W* open_window() {
        for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
            if (auto* hit = dynamic_cast<W*>(window); hit != nullptr && hit->get_visible()) return hit;
        }
        return nullptr;
    }

    static std::vector<std::string> names_in(Gtk::TreeView& view, int column) {
        std::vector<std::string> names;
        view.get_model()->foreach_iter([&](const Gtk::TreeModel::iterator& it) {
            Glib::ustring name;
            it->get_value(column, name);
            names.push_back(name);
            return false;
        });
        return names;
    }

    // Selects the rows (of any depth) whose path text is listed.
    static void select_paths(Gtk::TreeView& view, const std::vector<std::string>& paths) {
        view.get_selection()->unselect_all();
        for (const std::string& path : paths) {
            view.expand_to_path(Gtk::TreeModel::Path(path));
            view.get_selection()->select(Gtk::TreeModel::Path(path));
        }
    }

    // A press of `button` on the list at the row `path` (in `column`), or
    // below every row, with the modifier bits `state`.
    static bool press_on(Gtk::TreeView& view, guint button, std::optional<std::string> path,
                         GdkEventType type = GDK_BUTTON_PRESS, int column = 0, guint state = 0) {
        const auto [x, y] = point_on(view, path, column);
        return press_on_rows(view, button, x, y, type, state);
    }

    // The middle of the cell of the row `path` in `column`, or a point below
    // every row.
    static std::pair<double, double> point_on(Gtk::TreeView& view, const std::optional<std::string>& path,
                                              int column) {
        pump_pending(); // rows just expanded get their place
        if (!path) return {10, view.get_allocated_height() - 3};
        // A column sized by its contents has its width once the view has
        // been drawn with them.
        Gdk::Rectangle cell;
        EXPECT_TRUE(pump_until([&] {
            view.get_cell_area(Gtk::TreeModel::Path(*path), *view.get_column(column), cell);
            return cell.get_width() > 0;
        })) << "the cell never got its place";
        return {cell.get_x() + cell.get_width() / 2.0, cell.get_y() + cell.get_height() / 2.0};
    }

    // The labels of a menu; a separator reads "-".
    static std::vector<std::string> menu_labels(Gtk::Menu* menu) {
        std::vector<std::string> labels;
        if (menu == nullptr) return labels;
        for (Gtk::Widget* child : menu->get_children()) {
            if (dynamic_cast<Gtk::SeparatorMenuItem*>(child) != nullptr) {
                labels.emplace_back("-");
            } else if (auto* item = dynamic_cast<Gtk::MenuItem*>(child)) {
                labels.push_back(item->get_label());
            }
        }
        return labels;
    }

    static void activate(Gtk::Menu* menu, const std::string& label) {
        ASSERT_NE(menu, nullptr);
        for (Gtk::Widget* child : menu->get_children()) {
            auto* item = dynamic_cast<Gtk::MenuItem*>(child);
            if (item != nullptr && item->get_label() == label) {
                menu->popdown();
                item->activate();
                return;
            }
        }
        FAIL() << "no menu item " << label;
    }

    // Requests of this command the server received; none once it is gone.
    std::size_t count_of(hvtest::Command command) const {
        return server ? server->requests_of(command).size() : 0;
    }

    std::unique_ptr<hvtest::TestServer> server;
    std::string address;
    std::string boss_uid;
    std::string alice_uid;
    ScriptedModalRunner modal;
};

} // namespace hvui::test
