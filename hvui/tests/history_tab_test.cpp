/*
 * Drives a HistoryTab against the test server through the shared tab fixture. Each test seeds file
 * versions, then sets the path and the max, offset and sort fields. It calls refresh and checks
 * both the request the server recorded and the rows of the tab's list model. Faults that wait on a
 * latch before answering hold a reply back, so tests can watch the busy state and the order of
 * overlapping refreshes. The tab is built after the fixture is set up and destroyed before the
 * fixture is torn down.
 */
#include "hvui/src/ui/tabs/history/history_tab.hpp"
#include "hvui/tests/tab_fixture.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <gtkmm/liststore.h>
#include <latch>

namespace {

using hvui::test::pump_pending;
using hvui::test::pump_until;
using hvui::ui::tabs::history::history_columns;
using hvui::ui::tabs::history::HistoryTab;

class HistoryTabTest : public hvui::test::TabTest {
  protected:
    void SetUp() override {
        TabTest::SetUp();
        // Made only after TabTest::SetUp, so login() and app_sender are used on a fixture that is
        // already set up.
        tab = std::make_unique<HistoryTab>(login(), *app_sender);
        show_page(tab->root());
    }
    void TearDown() override {
        // The tab is destroyed first, while the fixture objects it was built from still exist.
        tab.reset();
        TabTest::TearDown();
    }

    // Settling after a successful refresh lets the server's answer reach the list before a test
    // reads the rows.
    void refresh() {
        ASSERT_TRUE(tab->refresh().has_value());
        settle();
    }

    // Rows are read in model order, so the result shows any sort the store applies, not just what
    // was inserted.
    std::vector<std::int64_t> versions() {
        std::vector<std::int64_t> out;
        for (const auto& row : tab->list_view().get_model()->children())
            out.push_back(row.get_value(history_columns().version));
        return out;
    }

    std::unique_ptr<HistoryTab> tab;
};

// Two submits and a delete give versions 1, 2 and 3, which is why the descending list reads {3, 2,
// 1}.
TEST_F(HistoryTabTest, RefreshListsTheVersionsOfTheFileShown) {
    server().submit_file("//depot/a.txt", "one",
                         {.user = "bob", .host = "h1", .workspace = "w1", .desc = "first\nline"});
    server().submit_file("//depot/a.txt", "two");
    server().delete_arc_file("//depot/a.txt");

    tab->set_history_path("//depot/a.txt");
    tab->max_display().set_text("5");
    tab->sort_des().set_active(true);
    refresh();

    // The max, offset and descending fields go into the History request's JSON; offset was left
    // untouched and arrives as 0.
    const auto request = server().last_request(hvtest::Command::History);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->json["max_number"], 5);
    EXPECT_EQ(request->json["offset"], 0);
    EXPECT_EQ(request->json["descending"], true);
    EXPECT_EQ(versions(), (std::vector<std::int64_t>{3, 2, 1}));

    // In descending order the oldest version, bob's add, is the last of the three rows; its
    // two-line description is shown joined by a space.
    const auto first = tab->list_view().get_model()->children()[2];
    EXPECT_EQ(Glib::ustring(first.get_value(history_columns().user)), "bob");
    EXPECT_EQ(Glib::ustring(first.get_value(history_columns().description)), "first line");
    EXPECT_EQ(Glib::ustring(first.get_value(history_columns().op)), "add");
    EXPECT_TRUE(first.get_value(history_columns().icon));
    EXPECT_EQ(Glib::ustring(tab->list_view().get_model()->children()[0].get_value(history_columns().op)),
              "delete");
}

// The tab is given the workspace file that local() maps the depot path to, and still lists that
// depot file's single version.
TEST_F(HistoryTabTest, ALocalPathIsAskedForThroughTheWorkspace) {
    server().submit_file("//depot/a.txt", "one");
    tab->set_history_path(local("//depot/a.txt").string());
    refresh();
    EXPECT_EQ(versions(), std::vector<std::int64_t>{1});
}

// With no path set, refresh still succeeds but sends no History request.
TEST_F(HistoryTabTest, AFailedQueryKeepsTheRowsAndNoPathAsksNothing) {
    refresh();
    EXPECT_FALSE(server().last_request(hvtest::Command::History).has_value());

    server().submit_file("//depot/a.txt", "one");
    tab->set_history_path("//depot/a.txt");
    refresh();
    ASSERT_EQ(versions(), std::vector<std::int64_t>{1});

    server().submit_file("//depot/a.txt", "two");
    // The server now has two versions, so a list still showing only version 1 proves the failed
    // answer changed nothing; no dialog is raised for it either.
    server().fail_next_reply("history is down", hvtest::Command::History);
    refresh();
    EXPECT_EQ(versions(), std::vector<std::int64_t>{1});
    EXPECT_TRUE(modal.seen().empty());
}

