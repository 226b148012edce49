/*
 * Drives the pending tab against the test server, end to end. The tests cover refresh and filters,
 * lazy loading of files and bookshelf on expand, and refreshes that leave unchanged rows
 * untouched. They also cover failed queries, sorting, context menus, the delete, shelve, unshelve,
 * edit and new actions, and drops. Each test sets up pendings and files on the server, refreshes,
 * and checks rows as "kind:label" strings. Some tests hand the tab's answer handlers batches built
 * by hand, to reach cases the server would not produce, such as answers for a pending no row
 * shows.
 */
#include "hvui/tests/pending_tab_fixture.hpp"

namespace {

using namespace hvui::ui::tabs::pending;
using hvui::test::PendingTabTest;
using hvui::test::pump_pending;
using hvui::test::pump_until;
using K = PendingRowKind;
using Labels = std::vector<std::string>;

TEST_F(PendingTabTest, ARefreshListsTheOwnPendingsWithTheirMarkers) {
    const auto a = own_pending("first");
    const auto b = own_pending("second");
    // Another user's pending is not listed under the default filter: only a and b appear.
    server().add_pending("bob", "bob_ws", "not mine");
    refresh();
    EXPECT_EQ(top_labels(), (Labels{std::to_string(a), std::to_string(b)}));
    // Before it is expanded, a pending holds a Loading placeholder, a file count of zero and its
    // bookshelf.
    EXPECT_EQ(children(pending_iter(a)), (Labels{"2:Loading...", "5:Contains files: 0", "6:Book Shelf"}));
    const auto row = tab->read_row(pending_iter(a));
    EXPECT_EQ(row.description, "first");
    EXPECT_EQ(row.user, user());
    EXPECT_EQ(row.pending, a);
    EXPECT_TRUE(tab->refresh_button().is_sensitive());
    EXPECT_FALSE(tab->spinner().property_active());

    // The User filter enables the entry; filtered by "bob", the list holds just that user's one
    // pending.
    tab->filter_combo().set_active_id("User");
    EXPECT_TRUE(tab->filter_entry().is_sensitive());
    tab->filter_entry().set_text("bob");
    refresh();
    EXPECT_EQ(top_labels().size(), 1u);
    // Going back to Current disables the entry but keeps its text.
    tab->filter_combo().set_active_id("Current");
    EXPECT_FALSE(tab->filter_entry().is_sensitive());
    EXPECT_EQ(tab->filter_entry().get_text(), "bob");
}

TEST_F(PendingTabTest, ExpandingAPendingLoadsItsFilesAndShelf) {
    server().submit_file("//depot/a.txt", "a");
    server().submit_file("//depot/b.txt", "b");
    const auto a = own_pending();
    // b is opened before a, yet the file rows below come out sorted.
    server().open_file(a, "//depot/b.txt");
    server().open_file(a, "//depot/a.txt");
    server().shelve_file(a, "//depot/a.txt", "shelved");
    refresh();
    expand(a);
    EXPECT_EQ(children(pending_iter(a)),
              (Labels{"1://depot/a.txt", "1://depot/b.txt", "5:Contains files: 2", "6:Book Shelf"}));
    auto shelf = child_of_kind(pending_iter(a), K::Bookshelf);
    // The bookshelf has its own count row, of kind 7 rather than 5.
    EXPECT_EQ(children(shelf), (Labels{"3://depot/a.txt", "7:Contains files: 1"}));

    // A cut at one file: a More marker, the count of all.
    tab->max_display_entry().set_text("1");
    // With a maximum of 1, the second file gives way to a "4:..." marker while the count still
    // says 2.
    refresh();
    EXPECT_EQ(children(pending_iter(a)),
              (Labels{"1://depot/a.txt", "4:...", "5:Contains files: 2", "6:Book Shelf"}));
    tab->max_display_entry().set_text("200");
    refresh();
    EXPECT_EQ(children(pending_iter(a)),
              (Labels{"1://depot/a.txt", "1://depot/b.txt", "5:Contains files: 2", "6:Book Shelf"}));
}

TEST_F(PendingTabTest, ARefreshThatChangesNothingRewritesNoRow) {
    server().submit_file("//depot/a.txt", "a");
    const auto a = own_pending("d");
    server().open_file(a, "//depot/a.txt");
    server().shelve_file(a, "//depot/a.txt", "s");
    refresh();
    expand(a);
    int changes = 0;
    auto counted = tab->tree_store()->signal_row_changed().connect(
        [&](const Gtk::TreeModel::Path&, const Gtk::TreeModel::iterator&) { ++changes; });
    int removals = 0;
    auto removed =
        tab->tree_store()->signal_row_deleted().connect([&](const Gtk::TreeModel::Path&) { ++removals; });
    // A second refresh over an unchanged server must neither change nor delete a row, and the
    // pending stays expanded.
    refresh();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(removals, 0);
    EXPECT_TRUE(tab->tree_view().row_expanded(tab->tree_store()->get_path(pending_iter(a))));
    counted.disconnect();
    removed.disconnect();
}

TEST_F(PendingTabTest, FailedQueriesLeaveTheRowsAsTheyAre) {
    server().submit_file("//depot/a.txt", "a");
    const auto a = own_pending();
    server().open_file(a, "//depot/a.txt");
    refresh();
    expand(a);
    const Labels before = children(pending_iter(a));

    // Each fault fails one reply of one command, so the list, files and shelf queries of this
    // refresh all fail.
    server().fail_next_reply("list refused", hvtest::Command::QueryChanges);
    server().fail_next_reply("files refused", hvtest::Command::PendingFiles);
    server().fail_next_reply("shelf refused", hvtest::Command::ListShelved);
    refresh();
    EXPECT_EQ(top_labels(), Labels{std::to_string(a)});
    EXPECT_EQ(children(pending_iter(a)), before);

    // The status of the files cannot be had: the files and their count stay.
    server().open_file(a, "//depot/new.txt", "add");
    server().fail_next_reply("status refused", hvtest::Command::Status);
    refresh();
    EXPECT_EQ(children(pending_iter(a)), before);

    // A number that is no number: no list query, the files still load.
    server().clear_requests();
    // An empty offset makes refresh() fail with the parse error; the list query is skipped, but
    // the files of the shown pendings are still asked for.
    tab->offset_entry().set_text("");
    auto refreshed = tab->refresh();
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error().detail, "cannot parse integer from empty string");
    settle();
    EXPECT_FALSE(server().last_request(hvtest::Command::ListChangeIds));
    EXPECT_TRUE(server().last_request(hvtest::Command::PendingFiles));
    EXPECT_TRUE(tab->refresh_button().is_sensitive());
}

