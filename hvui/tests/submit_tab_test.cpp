/*
 * Tests for the submit tab, run against the fake server and fake shell that the base fixture
 * provides. Each test submits files on the server, refreshes or expands the tab, and then checks
 * the requests the server got, the rows in the tab's tree store, the context menu, the dialogs it
 * opens, the modal errors and the log records. The fixture builds the tab after the base setup
 * with every user's changes as the filter. Teardown destroys the tab first, then closes any change
 * windows a test left open, then pumps events before the base teardown runs. The last four tests
 * cover a list large enough that the tab fills its store over several main-loop turns.
 */
#include "hvlib/src/path.hpp"
#include "hvui/src/ui/tabs/submit/submit_tab.hpp"
#include "hvui/tests/open_path_cases.hpp"
#include "hvui/tests/login_fixture.hpp"
#include "hvui/tests/shell_fakes.hpp"
#include "hvui/tests/tab_fixture.hpp"
#include "testsupport/temp_dir.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/grid.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

namespace {

using hvui::test::pump_pending;
using hvui::test::pump_until;
using hvui::test::visible_windows_titled;
using hvui::ui::tabs::submit::ChangeRow;
using hvui::ui::tabs::submit::ChangeRowKind;
using hvui::ui::tabs::submit::SubmitTab;

class SubmitTabTest : public hvui::test::TabTest {
  protected:
    // The base setup must run first because the tab is built from its login, app sender and page.
    void SetUp() override {
        TabTest::SetUp();
        tab = std::make_unique<SubmitTab>(login(), *app_sender, desktop);
        show_page(tab->root());
        // Every user's changes.
        tab->filter_kind().set_active_id("User");
    }
    // The tab goes first, then any view or edit window still open is closed so it cannot reach
    // into the next test. Pumping afterwards lets those close handlers run before the base fixture
    // tears down the window and server.
    void TearDown() override {
        tab.reset();
        for (const char* title : {"View Change", "Edit Change"})
            for (Gtk::Window* open : visible_windows_titled(title))
                open->close();
        pump_pending();
        TabTest::TearDown();
    }

    // A failed assertion here only leaves this helper, not the calling test. Settling afterwards
    // lets the replies reach the store before the test reads it.
    void refresh() {
        ASSERT_TRUE(tab->refresh().has_value());
        settle();
    }

    // With no parent the labels are those of the top-level change rows. With a path they are that
    // row's children, in store order.
    std::vector<std::string> labels(const std::optional<Gtk::TreeModel::Path>& parent = std::nullopt) {
        std::vector<std::string> out;
        for (const auto& row : tab->child_rows(parent))
            out.push_back(row.label);
        return out;
    }

    // The false expands only this row and not its descendants. Settling lets the file query that
    // the expansion starts return.
    void expand(const std::string& path) {
        tab->view().expand_row(Gtk::TreeModel::Path(path), false);
        settle();
    }

    // Changes of one user, each a new version of one file.
    void submit_changes(const std::string& who, int count) {
        // Every submission goes to the same file with a different content, so each one makes a new
        // change owned by who. A count of zero submits nothing.
        for (int i = 0; i < count; ++i)
            server().submit_file("//depot/" + who + ".txt", std::to_string(i), {.user = who});
    }
    // The large maximum keeps the display limit from cutting off k_many changes. Nothing is
    // settled here, so callers can watch the fill while it is still going.
    void refresh_for(const std::string& who) {
        tab->max_display().set_text("100000");
        tab->filter_text().set_text(who);
        ASSERT_TRUE(tab->refresh().has_value());
    }
    // Counts top-level rows only, that is, changes and not their files.
    std::size_t rows() { return tab->store()->children().size(); }
    // A row without a user shows up as "?" so it still fails the comparison.
    std::vector<std::string> users() {
        std::vector<std::string> all;
        for (const auto& row : tab->child_rows(std::nullopt))
            all.push_back(row.user.value_or("?"));
        return all;
    }

