#pragma once

#include "hvui/src/app_msg.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/request.hpp"
#include "hvui/tests/pointer.hpp"
#include "hvui/tests/pump.hpp"
#include "hvui/tests/scripted_modal_runner.hpp"
#include "testsupport/log_capture.hpp"
#include "testsupport/server_fixture.hpp"

#include <gdk/gdk.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hvui::test {

// A tool tab against the test server: the logged-in user, his workspace, a
// window to put the tab's page in, the app channel's messages as they arrive,
// modal dialogs answered at once and the log records kept.
class TabTest : public hvtest::ServerTest {
  protected:
    void SetUp() override {
        hvtest::ServerTest::SetUp();
        i18n::set_current_locale("en");
        auto [sender, receiver] = channel::make_channel<app::AppMsg>();
        app_sender.emplace(std::move(sender));
        std::move(receiver).attach([messages = app_messages](app::AppMsg msg) { messages->push_back(msg); });
    }

    void TearDown() override {
        window.reset();
        pump_pending();
        request::wait_for_workers(std::chrono::seconds(10));
        pump_pending();
        hvtest::ServerTest::TearDown();
    }

    LoginInfo login() const { return {address(), user(), workspace(), uid()}; }

    // Shows a tab's page in a window of its own.
    void show_page(Gtk::Widget& page) {
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(900, 600);
        window->add(page);
        window->show_all();
        pump_pending();
    }

    // Waits until every request has answered and its answer was handled,
    // also the requests that an answer starts.
    void settle() {
        do {
            pump_until([] { return request::running_workers() == 0; });
            pump_pending();
        } while (request::running_workers() != 0);
    }

    // A press of `button` on `view` in the middle of the row at `path`, or
    // below every row when there is none, as the pointer would send it.
    // Returns whether a handler consumed it.
    static bool press_on_view(Gtk::TreeView& view, guint button, std::optional<Gtk::TreeModel::Path> path,
                              GdkEventType type = GDK_BUTTON_PRESS) {
        Gdk::Rectangle cell;
        double y = 0;
        if (path) {
            view.get_cell_area(*path, *view.get_column(0), cell);
            y = cell.get_y() + cell.get_height() / 2.0;
        } else {
            int rows = 0;
            view.get_model()->foreach_iter([&](const Gtk::TreeModel::iterator&) {
                ++rows;
                return false;
            });
            Gdk::Rectangle first;
            view.get_cell_area(Gtk::TreeModel::Path("0"), *view.get_column(0), first);
            y = first.get_y() + std::max(first.get_height(), 20) * (rows + 2);
        }
        const bool consumed = press_on_rows(view, button, 10, y, type);
        pump_pending();
        return consumed;
    }

    // The labels of a menu's items, "-" for a separator.
    static std::vector<std::string> menu_labels(Gtk::Menu& menu) {
        std::vector<std::string> labels;
        for (Gtk::Widget* child : menu.get_children()) {
            auto* item = dynamic_cast<Gtk::MenuItem*>(child);
            if (item == nullptr) continue;
            const std::string label = item->get_label();
            labels.push_back(label.empty() ? "-" : label);
        }
        return labels;
    }

    // Activates the menu item with that label; false when there is none.
    static bool activate_item(Gtk::Menu& menu, const std::string& label) {
        for (Gtk::Widget* child : menu.get_children()) {
            auto* item = dynamic_cast<Gtk::MenuItem*>(child);
            if (item != nullptr && item->get_label() == label) {
                item->activate();
                pump_pending();
                return true;
            }
        }
        return false;
    }

    // Selects exactly these rows.
    static void select_rows(Gtk::TreeView& view, const std::vector<std::string>& paths) {
        auto selection = view.get_selection();
        selection->unselect_all();
        for (const auto& path : paths)
            selection->select(Gtk::TreeModel::Path(path));
    }

    std::optional<app::AppSender> app_sender;
    std::shared_ptr<std::vector<app::AppMsg>> app_messages = std::make_shared<std::vector<app::AppMsg>>();
    std::unique_ptr<Gtk::Window> window;
    ScriptedModalRunner modal;
};

} // namespace hvui::test
