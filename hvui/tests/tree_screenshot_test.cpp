/*
 * Logs in to the test server, builds the real main window with the file tree panel, and saves two
 * screenshots for each locale: one of the workspace tree and one of the arc tree. shoot sets the
 * locale and seeds the server with submitted files, an opened and locked file and local edits. It
 * then builds and shows the window and waits for both tree pages. It selects the same file in each
 * tree and waits until no request worker runs before each capture. TearDown closes the window,
 * waits for the workers and sets the locale back to English so later tests start the same way.
 */
#include "hvui/src/app/app.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/treeview/tree_notebook.hpp"
#include "hvui/tests/main_window_fixture.hpp"
#include "hvui/tests/screenshot.hpp"
#include "testsupport/server_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace hvui::ui::treeview;
using hvui::test::pump_until;

// The main window after a login to the test server, with both trees loaded
// and opened, drawn for a person to look at.
class TreeScreenshot : public hvtest::ServerTest {
  protected:
    // The window is closed before waiting for workers, so nothing it started is still running when
    // the server fixture tears down.
    void TearDown() override {
        if (main) {
            main->window->close();
            main.reset();
        }
        // Waits for every request worker to finish and then drains pending events, so no reply is
        // handled after ServerTest::TearDown.
        pump_until([] { return hvui::request::running_workers() == 0; });
        hvui::test::pump_pending();
        // shoot changed the process-wide locale, so it is reset here for whatever test runs next.
        hvui::i18n::set_current_locale("en");
        ServerTest::TearDown();
    }

    void shoot(const std::string& locale) {
        hvui::i18n::set_current_locale(locale);
        for (const char* arc :
             {"//depot/readme.txt", "//depot/src/main.cpp", "//depot/src/util.cpp", "//docs/guide.md"})
            server().submit_file(arc, "text");
        // One pending change holds main.cpp both opened and locked. The local writes then give the
        // workspace tree a changed main.cpp, a readme.txt with the submitted content and a
        // notes.txt that the server never received.
        const auto pending = server().add_pending(user(), workspace());
        server().open_file(pending, "//depot/src/main.cpp");
        server().lock_file(pending, "//depot/src/main.cpp");
        write_local("//depot/readme.txt", "text");
        write_local("//depot/src/main.cpp", "changed text");
        write_local("//depot/notes.txt", "mine");

        hvui::app::ShellParts parts;
        parts.build_tree_panel = build_file_tree_panel;
        parts.desktop = std::make_shared<hvui::test::RecordingDesktop>();
        parts.log_setup = hvui::app::LogSetupOptions{
            {std::filesystem::temp_directory_path()},
            hvui::test::memory_log_file(std::make_shared<hvui::test::MemoryLogFile>()),
            false};
        auto built = hvui::app::build_main_window(hvui::test::MainWindowTest::shared_application(),
                                                  hvui::LoginInfo{address(), user(), workspace(), uid()},
                                                  Gtk::CssProvider::create(), std::move(parts));
        // Inside this void helper, a failing ASSERT only returns from shoot; the test bodies turn
        // that into a stop through ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(built) << built.error().detail;
        main = std::move(*built);
        main->window->show_all();
        hvui::app::connect_actions(*main);
        // A fixed size, so the pictures of every locale share one frame.
        main->window->resize(1100, 760);
        auto panel = std::dynamic_pointer_cast<TreeNotebook>(main->tree_notebook);
        ASSERT_TRUE(panel);
        // The pages appear only as the main loop runs, so this pumps until both the workspace and
        // arc pages exist.
        ASSERT_TRUE(pump_until([&] { return panel->notebook().get_n_pages() == 2; }));
        // The workspace path below is this root joined directly to the relative path, so the root
        // is expected to end with a separator.
        const std::string root = panel->tree("workspace")->workspace().root;

        panel->show_in_arc("//depot/src/main.cpp");
        ASSERT_TRUE(pump_until([&] { return panel->tree("arc")->selected_paths().size() == 1; }));
        panel->show_in_workspace(root + "depot/src/main.cpp");
        ASSERT_TRUE(pump_until([&] { return panel->tree("workspace")->selected_paths().size() == 1; }));
        // Selecting can start requests. Waiting for zero workers and then draining events lets the
        // tree finish drawing before the picture is taken.
        ASSERT_TRUE(pump_until([] { return hvui::request::running_workers() == 0; }));
        hvui::test::pump_pending();
        const auto workspace_shot =
            hvui::test::write_screenshot(*main->window, "main_window_trees_workspace_" + locale + ".png");
        panel->switch_to_page("arc");
        ASSERT_TRUE(pump_until([] { return hvui::request::running_workers() == 0; }));
        hvui::test::pump_pending();
        const auto arc_shot =
            hvui::test::write_screenshot(*main->window, "main_window_trees_arc_" + locale + ".png");
        // More than 1000 bytes only shows that a real picture was written, not what it contains.
        EXPECT_GT(std::filesystem::file_size(workspace_shot), 1000u);
        EXPECT_GT(std::filesystem::file_size(arc_shot), 1000u);
    }

    // Empty until shoot builds the window; TearDown closes it only when it was set.
    std::optional<hvui::app::App> main;
};

TEST_F(TreeScreenshot, English) {
    // ASSERT_NO_FATAL_FAILURE stops the test when an ASSERT inside shoot has failed.
    ASSERT_NO_FATAL_FAILURE(shoot("en"));
}

TEST_F(TreeScreenshot, Chinese) {
    ASSERT_NO_FATAL_FAILURE(shoot("zh"));
}

} // namespace