    // Looks in the first grid of the window. A cell wrapped in a scrolled window is unwrapped to
    // its child, so text and tree views can be reached directly. The result is null when there is
    // no grid, the cell is empty, or the widget is of another type.
    template <class T> static T* cell(Gtk::Window& window, int column, int row) {
        auto* grid = hvui::test::find_child<Gtk::Grid>(window);
        if (grid == nullptr) return nullptr;
        Gtk::Widget* widget = grid->get_child_at(column, row);
        if (auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(widget)) widget = scroll->get_child();
        return dynamic_cast<T*>(widget);
    }

    // What the tab asks the file manager to show.
    std::shared_ptr<hvui::test::RecordingDesktop> desktop = std::make_shared<hvui::test::RecordingDesktop>();
    // Held by pointer so that teardown can destroy the tab before it closes the windows.
    std::unique_ptr<SubmitTab> tab;
};

// Bob's submission is change 1 and the ten others are changes 2 to 11. The padded " 20 " must
// still reach the server as the number 20.
TEST_F(SubmitTabTest, RefreshListsChangesFromHighToLowWithTheirMarkers) {
    server().submit_file("//depot/a.txt", "a",
                         {.user = "bob", .host = "h", .workspace = "w", .desc = "one\ntwo"});
    for (int i = 0; i < 10; ++i)
        server().submit_file("//depot/f" + std::to_string(i) + ".txt", "x");
    tab->max_display().set_text(" 20 ");
    refresh();
    const auto request = server().last_request(hvtest::Command::ListChangeIds);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->json["status"], 1);
    EXPECT_EQ(request->json["query_user"], "");
    EXPECT_EQ(request->json["max_number"], 20);
    EXPECT_EQ(request->json["descending"], true);

    // Eleven rows, with 11 ahead of 2 and 1 last, which shows the sort compares numbers.
    const auto top = labels();
    ASSERT_EQ(top.size(), 11u);
    EXPECT_EQ(top.front(), "11"); // numbers, not bytes: 11 before 2
    EXPECT_EQ(top.back(), "1");
    // Path "10" is the last row, change 1. Before it is expanded it holds a placeholder row and a
    // count row.
    EXPECT_EQ(labels(Gtk::TreeModel::Path("10")),
              (std::vector<std::string>{"Loading...", "Contains files: 0"}));
    const ChangeRow first = tab->child_rows(std::nullopt).back();
    EXPECT_EQ(first.user, "bob");
    EXPECT_EQ(first.description, "one\ntwo");
    // Column 8 is read as raw text through the C API. The call returns a newly allocated copy,
    // which g_free releases. The two-line description is expected there with its line break shown
    // as a space.
    gchar* shown = nullptr;
    Gtk::TreeModel::iterator iter = tab->store()->get_iter(Gtk::TreeModel::Path("10"));
    gtk_tree_model_get(GTK_TREE_MODEL(tab->store()->gobj()), const_cast<GtkTreeIter*>(iter->gobj()), 8,
                       &shown, -1);
    EXPECT_STREQ(shown, "one two");
    g_free(shown);

    // Switching to ascending reorders the rows already in the store at once, with no refresh and
    // no settle.
    tab->sort_asc().set_active(true);
    EXPECT_EQ(labels().front(), "1");
}

// Under Current the entry is disabled and its text is not sent. User, workspace and host come from
// the login and this machine, and the host is empty when its name cannot be read.
TEST_F(SubmitTabTest, CurrentAsksForTheUsersOwnChangesOnThisHost) {
    tab->filter_kind().set_active_id("Current");
    EXPECT_FALSE(tab->filter_text().get_sensitive());
    tab->filter_text().set_text("ignored");
    refresh();
    const auto request = server().last_request(hvtest::Command::ListChangeIds);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->json["query_user"], user());
    EXPECT_EQ(request->json["query_workspace"], workspace());
    EXPECT_EQ(request->json["query_host"], hvlib::path::get_host_name().value_or(""));

    // Switching to Host enables the entry again with its old text kept. Activating the entry
    // starts the query itself, without a call to refresh, and the text is sent as the host.
    tab->filter_kind().set_active_id("Host");
    EXPECT_TRUE(tab->filter_text().get_sensitive());
    EXPECT_EQ(tab->filter_text().get_text(), "ignored");
    tab->filter_text().activate();
    settle();
    EXPECT_EQ(server().last_request(hvtest::Command::ListChangeIds)->json["query_host"], "ignored");
}

