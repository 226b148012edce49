#pragma once

#include "hvui/src/app/app.hpp"
#include "hvui/src/app/shell_parts.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/tests/config_home.hpp"
#include "hvui/tests/main_window_fixture.hpp"
#include "hvui/tests/pump.hpp"
#include "hvui/tests/scripted_modal_runner.hpp"
#include "hvui/tests/shell_fakes.hpp"
#include "testsupport/server_fixture.hpp"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace hvui::test {

// The main window as the program builds it after a login, with its real
// trees and tabs, against the test server. Every modal dialog is answered at
// once and recorded; the log goes to memory.
class RealMainWindowTest : public hvtest::ServerTest {
  protected:
    void SetUp() override {
        hvtest::ServerTest::SetUp();
        build_window(memory_log_file(log_file));
        ASSERT_TRUE(main.has_value());
        app::request_refresh(*main);
        settle();
    }

    // Builds and shows the window, its log file opened through `open_log`.
    void build_window(app::OpenLogFile open_log) {
        i18n::set_current_locale("en");
        auto parts = app::default_shell_parts();
        parts.desktop = std::make_shared<RecordingDesktop>();
        parts.log_setup =
            app::LogSetupOptions{{std::filesystem::temp_directory_path()}, std::move(open_log), false};
        auto built = app::build_main_window(MainWindowTest::shared_application(),
                                            LoginInfo{address(), user(), workspace(), uid()},
                                            Gtk::CssProvider::create(), std::move(parts));
        ASSERT_TRUE(built.has_value()) << built.error().detail;
        main = std::move(*built);
        // As the program shows it after a login.
        main->window->show_all();
        app::connect_actions(*main);
    }

    void TearDown() override {
        if (main) {
            std::weak_ptr<Gtk::ApplicationWindow> window = main->window;
            main->window->close();
            main.reset();
            EXPECT_TRUE(pump_until([&] { return window.expired(); }))
                << "the main window outlived its closing";
        }
        request::wait_for_workers(std::chrono::seconds(10));
        pump_pending();
        hvtest::ServerTest::TearDown();
    }

    // Runs the loop until every request has answered and its answer was
    // handled, also the requests an answer starts.
    void settle() {
        do {
            ASSERT_TRUE(pump_until([] { return request::running_workers() == 0; }, std::chrono::seconds(20)));
            pump_pending();
        } while (request::running_workers() != 0);
    }

    // Chooses a tab's item in the View menu, as a click on it does.
    void choose_view_item(ui::tabs::TabKind kind) {
        main->actions->view_action(kind)->activate();
        pump_pending();
    }

    Gtk::Window& window() { return *main->window; }

    TempConfigHome home;
    std::shared_ptr<MemoryLogFile> log_file = std::make_shared<MemoryLogFile>();
    ScriptedModalRunner dialogs;
    std::optional<app::App> main;
};

} // namespace hvui::test
