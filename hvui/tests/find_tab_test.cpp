/*
 * Tests the find tab against a fake server: each test fills the archive, drives the tab's entries,
 * toggles and buttons, then checks the Find request the tab sent, the result rows, the error
 * modals, the log and the messages sent to the app. The fixture builds a fresh tab before each
 * test and shows its page, and drops it before the base teardown. The search helper sets path and
 * name, clicks Find and settles, so the reply is already in the list when a test reads it.
 */
#include "hvui/src/ui/tabs/find/find_tab.hpp"
#include "hvui/tests/tab_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using hvui::test::pump_pending;
using hvui::ui::tabs::find::find_columns;
using hvui::ui::tabs::find::FindTab;

class FindTabTest : public hvui::test::TabTest {
  protected:
    void SetUp() override {
        TabTest::SetUp();
        // Built after TabTest::SetUp, since it needs the login and the app sender that the base
        // fixture sets up.
        tab = std::make_unique<FindTab>(login(), *app_sender);
        show_page(tab->root());
    }
    void TearDown() override {
        // Reset before the base teardown so the tab is gone before the fixture state it was built
        // from.
        tab.reset();
        TabTest::TearDown();
    }

    void search(const std::string& path, const std::string& name) {
        tab->path_entry().set_text(path);
        tab->name_entry().set_text(name);
        tab->find_button().clicked();
        // Without settling, the reply may not have filled the list yet and result_paths would read
        // stale rows.
        settle();
    }

    // Reads the path column of every row, in the view's model order.
    std::vector<std::string> result_paths() {
        std::vector<std::string> paths;
        for (const auto& row : tab->result_view().get_model()->children())
            paths.push_back(Glib::ustring(row.get_value(find_columns().path)));
        return paths;
    }

    std::unique_ptr<FindTab> tab;
};

TEST_F(FindTabTest, SearchFillsTheListAndSendsWhatTheTabShows) {
    server().submit_file("//depot/a.txt", "a");
    server().submit_file("//depot/b/ab.txt", "b");
    // The deleted ab.txt still matches the name "a" because include_deleted is set below; c.txt
    // never matches.
    server().delete_arc_file("//depot/b/ab.txt");
    server().submit_file("//depot/c.txt", "c");

    tab->include_deleted().set_active(true);
    tab->max_display().set_text("7");
    tab->sort_des().set_active(true);
    search("//depot/", "a");

    const auto request = server().last_request(hvtest::Command::Find);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->json["name"], "a");
    EXPECT_EQ(request->json["path"], "//depot/");
    EXPECT_EQ(request->json["include_deleted"], true);
    EXPECT_EQ(request->json["rgx"], "");
    EXPECT_EQ(request->json["max_number"], 7);
    EXPECT_EQ(request->json["descending"], true);
    auto paths = result_paths();
    // Sorted before comparing, so only which rows appear is checked, not their order.
    std::ranges::sort(paths);
    EXPECT_EQ(paths, (std::vector<std::string>{"//depot/a.txt", "//depot/b/ab.txt"}));
    // The spinner must be stopped once the reply has been handled.
    EXPECT_FALSE(tab->spinner().property_active());
}

TEST_F(FindTabTest, AFailedSearchKeepsTheRowsAndABadMaximumFallsBackTo500) {
    server().submit_file("//depot/a.txt", "a");
    search("//depot/", "a");
    ASSERT_EQ(result_paths(), std::vector<std::string>{"//depot/a.txt"});

    hvtest::LogCapture log;
    server().fail_next_reply("find is down", hvtest::Command::Find);
    // An empty maximum cannot be converted, so the tab logs an error and sends 500 instead; the
    // logged text has two spaces where the empty value sits.
    tab->max_display().set_text("");
    search("//depot/", "a");
    // The failed search leaves the rows of the earlier search in place.
    EXPECT_EQ(result_paths(), std::vector<std::string>{"//depot/a.txt"});
    EXPECT_EQ(server().last_request(hvtest::Command::Find)->json["max_number"], 500);
    const auto records = log.records();
    EXPECT_NE(std::ranges::find(
                  records, hvtest::LogRecord{"hvui::ui::tabs::find", spdlog::level::err,
                                             "failed to convert Max Display Number  to digit, use default"}),
              records.end());
    EXPECT_NE(
        std::ranges::find(records, hvtest::LogRecord{"hvui::func::find", spdlog::level::err, "find is down"}),
        records.end());
}