// b.txt is change 1 and a.txt is change 2, so change 1 sits at row "1". Expanding it asks for that
// change's files alone.
TEST_F(SubmitTabTest, ExpandingAChangeLoadsItsFilesUpToTheMaximum) {
    const auto change = server().submit_file("//depot/b.txt", "b");
    server().submit_file("//depot/a.txt", "a");
    refresh();
    expand("1");
    EXPECT_EQ(labels(Gtk::TreeModel::Path("1")),
              (std::vector<std::string>{"//depot/b.txt", "Contains files: 1"}));
    EXPECT_EQ(server().last_request(hvtest::Command::ChangeFiles)->json["change_list"],
              hvtest::Json::array({change}));

    // With a maximum of 0, a refresh leaves the row expanded, but its file list becomes "..."
    // while the count still says 1.
    tab->max_display().set_text("0");
    refresh();
    EXPECT_EQ(labels(Gtk::TreeModel::Path("1")), (std::vector<std::string>{"...", "Contains files: 1"}));
}

// A refused change-id query keeps the old row and opens no modal, even though change 2 now exists
// on the server.
TEST_F(SubmitTabTest, AFailedQueryChangesNothingAndABadNumberIsShown) {
    server().submit_file("//depot/a.txt", "a");
    refresh();
    ASSERT_EQ(labels(), std::vector<std::string>{"1"});

    server().submit_file("//depot/b.txt", "b");
    server().fail_next_reply("numbers are down", hvtest::Command::ListChangeIds);
    refresh();
    EXPECT_EQ(labels(), std::vector<std::string>{"1"});
    EXPECT_TRUE(modal.seen().empty());

    // The count is taken before the bad refresh, so only that refresh's file queries are compared.
    const auto file_queries = server().requests_of(hvtest::Command::ChangeFiles).size();
    // An offset that is not a number shows one "Error" modal with the parse message and leaves the
    // rows as they were.
    tab->offset().set_text("x");
    refresh();
    ASSERT_EQ(modal.seen().size(), 1u);
    EXPECT_EQ(modal.seen()[0].title, "Error");
    EXPECT_EQ(modal.seen()[0].text, "invalid digit found in string");
    EXPECT_EQ(labels(), std::vector<std::string>{"1"});
    // The files of the expanded changes are still asked for.
    EXPECT_EQ(server().requests_of(hvtest::Command::ChangeFiles).size(), file_queries + 1);
}

// Button 3 is pressed over the clicked path, or over empty space when there is none. Clicking
// nothing gives only Refresh, a change row gives the change items, and a file row gives the file
// items. A selection that holds a change and one of its files, clicked on the change, also gives
// the file items. Each menu is popped down so the next case opens a new one.
TEST_F(SubmitTabTest, TheMenuFitsTheRowsItActsOn) {
    server().submit_file("//depot/a.txt", "a");
    server().submit_file("//depot/b.txt", "b");
    refresh();
    expand("0");
    struct Case {
        std::vector<std::string> selected;
        std::optional<Gtk::TreeModel::Path> clicked;
        std::vector<std::string> menu;
    };
    const std::vector<Case> cases = {
        {{}, std::nullopt, {"Refresh"}},
        {{},
         Gtk::TreeModel::Path("0"),
         {"View Change...", "-", "Sync", "Force Sync", "-", "Edit Description...", "Refresh"}},
        {{}, Gtk::TreeModel::Path("0:0"), {"Sync", "Force Sync", "-", "Show In Arc", "Open Path", "Refresh"}},
        {{"0", "0:0"},
         Gtk::TreeModel::Path("0"),
         {"Sync", "Force Sync", "-", "Show In Arc", "Open Path", "Refresh"}},
    };
    for (const auto& c : cases) {
        select_rows(tab->view(), c.selected);
        press_on_view(tab->view(), 3, c.clicked);
        ASSERT_NE(tab->context_menu(), nullptr);
        EXPECT_EQ(menu_labels(*tab->context_menu()), c.menu);
        tab->context_menu()->popdown();
    }
}