TEST_F(HistoryTabTest, ANumberThatIsNoNumberIsShownAndNothingIsAsked) {
    tab->set_history_path("//depot/a.txt");
    tab->offset().set_text("");
    Gtk::Window* parent = nullptr;
    // Answers the dialog at once so it does not block the test, and records which window it was
    // made transient for.
    modal.answer_with([&](Gtk::Dialog& dialog) {
        parent = dialog.get_transient_for();
        return Gtk::RESPONSE_OK;
    });
    refresh();
    ASSERT_EQ(modal.seen().size(), 1u);
    EXPECT_EQ(parent, window.get()) << "the error belongs on top of the tab's window";
    EXPECT_EQ(modal.seen()[0].title, "Error");
    // The parse error comes from the empty offset field, and the request is never sent.
    EXPECT_EQ(modal.seen()[0].text, "cannot parse integer from empty string");
    EXPECT_FALSE(server().last_request(hvtest::Command::History).has_value());
}

TEST_F(HistoryTabTest, AnAnswerOvertakenByALaterRefreshIsDropped) {
    server().submit_file("//depot/a.txt", "one");
    server().submit_file("//depot/b.txt", "b");
    server().submit_file("//depot/b.txt", "b2");
    auto release = std::make_shared<std::latch>(1);
    hvtest::Fault hold;
    hold.command = hvtest::Command::History;
    // The hook holds a shared_ptr copy, so the latch stays alive for as long as the hook does.
    hold.before_answer = [release] { release->wait(); };
    server().add_fault(hold);

    tab->set_history_path("//depot/a.txt");
    ASSERT_TRUE(tab->refresh().has_value());
    // Waiting for the first request to reach the server ensures the second refresh starts while
    // the first answer is still held.
    ASSERT_TRUE(server().wait_for_requests(1));
    tab->set_history_path("//depot/b.txt");
    ASSERT_TRUE(tab->refresh().has_value());
    // b.txt has two versions, so two rows mean the second answer is already shown.
    ASSERT_TRUE(pump_until([&] { return versions().size() == 2; }));

    release->count_down(); // the first answer comes last
    settle();
    EXPECT_EQ(server().requests_of(hvtest::Command::History).size(), 2u);
    // Both requests were made, yet the list still shows b.txt's versions; the late one-row answer
    // for a.txt is dropped.
    EXPECT_EQ(versions(), (std::vector<std::int64_t>{1, 2}));
}

TEST_F(HistoryTabTest, WhileItsQueryWaitsTheTabShowsItIsBusy) {
    server().submit_file("//depot/a.txt", "one");
    auto release = std::make_shared<std::latch>(1);
    hvtest::Fault hold;
    hold.command = hvtest::Command::History;
    hold.before_answer = [release] { release->wait(); };
    server().add_fault(hold);
    // Right-clicks empty space in the list to open the context menu, reports whether its Refresh
    // item is sensitive, then closes the menu again.
    auto refresh_item_sensitive = [&] {
        EXPECT_TRUE(press_on_view(tab->list_view(), 3, std::nullopt));
        Gtk::Menu* menu = tab->context_menu();
        EXPECT_NE(menu, nullptr);
        bool sensitive = false;
        for (Gtk::Widget* child : menu->get_children())
            if (auto* item = dynamic_cast<Gtk::MenuItem*>(child); item && item->get_label() == "Refresh")
                sensitive = item->get_sensitive();
        menu->popdown();
        return sensitive;
    };

    EXPECT_FALSE(tab->spinner().get_visible());
    tab->set_history_path("//depot/a.txt");
    ASSERT_TRUE(tab->refresh().has_value());
    ASSERT_TRUE(server().wait_for_requests(1));
    // Runs what is pending so the tab's busy-state changes reach the widgets before they are
    // checked.
    pump_pending();
    EXPECT_TRUE(tab->spinner().get_visible());
    EXPECT_TRUE(tab->spinner().property_active());
    // A cursor set on the toplevel's GDK window is taken as the busy cursor; after settling it
    // must be unset again.
    EXPECT_TRUE(window->get_window()->get_cursor()) << "no busy cursor";
    EXPECT_FALSE(refresh_item_sensitive());

    release->count_down();
    settle();
    EXPECT_EQ(versions(), std::vector<std::int64_t>{1});
    EXPECT_FALSE(tab->spinner().get_visible());
    EXPECT_FALSE(window->get_window()->get_cursor());
    EXPECT_TRUE(refresh_item_sensitive());
}

