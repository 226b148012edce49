#pragma once

#include "hvui/src/app_msg.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/request.hpp"
#include "hvui/tests/pump.hpp"
#include "hvui/tests/scripted_modal_runner.hpp"
#include "testsupport/log_capture.hpp"
#include "testsupport/server_fixture.hpp"

#include <algorithm>
#include <chrono>
#include <gtkmm/button.h>
#include <gtkmm/container.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>
#include <vector>

namespace hvui::test {

// An operation dialog against the test server: alice logged in to her
// workspace, every modal dialog answered at once, the log and the app
// channel's messages kept for the test.
class OperationDialogTest : public hvtest::ServerTest {
  protected:
    void SetUp() override {
        hvtest::ServerTest::SetUp();
        i18n::set_current_locale("en");
        auto [app_sender, app_receiver] = channel::make_channel<app::AppMsg>();
        sender.emplace(std::move(app_sender));
        std::move(app_receiver).attach([seen = app_messages](app::AppMsg message) {
            seen->push_back(message);
        });
    }

    void TearDown() override {
        for (Gtk::Window* open : Gtk::Window::list_toplevels())
            if (open->get_visible() && open->get_window_type() == Gtk::WINDOW_TOPLEVEL) open->close();
        // A request still waiting on the server ends with it.
        hvtest::ServerTest::TearDown();
        EXPECT_TRUE(request::wait_for_workers(std::chrono::seconds(10)));
        EXPECT_TRUE(pump_until([&] {
            return std::ranges::all_of(watched, [](auto& w) { return w.expired(); });
        })) << "a dialog window outlived its closing";
        sender.reset();
        pump_pending();
    }

    [[nodiscard]] LoginInfo login() const { return {address(), user(), workspace(), uid()}; }

    // The dialog's window must be gone once it is closed.
    void watch(const std::shared_ptr<Gtk::Window>& window) { watched.push_back(window); }

    // Whether a label with this text is below the widget.
    static bool shows_label(Gtk::Widget& root, const std::string& text) {
        if (auto* label = dynamic_cast<Gtk::Label*>(&root)) return label->get_text() == text;
        if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
            for (Gtk::Widget* child : container->get_children())
                if (shows_label(*child, text)) return true;
        }
        return false;
    }

    // The visible top-level windows with this title.
    static std::vector<Gtk::Window*> windows_titled(const std::string& title) {
        std::vector<Gtk::Window*> found;
        for (Gtk::Window* window : Gtk::Window::list_toplevels())
            if (window->get_visible() && window->get_title() == title) found.push_back(window);
        return found;
    }

    // The first widget of type T below `root`, depth first.
    template <class T> static T* find_child(Gtk::Widget& root) {
        if (auto* hit = dynamic_cast<T*>(&root)) return hit;
        if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
            for (Gtk::Widget* child : container->get_children())
                if (T* hit = find_child<T>(*child)) return hit;
        }
        return nullptr;
    }

    // The messages of the records logged under the target.
    [[nodiscard]] std::vector<std::string> messages_of(const std::string& target) const {
        std::vector<std::string> messages;
        for (const auto& record : records_of(target))
            messages.push_back(record.message);
        return messages;
    }

    // Presses the button of a dialog that starts a long operation and waits
    // until the operation is over: its progress window (titled `progress`) has
    // come and gone, and the dialog has closed or takes a press again.
    void run_long_operation(Gtk::Window& dialog, Gtk::Button& button, const std::string& progress) {
        press(button);
        EXPECT_FALSE(button.is_sensitive()) << "one operation at a time";
        EXPECT_TRUE(pump_until([&] { return !dialog.get_visible() || button.is_sensitive(); }));
        EXPECT_TRUE(pump_until([&] {
            return std::ranges::none_of(windows_titled(progress), [&](auto* w) { return w != &dialog; });
        }));
        // A dialog that is done asked to close: the close runs in a later turn of the loop.
        pump_pending();
        EXPECT_TRUE(request::wait_for_workers(std::chrono::seconds(10)));
        pump_pending();
    }

    // A press as the user makes it: an insensitive button takes none.
    static void press(Gtk::Button& button) {
        if (button.is_sensitive()) button.clicked();
    }

    // Refreshes asked for on the app channel so far.
    [[nodiscard]] int refreshes() const {
        pump_pending();
        return static_cast<int>(std::ranges::count(*app_messages, app::AppMsg(app::msg::Refresh{})));
    }

    [[nodiscard]] std::vector<hvtest::LogRecord> records_of(const std::string& target) const {
        std::vector<hvtest::LogRecord> found;
        for (auto& record : log.records())
            if (record.target == target) found.push_back(record);
        return found;
    }

    hvtest::LogCapture log;
    ScriptedModalRunner modal;
    std::optional<app::AppSender> sender;
    std::shared_ptr<std::vector<app::AppMsg>> app_messages = std::make_shared<std::vector<app::AppMsg>>();
    std::vector<std::weak_ptr<Gtk::Window>> watched;
};

} // namespace hvui::test