TEST_F(PendingTabTest, AnAnswerForAPendingNoLongerShownSkipsOnlyThatPending) {
    server().submit_file("//depot/a.txt", "a");
    const auto a = own_pending();
    refresh();
    hvlib::proto::StatusItem status;
    status.arc_file = "//depot/a.txt";
    status.version = 1;
    status.version_count = 1;
    // 999 is the number of no row, so only that entry is skipped and a's entry still fills a's
    // rows.
    PendingFileRows batch = {
        PendingFiles{
            .pending = 999, .count = 1, .more = false, .rows = std::vector{file_row_from_status(status)}},
        PendingFiles{
            .pending = a, .count = 1, .more = false, .rows = std::vector{file_row_from_status(status)}},
    };
    tab->on_pending_files_received(std::move(batch));
    EXPECT_EQ(children(pending_iter(a)), (Labels{"1://depot/a.txt", "5:Contains files: 1", "6:Book Shelf"}));
    // The version column reads "version|version_count", here "1|1".
    EXPECT_EQ(tab->read_row(child_of_kind(pending_iter(a), K::File)).version, "1|1");

    // The same for the bookshelf: group 998 is dropped and a's group fills its shelf.
    tab->on_shelved_files_received({ShelvedGroup{.pending = 998, .files = {"//x"}, .more = false, .total = 1},
                                    ShelvedGroup{.pending = a, .files = {"//y"}, .more = false, .total = 1}});
    EXPECT_EQ(children(child_of_kind(pending_iter(a), K::Bookshelf)),
              (Labels{"3://y", "7:Contains files: 1"}));
}