TEST_F(HistoryTabTest, SyncThisVersionActsOnTheRightClickedRow) {
    server().submit_file("//depot/a.txt", "one");
    server().submit_file("//depot/a.txt", "two");
    server().submit_file("//depot/a.txt", "three");
    tab->set_history_path("//depot/a.txt");
    refresh();
    ASSERT_EQ(versions().size(), 3u);

    // Row 0 is selected first so the test can show the menu follows the right-clicked row 1
    // instead.
    select_rows(tab->list_view(), {"0"});
    press_on_view(tab->list_view(), 3, Gtk::TreeModel::Path("1"));
    ASSERT_NE(tab->context_menu(), nullptr);
    EXPECT_EQ(menu_labels(*tab->context_menu()),
              (std::vector<std::string>{"Sync This Version", "-", "Refresh"}));
    EXPECT_EQ(tab->selected_history_rows(), std::vector<std::int64_t>{versions()[1]});
    const std::string spec = "//depot/a.txt#" + std::to_string(versions()[1]);
    ASSERT_TRUE(activate_item(*tab->context_menu(), "Sync This Version"));
    settle();
    const auto sync = server().last_request(hvtest::Command::Sync);
    ASSERT_TRUE(sync.has_value());
    // The spec is the depot path, then '#', then the version of the clicked row, sent without
    // force and with an empty regex.
    EXPECT_EQ(sync->json["path_list"], hvtest::Json::array({spec}));
    EXPECT_EQ(sync->json["force"], false);
    EXPECT_EQ(sync->json["rgx"], "");

    // A right-click on empty space clears the selection and leaves only Refresh in the menu.
    press_on_view(tab->list_view(), 3, std::nullopt);
    EXPECT_EQ(menu_labels(*tab->context_menu()), std::vector<std::string>{"Refresh"});
    EXPECT_TRUE(tab->selected_history_rows().empty());
}

TEST_F(HistoryTabTest, SyncingAnOlderVersionChangesTheFileOnDisk) {
    server().submit_file("//depot/a.txt", "one");
    server().submit_file("//depot/a.txt", "two");
    tab->set_history_path("//depot/a.txt");
    refresh();
    // Version 1 held "one", so the local file changes back to it, and the app is then told to
    // refresh.
    tab->sync_history_version(1);
    ASSERT_TRUE(pump_until([&] { return read_local("//depot/a.txt") == std::optional<std::string>("one"); }));
    ASSERT_TRUE(pump_until([&] {
        return std::ranges::any_of(*app_messages, [](const auto& msg) {
            return std::holds_alternative<hvui::app::msg::Refresh>(msg);
        });
    }));
}

// Rows of many versions go in a slice at a time: a newer answer replaces what
// is left of an older one, an order the user chose holds once they are in,
// and a window closed meanwhile is left alone.
TEST_F(HistoryTabTest, ManyVersionsGoInASliceAtATime) {
    using hvui::ui::tabs::history::HistoryRow;
    // Builds count rows, newest first, with version and change both counting down from count to 1.
    const auto rows_of = [](int count) {
        std::vector<HistoryRow> rows;
        for (int i = count; i > 0; --i)
            rows.push_back(HistoryRow{.op = "edit",
                                      .change = std::to_string(i),
                                      .user = "u",
                                      .host = "h",
                                      .workspace = "w",
                                      .size = "1",
                                      .description = "d",
                                      .time = "t",
                                      .version = i});
        return rows;
    };
    // Five thousand rows are not inserted in one go; only a first slice is present on return.
    tab->fill_history_rows(rows_of(5000));
    ASSERT_GT(versions().size(), 0u);
    ASSERT_LT(versions().size(), 5000u); // the rest comes in later turns
    // This newer fill replaces what is left of the 5000-row fill, so only its three rows remain
    // after pumping.
    tab->fill_history_rows(rows_of(3));
    pump_pending();
    EXPECT_EQ(versions(), (std::vector<std::int64_t>{3, 2, 1}));

    // Sorted by version, ascending, as a click on the column's header does.
    auto store = Glib::RefPtr<Gtk::ListStore>::cast_dynamic(tab->list_view().get_model());
    // With the store sorted ascending, the 3000 rows added in slices must end up ordered, and the
    // sort column and direction must stay as set.
    store->set_sort_column(history_columns().version, Gtk::SORT_ASCENDING);
    tab->fill_history_rows(rows_of(3000));
    pump_pending();
    const auto shown = versions();
    ASSERT_EQ(shown.size(), 3000u);
    EXPECT_TRUE(std::ranges::is_sorted(shown));
    int column = -1;
    Gtk::SortType type = Gtk::SORT_DESCENDING;
    EXPECT_TRUE(store->get_sort_column_id(column, type));
    EXPECT_EQ(column, history_columns().version.index());
    EXPECT_EQ(type, Gtk::SORT_ASCENDING);

    // A fill is left unfinished on purpose, so its pending slices run after the list is gone.
    tab->fill_history_rows(rows_of(5000));
    window.reset(); // the page and its list are destroyed with the window
    pump_pending(); // a critical message would end the test program
}

} // namespace