// Both changes touch a.txt, so change 1, at row "1", holds its first version. A forced sync of
// that change asks for a.txt#1 and brings "one" back to disk. Show In Arc on the file row then
// posts the depot path without a revision.
TEST_F(SubmitTabTest, SyncAndShowInArcReachTheFilesOfTheSelection) {
    server().submit_file("//depot/a.txt", "one");
    server().submit_file("//depot/a.txt", "two");
    refresh();
    ASSERT_EQ(labels(), (std::vector<std::string>{"2", "1"}));
    select_rows(tab->view(), {"1"});
    press_on_view(tab->view(), 3, Gtk::TreeModel::Path("1"));
    ASSERT_TRUE(activate_item(*tab->context_menu(), "Force Sync"));
    settle();
    const auto sync = server().last_request(hvtest::Command::Sync);
    ASSERT_TRUE(sync.has_value());
    EXPECT_EQ(sync->json["path_list"], hvtest::Json::array({"//depot/a.txt#1"}));
    EXPECT_EQ(sync->json["force"], true);
    ASSERT_TRUE(pump_until([&] { return read_local("//depot/a.txt") == std::optional<std::string>("one"); }));

    expand("1");
    select_rows(tab->view(), {"1:0"});
    tab->show_in_arc_action();
    settle();
    ASSERT_FALSE(app_messages->empty());
    EXPECT_EQ(std::get<hvui::app::msg::ShowInArc>(app_messages->back()).path, "//depot/a.txt");
}

// The window is a grid of label and value cells. It shows the change number, the description as
// plain text with its tags kept, the file tree, the count, and the user as text without markup.
TEST_F(SubmitTabTest, TheViewChangeWindowShowsTheChangeAndSyncsToIt) {
    server().submit_file("//depot/a.txt", "one",
                         {.user = "bob", .host = "h", .workspace = "w", .desc = "<b>x</b>\ny"});
    server().submit_file("//depot/a.txt", "two");
    refresh();
    select_rows(tab->view(), {"1"});
    tab->view_selected_changes();
    settle();
    auto windows = visible_windows_titled("View Change");
    ASSERT_EQ(windows.size(), 1u);
    Gtk::Window& shown = *windows[0];
    EXPECT_EQ(cell<Gtk::Label>(shown, 1, 0)->get_text(), "1");
    EXPECT_EQ(cell<Gtk::TextView>(shown, 1, 1)->get_buffer()->get_text(), "<b>x</b>\ny");
    EXPECT_EQ(cell<Gtk::Label>(shown, 1, 3)->get_text(), "Contains files: 1");
    EXPECT_EQ(cell<Gtk::Label>(shown, 1, 4)->get_text(), "bob");
    EXPECT_FALSE(cell<Gtk::Label>(shown, 1, 4)->get_use_markup());
    auto* files = cell<Gtk::TreeView>(shown, 1, 2);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->get_model()->children().size(), 1u);

    // With the check button at row 9 on and a pattern in row 10, the button at row 11 sends a
    // forced sync of change 1's files with that pattern, and the window stays open.
    cell<Gtk::CheckButton>(shown, 1, 9)->set_active(true);
    cell<Gtk::Entry>(shown, 1, 10)->set_text("a\\.txt");
    cell<Gtk::Button>(shown, 0, 11)->clicked();
    settle();
    const auto sync = server().last_request(hvtest::Command::Sync);
    ASSERT_TRUE(sync.has_value());
    EXPECT_EQ(sync->json["path_list"], hvtest::Json::array({"//depot/a.txt#1"}));
    EXPECT_EQ(sync->json["force"], true);
    EXPECT_EQ(sync->json["rgx"], "a\\.txt");
    EXPECT_EQ(visible_windows_titled("View Change").size(), 1u); // the window stays
}