// Files answers for many pendings go in a pending at a time; a newer answer
// replaces what is left of an older one, and the files of each pending stand
// sorted whatever order the answer lists them in.
TEST_F(PendingTabTest, ANewerFilesAnswerReplacesWhatIsLeftOfAnOlderOne) {
    // 40 pendings, so one answer spans many pendings.
    std::vector<std::int64_t> numbers;
    for (int i = 0; i < 40; ++i)
        numbers.push_back(own_pending());
    refresh();
    const auto files_of = [](std::int64_t pending, const std::string& stem, int count) {
        PendingFiles files{.pending = pending,
                           .count = static_cast<std::uint64_t>(count),
                           .more = false,
                           .rows = std::vector<PendingRow>{}};
        // Rows are built from the highest index down, so they only come out in order if the tab
        // sorts them.
        for (int i = count; i-- > 0;) { // from the last: the rows are put in order
            hvlib::proto::StatusItem status;
            status.arc_file = "//depot/" + stem + std::to_string(i) + ".txt";
            status.version = 1;
            status.version_count = 1;
            files.rows->push_back(file_row_from_status(status));
        }
        return files;
    };
    PendingFileRows old_answer;
    PendingFileRows new_answer;
    for (const auto n : numbers) {
        old_answer.push_back(files_of(n, "old", 300));
        new_answer.push_back(files_of(n, "new", 3));
    }
    // 300 files for each of the 40 pendings, then a newer answer of 3 files each; after settling,
    // no row of the older answer may remain under any pending.
    tab->on_pending_files_received(std::move(old_answer));
    tab->on_pending_files_received(std::move(new_answer));
    settle();
    for (const auto n : numbers) {
        SCOPED_TRACE(n);
        EXPECT_EQ(children(pending_iter(n)),
                  (Labels{"1://depot/new0.txt", "1://depot/new1.txt", "1://depot/new2.txt",
                          "5:Contains files: 3", "6:Book Shelf"}));
    }
}

TEST_F(PendingTabTest, PendingsSortByNumberInTheChosenDirectionWithChildrenAlwaysAscending) {
    std::vector<std::int64_t> numbers;
    for (int i = 0; i < 3; ++i)
        numbers.push_back(own_pending());
    refresh();
    EXPECT_EQ(top_labels(),
              (Labels{std::to_string(numbers[0]), std::to_string(numbers[1]), std::to_string(numbers[2])}));
    // Turning on descending order re-sorts the rows in place, with no new request, so pumping is
    // enough.
    tab->sort_des().set_active(true);
    pump_pending();
    EXPECT_EQ(top_labels(),
              (Labels{std::to_string(numbers[2]), std::to_string(numbers[1]), std::to_string(numbers[0])}));
    // The children keep their own fixed order whatever the top-level direction.
    EXPECT_EQ(children(pending_iter(numbers[0])),
              (Labels{"2:Loading...", "5:Contains files: 0", "6:Book Shelf"}));
}

TEST_F(PendingTabTest, TheContextMenuOffersWhatTheRowsAllow) {
    server().submit_file("//depot/a.txt", "a");
    const auto a = own_pending();
    server().open_file(a, "//depot/a.txt");
    server().shelve_file(a, "//depot/a.txt", "s");
    refresh();
    expand(a);
    auto shelf = child_of_kind(pending_iter(a), K::Bookshelf);
    // The shelf is expanded so its shelved file row is shown and has a cell to press on.
    tab->tree_view().expand_row(tab->tree_store()->get_path(shelf), false);
    settle();

    // A right press on a pending is consumed and builds the full menu; "|" marks separators.
    EXPECT_TRUE(press_on(pending_iter(a), 3));
    EXPECT_EQ(menu_labels(), (Labels{"Submit", "|", "Revert", "Revert if unchanged", "|", "New Pending...",
                                     "Edit Pending...", "Delete pending", "View Pending...", "|", "Shelve"}));
    press_on(child_of_kind(pending_iter(a), K::File), 3);
    EXPECT_EQ(menu_labels().front(), "Submit");
    EXPECT_EQ(menu_labels().back(), "Shelve");
    // A file row gives 13 items, starting and ending like the pending's menu.
    EXPECT_EQ(menu_labels().size(), 13u);
    press_on(shelf, 3);
    EXPECT_EQ(menu_labels(), (Labels{"Get", "Unshelve"}));
    press_on(child_of_kind(shelf, K::ShelvedFile), 3);
    EXPECT_EQ(menu_labels(), (Labels{"Get", "Unshelve", "Show In Arc"}));
    press_on(child_of_kind(pending_iter(a), K::FileCount), 3);
    // A count row offers nothing, so no items are built.
    EXPECT_TRUE(menu_labels().empty());
}

