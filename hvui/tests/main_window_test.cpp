/*
 * Checks the main window that the fixture builds: which tabs it opens and which one is selected,
 * the starting state of its toggle actions, the header bar's title and its server and user strip,
 * the size request, the path entry and the status line. A separate test builds a window whose log
 * file setup cannot succeed, and checks that the build returns the reason and leaves no window
 * behind. The fixture members main, tabs_log and window() carry the built window into the fixture
 * tests.
 */
#include "hvui/tests/main_window_fixture.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace {

using hvui::test::action_state;
using hvui::test::find_widgets;
using hvui::test::MainWindowTest;
using hvui::test::pump_pending;
using hvui::test::pump_until;

TEST_F(MainWindowTest, OpensWithTheWorkspaceAndPendingTabsAndPendingSelected) {
    auto& tabs = *main->tabs;
    // Tab order is page order, so the workspace page comes first even though pending is the one
    // selected.
    EXPECT_EQ(tabs.page_names(), (std::vector<std::string>{"workspace", "pending"}));
    EXPECT_EQ(tabs.current_tab_name(), "pending");
    // The pending tab is refreshed by its selection; the workspace tab, the
    // first page, only once the user switches to it.
    EXPECT_EQ(tabs_log->refreshed, (std::vector<std::string>{"pending"}));

    const auto& actions = *main->actions;
    // action_state reads each action's boolean state: four actions start on and three start off.
    EXPECT_TRUE(action_state(actions.toolbar));
    EXPECT_TRUE(action_state(actions.log));
    EXPECT_TRUE(action_state(actions.pending));
    EXPECT_TRUE(action_state(actions.workspace));
    EXPECT_FALSE(action_state(actions.find));
    EXPECT_FALSE(action_state(actions.history));
    EXPECT_FALSE(action_state(actions.submit));

    // Selecting the workspace tab triggers its first refresh, which is appended after the pending
    // one.
    tabs.select_tab("workspace");
    EXPECT_EQ(tabs_log->refreshed, (std::vector<std::string>{"pending", "workspace"}));
}

TEST_F(MainWindowTest, HeaderBarShowsTheTitleServerAndUser) {
    EXPECT_EQ(window().get_title(), "Halvern");
    // dynamic_cast gives null when the title bar is not a Gtk::HeaderBar, and the ASSERT then
    // stops the test.
    auto* header = dynamic_cast<Gtk::HeaderBar*>(window().get_titlebar());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->get_title(), "Halvern");
    EXPECT_TRUE(header->get_show_close_button());
    // Separator, server, separator, user, separator, at the start of the bar.
    GtkLabel* user = nullptr;
    // The user label is found by its text, and then its parent box is read child by child, so the
    // order of the whole strip is checked and not only that the label exists.
    for (GtkLabel* label : find_widgets<GtkLabel>(GTK_WIDGET(header->gobj()), GTK_TYPE_LABEL))
        if (std::string(gtk_label_get_text(label)) == "alice") user = label;
    ASSERT_NE(user, nullptr);
    GtkWidget* box = gtk_widget_get_parent(GTK_WIDGET(user));
    std::vector<std::string> shape;
    // gtk_container_get_children returns a new list that the caller frees, hence the g_list_free
    // below; every child that is not a separator is read as a label.
    GList* children = gtk_container_get_children(GTK_CONTAINER(box));
    for (GList* l = children; l != nullptr; l = l->next)
        shape.push_back(GTK_IS_SEPARATOR(l->data) ? "|" : gtk_label_get_text(GTK_LABEL(l->data)));
    g_list_free(children);
    EXPECT_EQ(shape, (std::vector<std::string>{"|", "127.0.0.1:7000", "|", "alice", "|"}));
}

TEST_F(MainWindowTest, HasItsMinimumSizePathEntryAndStatusLine) {
    int width = 0, height = 0;
    // The size request is the minimum the window asks for. The allocation is only checked after
    // pumping the loop until the height reaches it, because sizes are allocated while the loop
    // runs.
    window().get_size_request(width, height);
    EXPECT_EQ(width, 500);
    EXPECT_EQ(height, 700);
    EXPECT_TRUE(pump_until([&] { return window().get_allocated_height() >= 700; }));
    EXPECT_GE(window().get_allocated_width(), 500);

    EXPECT_EQ(main->path_entry->get_text(), "");
    EXPECT_EQ(main->path_entry->get_placeholder_text(), "type path here");
    EXPECT_TRUE(main->path_entry->get_visible());
    EXPECT_EQ(main->status_label->get_text(), "Status Line");
    EXPECT_TRUE(main->status_label->get_selectable());
    EXPECT_FALSE(main->spinner->property_active().get_value());
}

} // namespace

namespace {

// Builds the window outside the fixture, with log setup options whose first field is left empty;
// the error detail then names the missing folder.
TEST(MainWindowBuild, FailsWithTheReasonWhenNoLogFileCanBeOpened) {
    auto application = hvui::test::MainWindowTest::shared_application();
    hvui::app::ShellParts parts;
    parts.log_setup = hvui::app::LogSetupOptions{
        {}, hvui::test::memory_log_file(std::make_shared<hvui::test::MemoryLogFile>()), false};
    // Counting the windows first lets the test see a half-built window that stayed registered with
    // the application.
    const auto windows_before = application->get_windows().size();
    auto built = hvui::app::build_main_window(application, {}, Gtk::CssProvider::create(), std::move(parts));
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error().detail, "no folder for the log file");
    // A failed build must also leave the log with no outputs attached.
    EXPECT_FALSE(hvlib::log::has_outputs());
    // Pending events are pumped before counting, so a destroyed window has left the application's
    // list.
    hvui::test::pump_pending();
    EXPECT_EQ(application->get_windows().size(), windows_before) << "no half-built window stays";
}

} // namespace