// A query behind the user's choice that the server refuses: nothing opens or
// is synced, and the refusal is in the log once, as the query's wrapper wrote
// it; the tab and the view-change window add no copy of their own.
TEST_F(SubmitTabTest, ARefusedQueryBehindAChoiceIsLoggedOnce) {
    // The window opened here serves the second case. The first case must not add another one.
    server().submit_file("//depot/a.txt", "one");
    refresh();
    select_rows(tab->view(), {"0"});
    tab->view_selected_changes();
    settle();
    auto windows = visible_windows_titled("View Change");
    ASSERT_EQ(windows.size(), 1u);
    Gtk::Window& change_window = *windows[0];
    struct Case {
        std::string name;
        hvtest::Command command;
        std::function<void()> run;
        std::string logged_by;
    };
    const std::vector<Case> cases = {
        {"view the change", hvtest::Command::ChangeFiles,
         [&] {
             select_rows(tab->view(), {"0"});
             tab->view_selected_changes();
         },
         "hvui::func::changelist"},
        {"sync from the view-change window", hvtest::Command::ChangeFiles,
         [&] { cell<Gtk::Button>(change_window, 0, 11)->clicked(); }, "hvui::func::changelist"},
        {"open the path of a file", hvtest::Command::GetWorkspace,
         [&] {
             expand("0");
             select_rows(tab->view(), {"0:0"});
             tab->open_path_action();
         },
         "hvui::func::workspace"},
    };
    // Each case gets a new log capture and an empty request list, and only the next reply of its
    // command fails. The refusal must be logged once, under the expected target. No sync may
    // follow, and the one change window must still be the only one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hvtest::LogCapture log;
        server().clear_requests();
        server().fail_next_reply("refused: " + c.name, c.command);
        c.run();
        settle();
        std::vector<std::string> targets;
        for (const auto& record : log.records())
            if (record.message == "refused: " + c.name) targets.push_back(record.target);
        EXPECT_EQ(targets, std::vector<std::string>{c.logged_by});
        EXPECT_TRUE(server().requests_of(hvtest::Command::Sync).empty());
        EXPECT_EQ(visible_windows_titled("View Change").size(), 1u);
    }
}

// Open in the file manager shows a submitted file only where the workspace's
// mapping puts it. A name the path rules would read as another one, or a
// place through a folder of the workspace that leads out of it, is refused
// over the tab's window with the name, and the file manager is not started.
TEST_F(SubmitTabTest, OpenPathShowsAFileOnlyWhereTheMappingPutsIt) {
    // "out" inside the workspace root points at a temporary directory outside it. This gives the
    // cases a folder that leads out of the workspace.
    auto elsewhere = hvtest::TempDir::create("hvui-elsewhere").value();
    std::filesystem::create_directory_symlink(elsewhere.path(), root() / "out");
    const auto cases = hvtest::open_path_cases([this](const std::string& arc) { return local(arc); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arc);
        // Each file in a change of its own, the newest on top.
        const auto change = server().submit_file(c.arc, "x");
        refresh();
        ASSERT_EQ(labels().front(), std::to_string(change));
        expand("0");
        // Clearing the recorded shows and the log for each case keeps the comparison to this
        // case's open alone.
        desktop->shown.clear();
        hvtest::LogCapture log;
        const std::size_t before = modal.seen().size();
        select_rows(tab->view(), {"0:0"});
        tab->open_path_action();
        settle();
        EXPECT_EQ(desktop->shown, c.shown);
        if (c.refusal.empty()) {
            EXPECT_EQ(modal.seen().size(), before);
            continue;
        }
        EXPECT_EQ(modal.seen().size(), before + 1);
        // Stops this case when the modal count is wrong, so back() is not read from an older
        // modal.
        if (modal.seen().size() != before + 1) continue;
        EXPECT_EQ(modal.seen().back().title, "Open Path");
        EXPECT_EQ(modal.seen().back().text, c.refusal);
        EXPECT_TRUE(modal.seen().back().has_transient_parent);
        std::vector<std::string> targets;
        for (const auto& record : log.records())
            if (record.message == c.refusal) targets.push_back(record.target);
        EXPECT_EQ(targets, std::vector<std::string>{"hvui::ui::tabs::submit"});
    }
}

