/*
 * Writes a screenshot of the main window for each locale, with a file selected in the tree and
 * three log entries shown, and checks that an image file was written. The locale is set before
 * start() builds the window, and English is restored after each test.
 */
#include "hvlib/src/log.hpp"
#include "hvui/tests/main_window_fixture.hpp"
#include "hvui/tests/screenshot.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using hvui::test::MainWindowTest;
using hvui::test::pump_until;

using hvui::test::write_screenshot;

class MainWindowScreenshot : public MainWindowTest {
  protected:
    // Nothing is built here: shoot() sets the locale first, then starts the window.
    void SetUp() override {}
    void TearDown() override {
        stop();
        // Later tests expect the English catalogue again.
        hvui::i18n::set_current_locale("en");
    }

    void shoot(const std::string& locale) {
        hvui::i18n::set_current_locale(locale);
        start();
        tree->selection = {"/home/alice/ws/readme.txt"};
        hvlib::log::info("hvui::func::sync", "sync 3 files");
        hvlib::log::warn("hvclib::sync", "/home/alice/ws/a.txt -- local file has been modified, ignore");
        hvlib::log::error("hvui::func::lock", "failed to connect");
        ASSERT_TRUE(pump_until([&] {
            // drain moves logged entries into the view; the loop waits until its buffer has at
            // least four lines.
            main->log_view->drain();
            return main->log_view->text_view().get_buffer()->get_line_count() >= 4;
        }));
        // The window opens at its own size, large enough for its pages on this screen.
        ASSERT_TRUE(pump_until([&] { return main->window->get_allocated_width() >= 1100; }));
        hvui::test::pump_pending();
        const auto path = write_screenshot(*main->window, "main_window_" + locale + ".png");
        // More than 1000 bytes is taken as a sign that a real image was written.
        EXPECT_GT(std::filesystem::file_size(path), 1000u);
    }
};

TEST_F(MainWindowScreenshot, English) {
    ASSERT_NO_FATAL_FAILURE(shoot("en"));
}

TEST_F(MainWindowScreenshot, Chinese) {
    ASSERT_NO_FATAL_FAILURE(shoot("zh"));
}

} // namespace