TEST_F(PendingTabTest, DeletingAPendingReachesTheServerAndARefusalIsShownBeforeTheRefresh) {
    const auto a = own_pending();
    const auto b = own_pending();
    refresh();
    select({pending_iter(a)});
    press_on(pending_iter(a), 3);
    activate("Delete pending");
    EXPECT_FALSE(server().snapshot().pending(a));
    // A successful delete is followed by one refresh.
    EXPECT_EQ(refreshes(), 1);

    // The next delete is refused: the pending stays, the refusal text is shown once in a modal
    // with a parent, and a second refresh follows.
    server().fail_next_reply("not yours", hvtest::Command::DeletePending);
    select({pending_iter(b)});
    tab->delete_pending_action();
    settle();
    EXPECT_TRUE(server().snapshot().pending(b));
    ASSERT_EQ(modal.seen().size(), 1u);
    EXPECT_EQ(modal.seen()[0].text, "not yours");
    EXPECT_TRUE(modal.seen()[0].has_transient_parent);
    // Part of a refused operation may have happened: the views refresh.
    EXPECT_EQ(refreshes(), 2);
    // The refusal is logged under the function's logger only, not again by the tab.
    EXPECT_EQ(messages_of("hvui::func::change").back(), "not yours");
    EXPECT_TRUE(messages_of("hvui::ui::tabs::pending").empty()) << "logged once, by the request's wrapper";

    // Files alone are nothing to delete: no request.
    server().clear_requests();
    tab->tree_view().get_selection()->unselect_all();
    // Only a count row is selected, so there is no pending to delete.
    select({child_of_kind(pending_iter(b), K::FileCount)});
    tab->delete_pending_action();
    settle();
    EXPECT_FALSE(server().last_request(hvtest::Command::DeletePending));
}

TEST_F(PendingTabTest, ShelvingAMixedSelectionOpensOneDialogPerPending) {
    server().submit_file("//depot/a.txt", "a");
    server().submit_file("//depot/b.txt", "b");
    const auto a = own_pending();
    const auto b = own_pending();
    server().open_file(a, "//depot/a.txt");
    server().open_file(b, "//depot/b.txt");
    refresh();
    expand(a);
    expand(b);
    // One file of each of two pendings is selected.
    select({child_of_kind(pending_iter(a), K::File), child_of_kind(pending_iter(b), K::File)});
    tab->shelve_files_action();
    settle();
    auto dialogs = windows_titled("Shelve Files");
    ASSERT_EQ(dialogs.size(), 2u);
    // Each pending's number shows in exactly one of the two dialogs, so each dialog serves one
    // pending.
    EXPECT_NE(shows_entry(*dialogs[0], std::to_string(a)), shows_entry(*dialogs[1], std::to_string(a)));
    EXPECT_NE(shows_entry(*dialogs[0], std::to_string(b)), shows_entry(*dialogs[1], std::to_string(b)));
}

TEST_F(PendingTabTest, UnshelvingSelectedShelvedFilesActsUnderTheirOwnPending) {
    server().submit_file("//depot/a.txt", "a");
    const auto a = own_pending();
    server().shelve_file(a, "//depot/a.txt", "s");
    refresh();
    expand(a);
    auto shelf = child_of_kind(pending_iter(a), K::Bookshelf);
    select({child_of_kind(shelf, K::ShelvedFile)});
    tab->unshelve_files_action();
    settle();
    auto request = server().last_request(hvtest::Command::Unshelve);
    ASSERT_TRUE(request);
    // The request names the file's own pending and lists the shelved path.
    EXPECT_EQ(request->json["pending"], a);
    EXPECT_EQ(request->json["arc_list"], nlohmann::ordered_json::array({"//depot/a.txt"}));
    // One RefreshTab message follows the unshelve.
    EXPECT_EQ(tab_refreshes(), 1);

    // Nothing selected to unshelve: nothing is sent.
    server().clear_requests();
    // A bookshelf row alone holds no shelved file, so no request is sent.
    select({shelf});
    tab->unshelve_files_action();
    settle();
    EXPECT_FALSE(server().last_request(hvtest::Command::Unshelve));
}