// The edit window opens at once, with no settle, and starts from the stored two-line description.
TEST_F(SubmitTabTest, EditChangeStartsFromTheRealDescriptionAndWritesOnlyAnEdit) {
    server().submit_file("//depot/a.txt", "one",
                         {.user = "alice", .host = "h", .workspace = "w", .desc = "first\nsecond"});
    refresh();
    select_rows(tab->view(), {"0"});
    tab->show_edit_change_dialog();
    auto windows = visible_windows_titled("Edit Change");
    ASSERT_EQ(windows.size(), 1u);
    Gtk::Window& shown = *windows[0];
    EXPECT_EQ(cell<Gtk::Label>(shown, 1, 0)->get_text(), "1");
    auto* text = cell<Gtk::TextView>(shown, 1, 1);
    EXPECT_EQ(text->get_buffer()->get_text(), "first\nsecond");

    // Ok without an edit writes nothing and closes.
    cell<Gtk::Button>(shown, 1, 2)->clicked();
    settle();
    EXPECT_TRUE(server().requests_of(hvtest::Command::UpdateDescription).empty());
    EXPECT_TRUE(visible_windows_titled("Edit Change").empty());

    tab->show_edit_change_dialog();
    Gtk::Window& again = *visible_windows_titled("Edit Change").at(0);
    cell<Gtk::TextView>(again, 1, 1)->get_buffer()->set_text("better\ntext");
    // When the server refuses the update, an "Edit Change Error" modal appears and the window
    // stays open with the edited text, so the user can try again.
    server().fail_next_reply("description refused", hvtest::Command::UpdateDescription);
    cell<Gtk::Button>(again, 1, 2)->clicked();
    settle();
    ASSERT_EQ(modal.seen().size(), 1u);
    EXPECT_EQ(modal.seen()[0].title, "Edit Change Error");
    EXPECT_EQ(modal.seen()[0].text, "description refused");
    ASSERT_EQ(visible_windows_titled("Edit Change").size(), 1u);
    EXPECT_EQ(cell<Gtk::TextView>(again, 1, 1)->get_buffer()->get_text(), "better\ntext");

    // No failure is queued this time. The same click sends the new text for change 1, closes the
    // window and asks the app to refresh the submit tab.
    cell<Gtk::Button>(again, 1, 2)->clicked();
    settle();
    const auto update = server().last_request(hvtest::Command::UpdateDescription);
    ASSERT_TRUE(update.has_value());
    EXPECT_EQ(update->json["desc"], "better\ntext");
    EXPECT_EQ(update->json["change_list"], hvtest::Json::array({1}));
    EXPECT_TRUE(visible_windows_titled("Edit Change").empty());
    ASSERT_FALSE(app_messages->empty());
    EXPECT_EQ(std::get<hvui::app::msg::RefreshTab>(app_messages->back()).name, "submit");
}

// A long list of changes goes in a slice at a time, with the view attached.
constexpr int k_many = 2000;