TEST_F(FindTabTest, BadInputShowsTheFindErrorAndAsksNothing) {
    struct Case {
        std::string path, name, text;
    };
    const std::vector<Case> cases = {
        {" //depot/", "a", "path should be start with '//'"},
        {"//depot/", "", "Find Name is empty"},
    };
    for (const auto& c : cases) {
        search(c.path, c.name);
        // Each bad input must open its own "Find Error" modal with no secondary text.
        ASSERT_FALSE(modal.seen().empty());
        EXPECT_EQ(modal.seen().back().title, "Find Error");
        EXPECT_EQ(modal.seen().back().text, c.text);
        EXPECT_EQ(modal.seen().back().secondary_text, "");
    }
    // Exactly one modal per case and not a single Find request: the checks run before anything is
    // sent.
    EXPECT_EQ(modal.seen().size(), cases.size());
    EXPECT_FALSE(server().last_request(hvtest::Command::Find).has_value());
}

TEST_F(FindTabTest, EnterInTheKeywordSearchesAndEnterElsewhereDoesNot) {
    server().submit_file("//depot/a.txt", "a");
    tab->path_entry().set_text("//depot/");
    tab->name_entry().set_text("a");
    // Enter in the path entry or the maximum field must not start a search; only Enter in the name
    // entry does.
    tab->path_entry().activate();
    tab->max_display().activate();
    settle();
    EXPECT_FALSE(server().last_request(hvtest::Command::Find).has_value());
    tab->name_entry().activate();
    settle();
    EXPECT_EQ(result_paths(), std::vector<std::string>{"//depot/a.txt"});
}

TEST_F(FindTabTest, ShowInArcSendsTheUpperSelectedPath) {
    for (const char* name : {"//depot/a1.txt", "//depot/a2.txt", "//depot/a3.txt"})
        server().submit_file(name, "x");
    search("//depot/", "a");
    ASSERT_EQ(result_paths().size(), 3u);

    // Beside the rows: the selection goes, no menu.
    select_rows(tab->result_view(), {"0"});
    // A button 3 press beside the rows clears the selection and opens no menu.
    press_on_view(tab->result_view(), 3, std::nullopt);
    EXPECT_EQ(tab->result_view().get_selection()->count_selected_rows(), 0);
    EXPECT_EQ(tab->context_menu(), nullptr);

    // On a row with nothing selected: left to the list itself, no menu.
    press_on_view(tab->result_view(), 3, Gtk::TreeModel::Path("1"));
    EXPECT_EQ(tab->context_menu(), nullptr);

    select_rows(tab->result_view(), {"1", "2"});
    // A press on row 0 while rows 1 and 2 are selected keeps both selected and opens the menu;
    // Show In Arc must then send row 1, the upper selected row, not the pressed one.
    press_on_view(tab->result_view(), 3, Gtk::TreeModel::Path("0"));
    ASSERT_NE(tab->context_menu(), nullptr);
    EXPECT_EQ(menu_labels(*tab->context_menu()), (std::vector<std::string>{"-", "Show In Arc", "-"}));
    EXPECT_EQ(tab->result_view().get_selection()->count_selected_rows(), 2);
    ASSERT_TRUE(activate_item(*tab->context_menu(), "Show In Arc"));
    // Lets the menu action deliver its message into app_messages before it is checked.
    pump_pending();
    ASSERT_EQ(app_messages->size(), 1u);
    const auto expected = result_paths()[1];
    EXPECT_EQ(std::get<hvui::app::msg::ShowInArc>(app_messages->front()).path, expected);
}

} // namespace