TEST_F(PendingTabTest, TheEditWindowShowsTheDescriptionAndWritesOnlyAChange) {
    const auto a = own_pending("fix the bug");
    refresh();
    select({pending_iter(a)});
    tab->edit_pending_action();
    settle();
    auto windows = windows_titled("Edit Pending");
    ASSERT_EQ(windows.size(), 1u);
    auto* view = find_child<Gtk::TextView>(*windows.front());
    EXPECT_EQ(view->get_buffer()->get_text(), "fix the bug");
    EXPECT_TRUE(shows_label(*windows.front(), std::to_string(a)));

    // Untouched: no request.
    auto ok = [](Gtk::Window& window) { return button_labelled(window, "Ok"); };
    ok(*windows.front())->clicked();
    settle();
    EXPECT_FALSE(server().last_request(hvtest::Command::UpdateDescription));
    EXPECT_TRUE(windows_titled("Edit Pending").empty());

    tab->edit_pending_action();
    settle();
    windows = windows_titled("Edit Pending");
    ASSERT_EQ(windows.size(), 1u);
    // Changed text is written to the server and followed by one tab refresh.
    find_child<Gtk::TextView>(*windows.front())->get_buffer()->set_text("fixed for good");
    ok(*windows.front())->clicked();
    settle();
    EXPECT_EQ(server().snapshot().pending(a)->desc, "fixed for good");
    EXPECT_EQ(tab_refreshes(), 1);
}

TEST_F(PendingTabTest, ANewPendingIsCreatedWithTheText) {
    tab->new_pending_action();
    auto windows = windows_titled("New Pending");
    ASSERT_EQ(windows.size(), 1u);
    auto* view = find_child<Gtk::TextView>(*windows.front());
    // A new pending window starts with this default description.
    EXPECT_EQ(view->get_buffer()->get_text(), "New pending description");
    view->get_buffer()->set_text("a new change");
    button_labelled(*windows.front(), "Ok")->clicked();
    settle();
    EXPECT_TRUE(windows_titled("New Pending").empty());
    refresh();
    ASSERT_EQ(top_labels().size(), 1u);
    EXPECT_EQ(tab->read_top_level_rows().front().description, "a new change");
}

TEST_F(PendingTabTest, ADropMovesTheFilesIntoThePendingUnderThePointer) {
    server().submit_file("//depot/a.txt", "a");
    const auto a = own_pending();
    const auto b = own_pending();
    server().open_file(a, "//depot/a.txt");
    refresh();
    // Point on b's row, where the file is dropped.
    const auto [x, y] = drop_point(pending_iter(b));
    tab->drop_uris(hvui::ui::treeview::encode_drag_paths(std::vector<std::string>{"//depot/a.txt"}), x, y);
    settle();
    // a.txt is moved from a to b, and one tab refresh follows.
    EXPECT_EQ(server().opened_files(b).count("//depot/a.txt"), 1u);
    EXPECT_EQ(server().opened_files(a).count("//depot/a.txt"), 0u);
    EXPECT_EQ(tab_refreshes(), 1);

    // Entries of other applications that are no paths of ours move nothing.
    server().clear_requests();
    // A file URI and an encoded local path name no arc file, so nothing is moved and the refresh
    // count stays at 1.
    tab->drop_uris({"file:///etc/passwd",
                    hvui::ui::treeview::encode_drag_paths(std::vector<std::string>{"/etc/passwd"})[0]},
                   x, y);
    settle();
    EXPECT_FALSE(server().last_request(hvtest::Command::MoveToPending));
    EXPECT_EQ(tab_refreshes(), 1);

    // A drop on a bookshelf opens the shelve dialog for that pending.
    tab->tree_view().expand_row(tab->tree_store()->get_path(pending_iter(a)), false);
    settle();
    const auto [bx, by] = drop_point(child_of_kind(pending_iter(a), K::Bookshelf));
    tab->drop_uris(hvui::ui::treeview::encode_drag_paths(std::vector<std::string>{"//depot/a.txt"}), bx, by);
    settle();
    auto dialogs = windows_titled("Shelve Files");
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(shows_entry(*dialogs.front(), std::to_string(a)));
}

} // namespace