// The test waits for the fill to start, then for the first rows, and checks that only part of the
// list is in by then. It then waits up to a minute for the rest. Afterwards all 2000 rows must be
// present and descending, the view scrolled to its top, and each change row holding its
// placeholder and its count.
TEST_F(SubmitTabTest, ALongListGoesInOverSeveralTurnsSortedWhileTheViewShowsItsTop) {
    submit_changes("bob", k_many);
    refresh_for("bob");
    ASSERT_TRUE(pump_until([&] { return tab->filling(); }));
    ASSERT_TRUE(pump_until([&] { return rows() > 0; }));
    EXPECT_LT(rows(), static_cast<std::size_t>(k_many)); // the rest comes in later turns
    ASSERT_TRUE(pump_until([&] { return !tab->filling(); }, std::chrono::seconds(60)));
    settle();

    std::vector<std::int64_t> shown;
    for (const auto& row : tab->child_rows(std::nullopt))
        shown.push_back(row.change.value_or(-1));
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(k_many));
    EXPECT_TRUE(std::ranges::is_sorted(shown, std::greater<>())); // from high to low
    EXPECT_EQ(tab->view().get_vadjustment()->get_value(), 0.0);   // the top, where the highest stand
    EXPECT_EQ(tab->child_rows(Gtk::TreeModel::Path("0")).size(), 2u); // Loading... and the count
}

// Carol's refresh starts while bob's list is still going in. Waiting until no request workers are
// left means no late bob reply can still arrive. Then only carol's 30 changes may remain.
TEST_F(SubmitTabTest, ANewerListReplacesWhatIsLeftOfAnOlderOneAndIsNotMixedWithIt) {
    submit_changes("bob", k_many);
    submit_changes("carol", 30);
    refresh_for("bob");
    ASSERT_TRUE(pump_until([&] { return rows() > 0; }));
    ASSERT_TRUE(tab->filling());
    refresh_for("carol");
    ASSERT_TRUE(pump_until([&] { return !tab->filling() && hvui::request::running_workers() == 0; },
                           std::chrono::seconds(60)));
    settle();
    EXPECT_EQ(users(), std::vector<std::string>(30, "carol"));
}

// The third of five changes is expanded and selected. The 2000 newer changes are then inserted
// above it.
TEST_F(SubmitTabTest, ExpansionAndSelectionSurviveRowsGoingInAround) {
    submit_changes("bob", 5);
    refresh_for("bob");
    settle();
    const Gtk::TreeModel::Path third("2");
    const auto kept = tab->child_rows(std::nullopt)[2].label;
    tab->view().expand_row(third, false);
    settle();
    tab->view().get_selection()->select(tab->store()->get_iter(Gtk::TreeModel::Path("2")));

    submit_changes("bob", k_many); // all newer: they go in above the rows shown
    refresh_for("bob");
    // 2005 rows means the old five are still there beside the new ones.
    ASSERT_TRUE(pump_until([&] { return !tab->filling() && rows() == static_cast<std::size_t>(k_many + 5); },
                           std::chrono::seconds(60)));
    settle();
    // The same change is still the only selected row, it is still expanded, and the scroll
    // position did not move.
    const auto selected = tab->selected_rows();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected.front().label, kept);
    const auto path = tab->view().get_selection()->get_selected_rows().front();
    EXPECT_TRUE(tab->view().row_expanded(path));
    EXPECT_EQ(tab->view().get_vadjustment()->get_value(), 0.0); // the view still shows the top
}

// The window is destroyed while rows are still going in. The fill must then stop without touching
// the destroyed view.
TEST_F(SubmitTabTest, AWindowClosedWhileRowsGoInTouchesNothingThatIsGone) {
    submit_changes("bob", k_many);
    refresh_for("bob");
    ASSERT_TRUE(pump_until([&] { return rows() > 0; }));
    ASSERT_TRUE(tab->filling());
    window.reset(); // the page and its view are destroyed with the window
    settle();
    EXPECT_FALSE(tab->filling()); // the rest was dropped; a critical message would end the test program
}

} // namespace
