/*
 * Tests the tool tabs of the real main window against the test server: that opening the
 * submitted-changes tab from the View menu sends one list query, that a tab reopened into an empty
 * notebook is still refreshed, and that a tab's error dialog is transient for the main window.
 * Queries are counted from a mark taken before the action, since the window's own opening requests
 * are in the server's record too.
 */
#include "hvui/src/ui/tabs/find/find_tab.hpp"
#include "hvui/src/ui/tabs/history/history_tab.hpp"
#include "hvui/src/ui/tabs/submit/submit_tab.hpp"
#include "hvui/tests/real_main_window_fixture.hpp"

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <string>
#include <vector>

namespace {

using hvui::test::pump_pending;
using hvui::test::RealMainWindowTest;
using hvui::ui::tabs::TabKind;
namespace tabs = hvui::ui::tabs;

// The queries the submitted-changes tab's refreshes sent: one list query
// (status 1) per refresh.
std::size_t submitted_list_queries(hvtest::TestServer& server) {
    // Counts the ListChangeIds requests whose "status" field is 1; other list queries do not
    // count.
    std::size_t count = 0;
    for (const auto& request : server.requests_of(hvtest::Command::ListChangeIds))
        if (request.json["status"] == 1) ++count;
    return count;
}

TEST_F(RealMainWindowTest, OpeningTheSubmittedChangesTabFromTheViewMenuRefreshesItOnceAndItsButtonComesBack) {
    // Gives the tab a submitted change to list.
    server().submit_file("//depot/a.txt", "one");
    const std::size_t before = submitted_list_queries(server());
    choose_view_item(TabKind::Submit);
    auto* tab = dynamic_cast<tabs::submit::SubmitTab*>(main->tabs->page("submit"));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(main->tabs->current_tab_name(), "submit");
    settle();

    // Exactly one more query: more would mean the opening refreshed the tab twice.
    EXPECT_EQ(submitted_list_queries(server()) - before, 1u) << "opening the tab asked twice";
    EXPECT_TRUE(tab->refresh_button().get_sensitive()) << "the refresh button stayed insensitive";
    // The spinner may be shown or spinning, but not both at once.
    EXPECT_FALSE(tab->spinner().get_visible() && tab->spinner().property_active());

    // Its button then refreshes it, once a click.
    tab->refresh_button().clicked();
    settle();
    EXPECT_EQ(submitted_list_queries(server()) - before, 2u);
    EXPECT_TRUE(tab->refresh_button().get_sensitive());
    // A refresh that succeeds shows no dialog.
    EXPECT_TRUE(dialogs.seen().empty());
}

TEST_F(RealMainWindowTest, ATabOpenedIntoAnEmptyNotebookIsStillRefreshed) {
    // With every tab closed, a tab that comes back is the notebook's first
    // page, which the notebook's own switch does not refresh.
    choose_view_item(TabKind::Pending);
    choose_view_item(TabKind::Workspace);
    ASSERT_TRUE(main->tabs->page_names().empty());
    settle();
    const std::size_t before = submitted_list_queries(server());
    choose_view_item(TabKind::Submit);
    settle();
    EXPECT_EQ(submitted_list_queries(server()) - before, 1u);
}

// A failure a tool tab shows is an error dialog on top of the main window.
TEST_F(RealMainWindowTest, TheErrorsOfTheToolTabsStandOnTopOfTheMainWindow) {
    struct Case {
        TabKind kind;
        std::function<void()> fail; // makes the tab show a failure
        std::string title;
    };
    const std::vector<Case> cases = {
        {TabKind::History,
         [this] {
             auto* tab = dynamic_cast<tabs::history::HistoryTab*>(main->tabs->page("history"));
             ASSERT_NE(tab, nullptr);
             tab->set_history_path("//depot/a.txt");
             // An empty offset is what makes this refresh fail.
             tab->offset().set_text("");
             (void)tab->refresh();
         },
         "Error"},
        {TabKind::Submit,
         [this] {
             auto* tab = dynamic_cast<tabs::submit::SubmitTab*>(main->tabs->page("submit"));
             ASSERT_NE(tab, nullptr);
             // An empty maximum count makes the refresh fail.
             tab->max_display().set_text("");
             tab->refresh_button().clicked();
         },
         "Error"},
        {TabKind::Find,
         [this] {
             auto* tab = dynamic_cast<tabs::find::FindTab*>(main->tabs->page("find"));
             ASSERT_NE(tab, nullptr);
             tab->path_entry().set_text("depot");
             tab->name_entry().set_text("a");
             tab->find_button().clicked();
         },
         "Find Error"},
    };
    for (const auto& c : cases) {
        // Opens the tab for this case and lets its first refresh finish before the failure.
        choose_view_item(c.kind);
        settle();
        const std::size_t before = dialogs.seen().size();
        Gtk::Window* parent = nullptr;
        // The answer records the dialog's transient parent before it closes the dialog.
        dialogs.answer_with([&](Gtk::Dialog& dialog) {
            parent = dialog.get_transient_for();
            return Gtk::RESPONSE_OK;
        });
        c.fail();
        settle();
        const std::string name(tabs::tab_name(c.kind));
        // Exactly one new dialog for this case, whose title is checked next.
        ASSERT_EQ(dialogs.seen().size(), before + 1) << name;
        EXPECT_EQ(dialogs.seen().back().title, c.title) << name;
        // The error must be transient for the main window, so it stands on top of it.
        EXPECT_EQ(parent, &window()) << "the " << name << " tab's error is not on top of the main window";
    }
}

} // namespace
