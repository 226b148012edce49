/*
 * Tests the two file trees and their notebook against the test server, each built on FileTreeTest,
 * whose set-up submits three server files and writes three local ones. A test opens the panel, or
 * builds it by hand when it must watch the load itself. It then drives the trees through rows,
 * synthetic pointer and key events, operations and toggles, and pumps the main loop with
 * pump_until and settle before reading anything. Results are read from the rows' names, columns
 * and icons, the selection, messages on the app channel, dialogs recorded by the scripted modal
 * runner, log records and captured standard output. Scripted server faults (failed, delayed and
 * stalled replies) drive the error paths.
 */
#include "hvlib/src/base64.hpp"
#include "hvlib/src/path.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/global/status_icon.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/treeview/described_icon.hpp"
#include "hvui/src/ui/treeview/tree_notebook.hpp"
#include "hvui/tests/file_tree_fixture.hpp"
#include "hvui/tests/page_name_watch.hpp"
#include "hvui/tests/pump.hpp"
#include "hvui/tests/scripted_modal_runner.hpp"
#include "hvui/tests/shell_fakes.hpp"
#include "hvui/tests/short_reply_bound.hpp"
#include "testsupport/log_capture.hpp"
#include "testsupport/server_fixture.hpp"

#include <atk/atk.h>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>

namespace {

namespace fs = std::filesystem;
using namespace hvui::ui::treeview;
using hvui::test::FileTreeTest;
using hvui::test::pump_until;
using Iter = Gtk::TreeModel::iterator;

TEST_F(FileTreeTest, BothTreesLoadLazilyWithIconsAndRevisions) {
    open_panel();
    EXPECT_EQ(panel->page_names(), (std::vector<std::string>{"arc", "workspace"}));
    EXPECT_EQ(panel->current_page_name(), "arc");
    // The server's tree is current first; its root lists the depot folder and top.txt, both
    // submitted in set-up, with the folder first.
    EXPECT_EQ(names(arc(), "//"), (std::vector<std::string>{"depot", "top.txt"}));
    // A folder that was never opened holds a single placeholder row, so the view can show an
    // expander for it without having listed it.
    EXPECT_EQ(names(arc(), "//depot/"), std::vector<std::string>{"Loading..."});

    // Opening the folder starts its load. Waiting for two rows and then settling makes sure the
    // status answer was applied as well as the listing.
    expand(arc(), "//depot/");
    ASSERT_TRUE(pump_until([&] { return names(arc(), "//depot/").size() == 2; }) && settle());
    // Folders come before files, so sub precedes a.txt whatever the names.
    EXPECT_EQ(names(arc(), "//depot/"), (std::vector<std::string>{"sub", "a.txt"}));
    EXPECT_EQ(names(arc(), "//depot/sub/"), std::vector<std::string>{"Loading..."});

    const auto a = row_of(arc(), "//depot/a.txt");
    // The revision column packs two numbers around a bar. The second follows the server's
    // versions: it becomes 2 after a second submit in the refresh test below.
    EXPECT_EQ(a->get_value(arc().columns().revision), "0|1");
    const TreeItem item = arc().read_row(a);
    // client_file is an optional of an optional; here both levels hold a value, the local place
    // under the workspace root.
    EXPECT_EQ(item.status->client_file, std::make_optional(std::make_optional(root_text() + "depot/a.txt")));
    const auto icon = a->get_value(arc().columns().icon);
    ASSERT_TRUE(icon);
    // Comparing pixels with the icon made from the row's own item shows that the icon is derived
    // from the item read back.
    EXPECT_EQ(hvui::global::copy_pixbuf(icon), hvui::global::make_arc_status_icon(item));

    // The workspace tree lists local folders that hold files, and local files.
    EXPECT_EQ(names(ws(), root_text()), (std::vector<std::string>{"depot", "local-only.txt"}));
    // A file that exists only on disk has no server record: its change state cannot be told and it
    // has no version count.
    const auto local_only = ws().read_row(row_of(ws(), root_text() + "local-only.txt"));
    EXPECT_EQ(local_only.changed, Changed::Unknown);
    EXPECT_FALSE(local_only.status->version_count);
    expand(ws(), root_text() + "depot/");
    ASSERT_TRUE(pump_until([&] { return names(ws(), root_text() + "depot/").size() == 2; }) && settle());
    // On a workspace row the same field holds the server path, the reverse of the arc row above.
    const auto local_a = ws().read_row(row_of(ws(), root_text() + "depot/a.txt"));
    EXPECT_EQ(local_a.status->client_file,
              std::make_optional(std::make_optional(std::string("//depot/a.txt"))));
    EXPECT_EQ(local_a.status->version_count, 1);
}

// The disk copy's modification time, in milliseconds, is recorded as the have time, so the
// workspace copy matches what the server sent and a.txt reads as latest with no local change.
TEST_F(FileTreeTest, RowIconsSayWhatTheyShow) {
    // The copy on disk is the one the server sent.
    server().set_have(workspace(), "//depot/a.txt", 1,
                      hvlib::path::system_time_to_millis(fs::last_write_time(root() / "depot/a.txt")));
    open_panel();
    // Reads the text an icon carries about itself, so states are checked in words instead of
    // pixels.
    auto description = [](FileTree& tree, const std::string& path) {
        return icon_description(row_of(tree, path)->get_value(tree.columns().icon));
    };
    expand(arc(), "//depot/");
    ASSERT_TRUE(pump_until([&] { return names(arc(), "//depot/").size() == 2; }) && settle());
    EXPECT_EQ(description(arc(), "//depot/"), "Folder");
    EXPECT_EQ(description(arc(), "//depot/a.txt"), "Latest version");
    EXPECT_EQ(description(arc(), "//top.txt"), "") << "not in the workspace: no mark";
    EXPECT_EQ(description(ws(), root_text() + "local-only.txt"), "Not on the server");

    // The workspace held a copy that is gone: whether it changed cannot be
    // told, and the row says so instead of looking unchanged.
    server().set_have(workspace(), "//depot/sub/b.txt", 1, 1000);
    fs::remove(root() / "depot/sub/b.txt");
    expand(arc(), "//depot/sub/");
    ASSERT_TRUE(
        pump_until([&] { return names(arc(), "//depot/sub/") == std::vector<std::string>{"b.txt"}; }));
    const auto b = row_of(arc(), "//depot/sub/b.txt");
    EXPECT_EQ(arc().read_row(b).changed, Changed::Unknown);
    EXPECT_EQ(description(arc(), "//depot/sub/b.txt"), "Local change unknown, Latest version");
    // Both rows are at the latest version, so the unknown change alone must make the icons differ.
    EXPECT_NE(hvui::global::copy_pixbuf(b->get_value(arc().columns().icon)),
              hvui::global::copy_pixbuf(row_of(arc(), "//depot/a.txt")->get_value(arc().columns().icon)));
}

TEST_F(FileTreeTest, ARefreshKeepsExpansionAndSelectionAndAFailedFolderKeepsItsRows) {
    open_panel();
    expand(arc(), "//depot/");
    ASSERT_TRUE(pump_until([&] { return names(arc(), "//depot/").size() == 2; }) && settle());
    select(arc(), {"//depot/a.txt"});
    // A new file and a second version of a.txt, both visible only after a refresh.
    server().submit_file("//depot/c.txt", "gamma");
    server().submit_file("//depot/a.txt", "alpha 2");

    // The refresh reloads every open folder of the current tree; three rows in depot mean the new
    // listing arrived.
    panel->refresh_current_tree();
    ASSERT_TRUE(pump_until([&] { return names(arc(), "//depot/").size() == 3; }) && settle());
    ASSERT_TRUE(settle());
    EXPECT_EQ(names(arc(), "//depot/"), (std::vector<std::string>{"sub", "a.txt", "c.txt"}));
    // The rows were rewritten, yet the open folder stays open and the selection is put back by
    // path.
    EXPECT_TRUE(arc().view().row_expanded(arc().store()->get_path(row_of(arc(), "//depot/"))));
    EXPECT_EQ(arc().selected_paths(), std::vector<std::string>{"//depot/a.txt"});
    EXPECT_EQ(row_of(arc(), "//depot/a.txt")->get_value(arc().columns().revision), "0|2");
    // The expanded folder was written again without a second placeholder.
    EXPECT_EQ(names(arc(), "//depot/sub/"), std::vector<std::string>{"Loading..."});

    // Only the next status request fails. Because c.txt is deleted, a successful reload would drop
    // its row, so finding the row still there shows that the failed folder kept its old rows.
    server().fail_next_reply("status is down", hvtest::Command::Status);
    server().delete_arc_file("//depot/c.txt");
    panel->refresh_current_tree();
    // The user is told once, over the window, with the server's text.
    ASSERT_TRUE(pump_until([&] { return !modal.seen().empty(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(names(arc(), "//depot/"), (std::vector<std::string>{"sub", "a.txt", "c.txt"}));
    // Exactly one dialog for the whole failed refresh, parented to the window and carrying the
    // server's text unchanged.
    ASSERT_EQ(modal.seen().size(), 1u);
    EXPECT_EQ(modal.seen()[0].text, "status is down");
    EXPECT_TRUE(modal.seen()[0].has_transient_parent);

    // The fault was used up, so this refresh succeeds and c.txt disappears.
    panel->refresh_current_tree();
    ASSERT_TRUE(pump_until([&] { return names(arc(), "//depot/").size() == 2; }) && settle());
}

// A refresh whose workspace cannot be read keeps the rows; the refusal is in
// the log once, as the lookup's wrapper wrote it.
TEST_F(FileTreeTest, ARefreshWithoutItsWorkspaceIsLoggedOnce) {
    open_panel();
    expand(arc(), "//depot/");
    ASSERT_TRUE(pump_until([&] { return names(arc(), "//depot/").size() == 2; }) && settle());
    // Capturing starts only now, so records from opening the panel are not counted.
    hvtest::LogCapture log;
    server().fail_next_reply("workspace is gone", hvtest::Command::GetWorkspace);
    panel->refresh_current_tree();
    // The scripted fault is gone once the workspace lookup has consumed it; settling then lets the
    // refresh end.
    ASSERT_TRUE(pump_until([&] { return server().pending_fault_count() == 0; }) && settle());
    EXPECT_EQ(names(arc(), "//depot/"), (std::vector<std::string>{"sub", "a.txt"}));
    std::vector<std::string> targets;
    for (const auto& record : log.records())
        if (record.message == "workspace is gone") targets.push_back(record.target);
    // The message must appear exactly once, and only under this target.
    EXPECT_EQ(targets, std::vector<std::string>{"hvui::func::workspace"});
}

TEST_F(FileTreeTest, AnOlderAnswerNeverReplacesANewerOne) {
    open_panel();
    // One root listing holds a new folder and the other holds nothing. They are applied in that
    // order, but with generations 1000 and 999, so the empty one is older and must be dropped;
    // otherwise the root would be cleared.
    TreeScanBatch newer{{FolderScan{"//", true, {arc::item_from_arc_path("//new/", {})}}}};
    TreeScanBatch older{{FolderScan{"//", true, {}}}};
    arc().apply(newer, 1000);
    arc().apply(older, 999);
    ASSERT_TRUE(settle());
    EXPECT_EQ(names(arc(), "//"), std::vector<std::string>{"new"});
}

TEST_F(FileTreeTest, SortingKeepsFoldersFirstInBothDirections) {
    // A folder and a file whose names sort before the seeded ones, to show that folders come first
    // even against their names.
    write_local("//b-dir/x.txt", "x");
    write_local("//a.txt", "a");
    open_panel();
    panel->switch_to_page("workspace");
    ASSERT_TRUE(settle());
    EXPECT_EQ(names(ws(), root_text()),
              (std::vector<std::string>{"b-dir", "depot", "a.txt", "local-only.txt"}));
    // Descending reverses each group on its own, so folders still stay above files.
    panel->sort_toggle().set_active(true);
    ASSERT_TRUE(settle());
    EXPECT_EQ(names(ws(), root_text()),
              (std::vector<std::string>{"depot", "b-dir", "local-only.txt", "a.txt"}));
    panel->sort_toggle().set_active(false);
    ASSERT_TRUE(settle());
    EXPECT_EQ(names(ws(), root_text()),
              (std::vector<std::string>{"b-dir", "depot", "a.txt", "local-only.txt"}));
}

TEST_F(FileTreeTest, ShowingAPathOpensItsFoldersAndSelectsIt) {
    open_panel();
    // The #3 suffix is stripped: the selected row is the bare path, and every folder above it was
    // opened.
    panel->show_in_arc("//depot/sub/b.txt#3");
    ASSERT_TRUE(
        pump_until([&] { return arc().selected_paths() == std::vector<std::string>{"//depot/sub/b.txt"}; }));
    EXPECT_TRUE(arc().view().row_expanded(arc().store()->get_path(row_of(arc(), "//depot/sub/"))));

    panel->show_in_workspace(root_text() + "depot/sub/b.txt");
    // Showing a workspace path switches pages at once, before its folders load.
    EXPECT_EQ(panel->current_page_name(), "workspace");
    ASSERT_TRUE(pump_until(
        [&] { return ws().selected_paths() == std::vector<std::string>{root_text() + "depot/sub/b.txt"}; }));

    // Outside the root, or merely holding its text: nothing changes.
    panel->show_in_workspace("/elsewhere" + root_text() + "depot/a.txt");
    ASSERT_TRUE(settle());
    EXPECT_EQ(ws().selected_paths(), std::vector<std::string>{root_text() + "depot/sub/b.txt"});
}

// Show in folder and show in workspace on an arc row use the place the
// workspace's mapping gives the row's server path; a file's local path as the
// server sent it is used only when it is that place. A refused row is named
// in an error over the tree's window, and nothing is opened.
TEST_F(FileTreeTest, ArcRowsAreShownOnlyWhereTheMappingPutsThem) {
    // A server file whose name ends in a blank, so depot lists three rows and the mapping has one
    // name to refuse.
    server().submit_file("//depot/a.txt ", "blank");
    open_panel();
    expand(arc(), "//depot/");
    ASSERT_TRUE(pump_until([&] { return names(arc(), "//depot/").size() == 3; }) && settle());
    // Pairs each operation with the title its refusal dialog carries.
    struct Op {
        TreeOp op;
        std::string title;
    };
    const Op ops[] = {{TreeOp::ShowInFolder, "Show In Folder"},
                      {TreeOp::ShowInOtherTree, "Show In Workspace"}};
    struct Case {
        std::string row;
        std::string shown; // empty: refused
        std::string refusal;
    };
    // What the operation opened: the file manager, or the workspace tree.
    auto opened = [&](TreeOp op) {
        // Messages on the app channel come through the main loop, so pending work runs before
        // either record is read.
        hvui::test::pump_pending();
        if (op == TreeOp::ShowInFolder) return desktop->shown;
        std::vector<std::string> shown;
        for (const auto& message : messages)
            if (const auto* show = std::get_if<hvui::app::msg::ShowInWorkspace>(&message))
                shown.push_back(show->path);
        return shown;
    };
    // Runs every case under both operations. The records are cleared before each run and the
    // dialogs are counted, so a refusal must add exactly one.
    auto run_cases = [&](const std::vector<Case>& cases) {
        for (const auto& [op, title] : ops) {
            for (const auto& c : cases) {
                SCOPED_TRACE(title + ": " + c.row);
                desktop->shown.clear();
                messages.clear();
                const std::size_t before = modal.seen().size();
                select(arc(), {c.row});
                arc().run(op);
                if (!c.shown.empty()) {
                    EXPECT_EQ(opened(op), std::vector<std::string>{c.shown});
                    EXPECT_EQ(modal.seen().size(), before);
                    continue;
                }
                EXPECT_TRUE(opened(op).empty());
                EXPECT_EQ(modal.seen().size(), before + 1);
                // Without the one new dialog there is nothing of this case to read, so the checks
                // of its title and text are skipped.
                if (modal.seen().size() != before + 1) continue;
                EXPECT_EQ(modal.seen().back().title, title);
                EXPECT_EQ(modal.seen().back().text, c.refusal);
                EXPECT_TRUE(modal.seen().back().has_transient_parent);
            }
        }
    };
    // A file opens at its local place and a folder at the root plus its path, ending in a slash.
    // The blank name is refused with the server path and the reason.
    run_cases({
        {"//depot/a.txt", local("//depot/a.txt").string(), ""},
        {"//depot/sub/", root_text() + "depot/sub/", ""},
        {"//depot/a.txt ", "", "//depot/a.txt  -- invalid file name"},
    });

    // The server now claims other places for the files; the workspace the
    // tree maps with still puts them where they were.
    server().add_workspace(workspace(), user(), root().string(), "//  -->  ./moved/");
    // Reloading depot makes the rows carry the server's new claimed place, which is checked just
    // below.
    arc().load_folders({"//depot/"});
    ASSERT_TRUE(settle());
    const std::string claimed = root_text() + "moved/depot/a.txt";
    ASSERT_EQ(arc().read_row(row_of(arc(), "//depot/a.txt")).status->client_file,
              std::make_optional(std::make_optional(claimed)));
    // The claimed place is not where the tree's workspace maps a.txt, so it is refused as outside
    // the workspace; the folder is still mapped through the tree's own mapping.
    run_cases({
        {"//depot/a.txt", "", claimed + " -- outside workspace"},
        {"//depot/sub/", root_text() + "depot/sub/", ""},
    });
}

TEST_F(FileTreeTest, ClicksWriteThePathAndAskForHistory) {
    open_panel();
    expand(arc(), "//depot/");
    ASSERT_TRUE(pump_until([&] { return names(arc(), "//depot/").size() == 2; }) && settle());
    // A left press writes the path into the path entry at once. The history message comes later
    // over the channel, so the test waits for it.
    press(arc(), "//depot/a.txt", 1);
    EXPECT_EQ(path_entry->get_text(), "//depot/a.txt");
    ASSERT_TRUE(pump_until([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back(), hvui::app::AppMsg(hvui::app::msg::RefreshTab{"history"}));
    // A folder writes its path too, ending in a slash.
    press(arc(), "//depot/", 1);
    EXPECT_EQ(path_entry->get_text(), "//depot/");
}

TEST_F(FileTreeTest, DragsCarryTheSelectedPathsInBase64) {
    open_panel();
    expand(arc(), "//depot/");
    ASSERT_TRUE(pump_until([&] { return names(arc(), "//depot/").size() == 2; }) && settle());
    // The paths are selected in an order unlike the view's.
    select(arc(), {"//depot/", "//depot/a.txt", "//depot/sub/"});
    // The toolkit's selection data, as a drop target would ask for it.
    struct SelectionDataLayout {
        GdkAtom selection, target, type;
        gint format;
        guchar* data;
        gint length;
        GdkDisplay* display;
    } layout{GDK_NONE,
             gdk_atom_intern_static_string("text/uri-list"),
             GDK_NONE,
             0,
             nullptr,
             -1,
             gdk_display_get_default()};
    auto* data = reinterpret_cast<GtkSelectionData*>(&layout);
    // Emitted directly, with no drag context, as a drop target's request for the data would reach
    // the handler.
    g_signal_emit_by_name(arc().view().gobj(), "drag-data-get", nullptr, data, 0u, 0u);
    gchar** uris = gtk_selection_data_get_uris(data);
    ASSERT_NE(uris, nullptr);
    std::vector<std::string> got;
    for (gchar** at = uris; *at != nullptr; ++at)
        got.emplace_back(*at);
    g_strfreev(uris);
    // The buffer the handler filled is freed here by the test.
    g_free(layout.data);
    // URIs come in view order, sub before a.txt, not in selection order, and each path is
    // base64-encoded.
    EXPECT_EQ(got, (std::vector<std::string>{hvlib::base64::encode("//depot/"),
                                             hvlib::base64::encode("//depot/sub/"),
                                             hvlib::base64::encode("//depot/a.txt")}));
}

TEST_F(FileTreeTest, AContextMenuLockReachesTheServerAndRefreshes) {
    // Opening a.txt in a pending lets the server grant the lock.
    const auto pending = server().add_pending(user(), workspace());
    server().open_file(pending, "//depot/a.txt");
    open_panel();
    expand(arc(), "//depot/");
    ASSERT_TRUE(pump_until([&] { return names(arc(), "//depot/").size() == 2; }) && settle());
    // A right click selects the row under it and builds the context menu.
    press(arc(), "//depot/a.txt", 3);
    ASSERT_NE(arc().context_menu(), nullptr);
    EXPECT_EQ(arc().selected_paths(), std::vector<std::string>{"//depot/a.txt"});

    std::vector<std::string> labels;
    Gtk::MenuItem* lock = nullptr;
    for (auto* child : arc().context_menu()->get_children()) {
        auto* item = dynamic_cast<Gtk::MenuItem*>(child);
        // Separators and unlabelled items are skipped, so only the menu's words are compared.
        if (item == nullptr || item->get_label().empty()) continue;
        labels.push_back(item->get_label());
        if (item->get_label() == "Lock") lock = item;
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{"Submit...", "Sync Latest", "Sync...", "Add...", "Edit...",
                                        "Delete...", "Lock", "Unlock", "Revert", "Copy Path",
                                        "Show In Workspace", "Show In Folder", "Remove Local Files"}));
    ASSERT_NE(lock, nullptr);
    // The menu is closed first, so the activation runs with no popup open.
    arc().context_menu()->popdown();
    messages.clear();
    lock->activate();
    ASSERT_TRUE(pump_until([&] { return !messages.empty(); }));
    // After the server answers, the tree asks the whole window to refresh.
    EXPECT_EQ(messages.back(), hvui::app::AppMsg(hvui::app::msg::Refresh{}));
    EXPECT_TRUE(server().lock_of("//depot/a.txt").has_value());
}

TEST_F(FileTreeTest, OperationsOpenTheirWindowsWithTheSelectionAndSendNothingForNone) {
    std::vector<std::string> opened;
    TreeDialogs dialogs;
    // Recording callbacks replace the operation windows: each call writes the operation number and
    // path count, or the title and first spec.
    dialogs.open_op_dialog = [&opened](const hvui::LoginInfo&, TreeKind, PendingOp op,
                                       std::vector<std::string> paths, hvui::app::AppSender) {
        opened.push_back("op " + std::to_string(static_cast<int>(op)) + " " + std::to_string(paths.size()));
    };
    dialogs.sync_with_progress = [&opened](const hvui::LoginInfo&, std::string title,
                                           std::vector<std::string> specs, hvui::app::AppSender) {
        opened.push_back(title + ": " + specs.front());
    };
    open_panel(std::move(dialogs));
    panel->switch_to_page("workspace");
    ASSERT_TRUE(settle());
    // With nothing selected, none of these reaches a window.
    ws().view().get_selection()->unselect_all();
    panel->sync_latest_selected();
    ws().run(TreeOp::RemoveLocalFiles);
    ws().run(TreeOp::Revert);
    EXPECT_TRUE(opened.empty());
    // Lock and unlock of nothing (a right click on a "Loading..." row) ask
    // nothing, say nothing and refresh nothing.
    const auto shown_before = modal.seen().size();
    messages.clear();
    for (const auto op : {TreeOp::Lock, TreeOp::Unlock}) {
        for (FileTree* tree : {&ws(), &arc()}) {
            tree->view().get_selection()->unselect_all();
            tree->run(op);
        }
    }
    ASSERT_TRUE(settle());
    EXPECT_EQ(modal.seen().size(), shown_before);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(server().requests_of(hvtest::Command::Lock).empty());
    EXPECT_TRUE(server().requests_of(hvtest::Command::Unlock).empty());

    // With local-only.txt selected, add opens the operation window with one path. Sync latest and
    // remove local files both reach the progress sync under their titles, the remove with a #0
    // suffix on the path, and show in folder goes to the desktop.
    select(ws(), {root_text() + "local-only.txt"});
    panel->add_selected();
    panel->sync_latest_selected();
    ws().run(TreeOp::RemoveLocalFiles);
    panel->open_selected_in_folder();
    EXPECT_EQ(opened, (std::vector<std::string>{"op 0 1", "Sync Files: " + root_text() + "local-only.txt",
                                                "Remove Local Files: " + root_text() + "local-only.txt#0"}));
    EXPECT_EQ(desktop->shown, std::vector<std::string>{root_text() + "local-only.txt"});
    EXPECT_FALSE(ws().can_run(TreeOp::Submit)); // no submit window given: the item stays off
}

TEST_F(FileTreeTest, SyncLatestFetchesTheSelectionUnderAProgressWindowAndRefreshes) {
    // With top.txt gone from disk, sync latest must fetch it back.
    fs::remove(local("//top.txt"));
    // The program's own dialogs, so the progress window really syncs.
    open_panel(program_tree_dialogs());
    select(arc(), {"//top.txt"});
    messages.clear();
    panel->sync_latest_selected();
    ASSERT_TRUE(pump_until([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back(), hvui::app::AppMsg(hvui::app::msg::Refresh{}));
    // The server's content is back on disk and no error was shown.
    EXPECT_EQ(read_local("//top.txt"), "top");
    EXPECT_TRUE(modal.seen().empty()) << modal.seen().front().text;
    // With real windows given, each of these operations is enabled.
    for (auto op : {TreeOp::Submit, TreeOp::SyncDialog, TreeOp::Add, TreeOp::Edit, TreeOp::Delete})
        EXPECT_TRUE(arc().can_run(op));
}

// What a screen reader does while the main window closes: it asks every page
// that changes for its name. A page that asks the notebook for a label it no
// longer has is a critical error, which ends the test program; a page switch
// on the way out reaches no tree.
TEST_F(FileTreeTest, ThePanelGoesQuietlyWhileAssistiveTechnologyWatches) {
    open_panel();
    // Showing the workspace page starts its refresh.
    panel->switch_to_page("workspace");
    // Asks for the notebook pages' names whenever they change, as a screen reader would.
    const hvui::test::PageNameWatch watch(panel->notebook());
    ASSERT_EQ(watch.pages(), 2u);
    // The switch's refresh runs its requests one after another: all of them end first.
    ASSERT_TRUE(settle());
    // The request count before teardown; any request after it would come from a tree refreshed
    // while closing.
    const auto asked = server().requests().size();

    // The panel goes before its window, in the same order as the fixture's TearDown.
    panel.reset();
    window.reset();
    ASSERT_TRUE(settle());
    EXPECT_EQ(server().requests().size(), asked) << "no tree was refreshed on the way out";
}

// The panel says that it loads while the workspace record is on its way;
// without the record it has no pages and says why, and the next refresh
// tries again.
TEST_F(FileTreeTest, ThePanelSaysItLoadsAndWithoutItsWorkspaceWhyAndTriesAgain) {
    // Holding back the workspace answer keeps the panel in its loading state long enough to be
    // seen.
    server().delay_next_reply(std::chrono::milliseconds(400), hvtest::Command::GetWorkspace);
    auto [sender, receiver] = hvui::channel::make_channel<hvui::app::AppMsg>();
    // Built by hand instead of with open_panel, which would wait for the pages to appear.
    panel = TreeNotebook::build(
        hvui::ui::treeview::TreePanelContext{hvui::LoginInfo{address(), user(), workspace(), uid()},
                                             path_entry, status_label, sender, desktop},
        {});
    window = std::make_unique<Gtk::Window>();
    window->add(panel->root());
    window->show_all();
    // The first spinner under the panel, the one the loading state shows.
    auto* spinner = find_widget<Gtk::Spinner>(panel->root(), [](Gtk::Spinner&) { return true; });
    ASSERT_NE(spinner, nullptr);
    const auto says = [&](const std::string& text) {
        return find_widget<Gtk::Label>(panel->root(), [&](Gtk::Label& label) {
                   return label.get_text() == text && label.is_visible() && label.get_mapped();
               }) != nullptr;
    };
    EXPECT_TRUE(says("Loading..."));
    EXPECT_TRUE(spinner->property_active() && spinner->get_mapped());
    ASSERT_TRUE(pump_until([&] { return panel->notebook().get_n_pages() == 2; }));
    // Once the pages are in, the loading label and spinner are no longer mapped.
    EXPECT_FALSE(says("Loading..."));
    EXPECT_FALSE(spinner->get_mapped());
    ASSERT_TRUE(settle());
    EXPECT_EQ(server().requests_of(hvtest::Command::GetWorkspace).size(), 1u)
        << "the first page shown refreshes nothing: its tree has just loaded";

    // A second panel, now with the workspace lookup failing.
    panel.reset();
    window.reset();
    server().fail_next_reply("workspace is gone", hvtest::Command::GetWorkspace);
    panel = TreeNotebook::build(
        hvui::ui::treeview::TreePanelContext{hvui::LoginInfo{address(), user(), workspace(), uid()},
                                             path_entry, status_label, sender, desktop},
        {});
    window = std::make_unique<Gtk::Window>();
    window->add(panel->root());
    window->show_all();
    ASSERT_TRUE(settle());
    EXPECT_EQ(panel->notebook().get_n_pages(), 0);
    EXPECT_TRUE(says("workspace is gone"));
    // The spinner pointer is reused to look for any spinner still turning; none may be found.
    EXPECT_FALSE(spinner = find_widget<Gtk::Spinner>(
                     panel->root(), [](Gtk::Spinner& s) { return s.property_active().get_value(); }));
    // Without pages there is no selection, and show_in_arc has no tree to go to, so no page
    // becomes current.
    EXPECT_TRUE(panel->selected_paths().empty());
    panel->show_in_arc("//depot/a.txt");
    EXPECT_FALSE(panel->current_page_name());

    // The refresh asks for the workspace again; this time it answers and the pages come.
    panel->refresh_current_tree();
    ASSERT_TRUE(pump_until([&] { return panel->notebook().get_n_pages() == 2; }));
    EXPECT_FALSE(says("workspace is gone"));
}

// A revert, lock or unlock that the server refuses ends like every short
// operation: the server's text in an error dialog over the window, then a
// refresh. A lock of a file that is not opened, or an unlock of one that is
// not locked, did none of what was asked: the server's warnings are the text.
TEST_F(FileTreeTest, RefusedRevertLockAndUnlockShowTheServersTextAndRefresh) {
    open_panel();
    expand(arc(), "//depot/");
    ASSERT_TRUE(pump_until([&] { return names(arc(), "//depot/").size() == 2; }) && settle());
    // Each case gives the operation, the scripted refusal, and the dialog text and title expected.
    const struct {
        TreeOp op;
        std::string refusal; // scripted; empty: the server's own answer
        std::string shown;
        std::string title;
    } cases[] = {
        {TreeOp::Revert, "no permission to revert", "no permission to revert", "Revert Files..."},
        {TreeOp::Lock, "", "//depot/a.txt -- not opened in a pending, can't lock", "Lock"},
        {TreeOp::Unlock, "", "//depot/a.txt -- not locked", "Unlock"},
        {TreeOp::Lock, "locks are off", "locks are off", "Lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // The command that fails must be the one the operation sends.
        const auto code = c.op == TreeOp::Revert ? hvtest::Command::Revert
                          : c.op == TreeOp::Lock ? hvtest::Command::Lock
                                                 : hvtest::Command::Unlock;
        if (!c.refusal.empty()) server().fail_next_reply(c.refusal, code);
        select(arc(), {"//depot/a.txt"});
        const auto seen = modal.seen().size();
        // The user reads the dialog a while: the main loop runs under its grab.
        modal.answer_with([](Gtk::Dialog&) {
            hvui::test::pump_pending();
            return static_cast<int>(Gtk::RESPONSE_OK);
        });
        messages.clear();
        arc().run(c.op);
        ASSERT_TRUE(pump_until([&] { return !messages.empty(); }));
        // Refused or not, the operation ends with a refresh.
        EXPECT_EQ(messages.back(), hvui::app::AppMsg(hvui::app::msg::Refresh{}));
        ASSERT_EQ(modal.seen().size(), seen + 1);
        EXPECT_EQ(modal.seen().back().text, c.shown);
        EXPECT_EQ(modal.seen().back().title, c.title);
        EXPECT_TRUE(modal.seen().back().has_transient_parent);
        EXPECT_FALSE(window_titled("Revert Files...")) << "the wait window closed";
    }
    // None of the four attempts left a lock on a.txt.
    EXPECT_FALSE(server().lock_of("//depot/a.txt"));

    // A lock that did lock is a success: no dialog, and the lock is there.
    const auto pending = server().add_pending(user(), workspace());
    server().open_file(pending, "//depot/a.txt");
    // A folder is selected too; the lock still succeeds for the file and shows nothing.
    select(arc(), {"//depot/a.txt", "//depot/sub/"});
    const auto seen = modal.seen().size();
    messages.clear();
    arc().run(TreeOp::Lock);
    ASSERT_TRUE(pump_until([&] { return !messages.empty(); }));
    EXPECT_EQ(modal.seen().size(), seen);
    EXPECT_TRUE(server().lock_of("//depot/a.txt"));
}

// A server that falls silent while a folder opens: once the bound has passed
// the user is told, the rows stay, the folder closes and opens again later.
TEST_F(FileTreeTest, ASilentServerWhileAFolderOpensEndsInAnErrorAndTheFolderOpensAgain) {
    open_panel();
    ASSERT_TRUE(settle());
    // Shortened once the panel has loaded, so that no answer it waited for
    // could be late on a busy machine.
    const hvui::test::ShortReplyBound bound("300");
    // First the listing request stalls, then the status request; each must end the same way.
    for (const auto code : {hvtest::Command::List, hvtest::Command::Status}) {
        SCOPED_TRACE(static_cast<int>(code));
        // Only the next reply of this command is held back.
        server().stall_next_reply(code);
        const auto seen = modal.seen().size();
        expand(arc(), "//depot/");
        ASSERT_TRUE(pump_until([&] { return modal.seen().size() > seen; }));
        ASSERT_TRUE(settle());
        ASSERT_EQ(modal.seen().size(), seen + 1) << "told once";
        EXPECT_EQ(modal.seen().back().text, "timed out waiting for the server");
        // The top rows stay; the folder gets its placeholder back and closes, so it can be opened
        // again.
        EXPECT_EQ(names(arc(), "//"), (std::vector<std::string>{"depot", "top.txt"}));
        EXPECT_EQ(names(arc(), "//depot/"), std::vector<std::string>{"Loading..."});
        EXPECT_FALSE(arc().view().row_expanded(arc().store()->get_path(row_of(arc(), "//depot/"))));
    }
    // With the stalls used up, a plain expand loads the folder.
    expand(arc(), "//depot/");
    ASSERT_TRUE(pump_until([&] { return names(arc(), "//depot/").size() == 2; }) && settle());
    EXPECT_EQ(names(arc(), "//depot/"), (std::vector<std::string>{"sub", "a.txt"}));

    // The workspace tree's status query is bounded too; its rows stay.
    panel->switch_to_page("workspace");
    ASSERT_TRUE(settle());
    const auto before = names(ws(), root_text());
    const auto seen = modal.seen().size();
    // The workspace refresh's status request stalls; the dialog comes and the listed rows remain.
    server().stall_next_reply(hvtest::Command::Status);
    panel->refresh_current_tree();
    ASSERT_TRUE(pump_until([&] { return modal.seen().size() > seen; }));
    EXPECT_EQ(modal.seen().back().text, "timed out waiting for the server");
    EXPECT_EQ(names(ws(), root_text()), before);
}

// Each tree opens its own version of the sync and operation windows: the
// workspace tree's logs a refused version under its own target and prints
// what it adds.
TEST_F(FileTreeTest, EachTreeOpensItsOwnVersionOfTheDialogs) {
    open_panel(program_tree_dialogs());
    // The page, the row to select (empty means the workspace's local-only file, whose path is
    // known only from the root) and the log target of the refusal.
    const struct {
        const char* page;
        std::string path;
        std::string target;
    } cases[] = {
        {"arc", "//top.txt", "hvui::ui::dialog::sync"},
        {"workspace", "", "hvui::ui::treeview::workspace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        panel->switch_to_page(c.page);
        ASSERT_TRUE(settle());
        FileTree& tree = *panel->tree(c.page);
        select(tree, {c.path.empty() ? root_text() + "local-only.txt" : c.path});
        tree.run(TreeOp::SyncDialog);
        auto* dialog = window_titled("Sync Files...");
        ASSERT_NE(dialog, nullptr);
        // The version entry starts at max; 12a is no version, so Sync must log a refusal.
        auto* version = find_widget<Gtk::Entry>(*dialog, [](Gtk::Entry& e) { return e.get_text() == "max"; });
        auto* sync =
            find_widget<Gtk::Button>(*dialog, [](Gtk::Button& b) { return b.get_label() == "Sync"; });
        ASSERT_TRUE(version && sync);
        version->set_text("12a");
        // Capturing starts just before the click, so only the Sync's records are read.
        hvtest::LogCapture log;
        sync->clicked();
        const auto records = log.records();
        ASSERT_TRUE(std::ranges::any_of(records, [&](const hvtest::LogRecord& r) {
            return r.target == c.target && r.message.starts_with("invalid value 12a");
        }));
        // Closed so that the next case finds its own dialog by title.
        dialog->close();
    }

    // Add works on the workspace's local-only file, which the server does not know yet.
    select(ws(), {root_text() + "local-only.txt"});
    ws().run(TreeOp::Add);
    auto* dialog = window_titled("Add files...");
    ASSERT_NE(dialog, nullptr);
    auto* ok = find_widget<Gtk::Button>(*dialog, [](Gtk::Button& b) { return b.get_label() == "Ok"; });
    ASSERT_NE(ok, nullptr);
    // The Ok button is enabled only after a while, so the test waits for it.
    ASSERT_TRUE(pump_until([&] { return ok->is_sensitive(); }));
    // Standard output is captured over the click and the request it starts.
    testing::internal::CaptureStdout();
    ok->clicked();
    // The line comes before the request reaches the server.
    EXPECT_TRUE(pump_until([&] { return !server().requests_of(hvtest::Command::Add).empty(); }));
    settle();
    const std::string printed = testing::internal::GetCapturedStdout();
    // The debug line lists the added path in brackets and quotes.
    EXPECT_NE(printed.find("debug ------- add path ------ [\"" + root_text() + "local-only.txt\"]"),
              std::string::npos)
        << printed;
    // Closed if the add left it open, so no window outlives the test.
    if (auto* still = window_titled("Add files...")) still->close();
}

// What the trees print on standard output, for a person following them.
TEST_F(FileTreeTest, TheTreesPrintTheirDebugLines) {
    open_panel();
    expand(arc(), "//depot/");
    ASSERT_TRUE(pump_until([&] { return names(arc(), "//depot/").size() == 2; }) && settle());
    ASSERT_TRUE(settle());

    // The pointer rests on a row: the view asks for its tooltip.
    const auto hover = [](FileTree& tree, const Iter& row) {
        Gdk::Rectangle area;
        tree.view().get_cell_area(tree.store()->get_path(row), *tree.view().get_column(0), area);
        int x = 0, y = 0;
        tree.view().convert_bin_window_to_widget_coords(area.get_x() + 2,
                                                        area.get_y() + area.get_height() / 2, x, y);
        GObject* tooltip = G_OBJECT(g_object_new(gtk_tooltip_get_type(), nullptr));
        gboolean shown = FALSE;
        g_signal_emit_by_name(tree.view().gobj(), "query-tooltip", x, y, FALSE, tooltip, &shown);
        g_object_unref(tooltip);
        EXPECT_TRUE(shown);
    };
    // The context menu's item with this label, or null when no menu was built.
    const auto menu_item = [&](const std::string& label) -> Gtk::MenuItem* {
        if (arc().context_menu() == nullptr) return nullptr;
        for (auto* child : arc().context_menu()->get_children())
            if (auto* item = dynamic_cast<Gtk::MenuItem*>(child);
                item != nullptr && item->get_label() == label)
                return item;
        return nullptr;
    };
    // Elapsed times vary, so lines holding them are matched by pattern.
    const std::string& t = hvui::test::k_elapsed_pattern;
    const std::string refresh = "tree view refresh--------------------------";
    // Cases run in order and share state: the sort and show-deleted toggles stay as the earlier
    // cases left them, and the page switch holds for the last three cases.
    const struct {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> lines;
        bool more = false; // the lines of the loads that follow may come after
    } cases[] = {
        {"Control+C",
         [&] {
             select(arc(), {"//depot/a.txt"});
             key(arc(), GDK_KEY_c, GDK_CONTROL_MASK);
         },
         {"copy event -- start", "copy event -- end"}},
        {"a Shift-click on a file",
         [&] {
             press(arc(), "//depot/a.txt", 1, GDK_BUTTON_PRESS, GDK_SHIFT_MASK);
             release(arc(), "//depot/a.txt", GDK_SHIFT_MASK);
         },
         {"shift or ctrl press", "left press, first part --> " + t + ", history message --> " + t,
          "shift release"}},
        {"a Control-click on a file",
         [&] {
             press(arc(), "//depot/a.txt", 1, GDK_BUTTON_PRESS, GDK_CONTROL_MASK);
             release(arc(), "//depot/a.txt", GDK_CONTROL_MASK);
         },
         {"shift or ctrl press", "left press, first part --> " + t + ", history message --> " + t,
          "ctrl release"}},
        {"a left press on a file",
         [&] { press(arc(), "//top.txt", 1); },
         {"left press, first part --> " + t + ", history message --> " + t}},
        {"a left press on a folder",
         [&] { press(arc(), "//depot/", 1); },
         {"left press, first part --> " + t}},
        {"a left press beside the rows",
         [&] { press_beside_rows(arc(), 1); },
         {"left press, first part --> " + t}},
        {"a right click on a row",
         [&] {
             // The event time, 4242, is printed back in the line.
             press(arc(), "//depot/a.txt", 3, GDK_BUTTON_PRESS, 0, 4242);
             arc().context_menu()->popdown();
         },
         {"right click on a row --> time 4242"}},
        {"a right click beside the rows", [&] { press_beside_rows(arc(), 3); }, {}},
        {"the context menu's Copy Path",
         [&] {
             press(arc(), "//depot/a.txt", 3, GDK_BUTTON_PRESS, 0, 77);
             arc().context_menu()->popdown();
             auto* copy = menu_item("Copy Path");
             ASSERT_NE(copy, nullptr);
             copy->activate();
         },
         {"right click on a row --> time 77", "copy path item --> start", "copy event -- start",
          "copy event -- end"}},
        {"hovering a row of the server's tree", [&] { hover(arc(), row_of(arc(), "//depot/a.txt")); }, {}},
        {"opening a folder of the server's tree",
         [&] { expand(arc(), "//depot/sub/"); },
         {"set set_iter_item ---> " + t, "add status --> " + t, "update status --> " + t,
          "remove status --> " + t}},
        {"a click on the descending toggle",
         [&] { panel->sort_toggle().clicked(); },
         {"sort descending toggled --> on", refresh},
         true},
        {"another click on it",
         [&] { panel->sort_toggle().clicked(); },
         {"sort descending toggled --> off", refresh},
         true},
        {"a click on the show-deleted toggle",
         [&] { panel->show_deleted_toggle().clicked(); },
         {"show deleted toggled --> on", refresh},
         true},
        {"switching to the workspace tree", [&] { panel->switch_to_page("workspace"); }, {refresh}},
        {"hovering a row of the workspace tree",
         [&] { hover(ws(), row_of(ws(), root_text() + "local-only.txt")); },
         {"run arc tooltip ------------", "run workspace tooltip ------------local-only.txt"}},
        {"opening a folder of the workspace tree", [&] { expand(ws(), root_text() + "depot/"); }, {}},
        {"a refresh of the workspace tree", [&] { panel->refresh_current_tree(); }, {refresh}},
    };
    // Each case captures only its own output and settles, so the loads it starts have printed,
    // then matches every line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        c.act();
        const bool settled = settle();
        const std::string printed = testing::internal::GetCapturedStdout();
        // Asserted only after the capture ends, so a failed wait does not leave standard output
        // captured.
        ASSERT_TRUE(settled);
        EXPECT_TRUE(hvui::test::printed_lines(printed, c.lines, c.more));
    }
}

// The first load at start-up writes what every later refresh writes.
TEST_F(FileTreeTest, TheFirstLoadWritesWhatEveryRefreshWrites) {
    // The log and standard output are captured before the panel opens, so the start-up load is
    // among them.
    hvtest::LogCapture log;
    testing::internal::CaptureStdout();
    open_panel();
    const bool settled = settle();
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(settled);
    // The workspace tree prints that it refreshes; the server's tree prints
    // how long writing its two top rows and each step took.
    EXPECT_TRUE(hvui::test::printed_lines(printed,
                                          {"tree view refresh--------------------------",
                                           "set set_iter_item ---> " + hvui::test::k_elapsed_pattern,
                                           "set set_iter_item ---> " + hvui::test::k_elapsed_pattern,
                                           "add status --> " + hvui::test::k_elapsed_pattern,
                                           "update status --> " + hvui::test::k_elapsed_pattern,
                                           "remove status --> " + hvui::test::k_elapsed_pattern},
                                          false));

    std::vector<std::string> traced;
    // Gathers the arc tree's trace messages, in order, from everything logged so far.
    const auto read_trace = [&] {
        traced.clear();
        for (const auto& record : log.records())
            if (record.target == "hvui::ui::treeview::arc" && record.level == spdlog::level::trace)
                traced.push_back(record.message);
    };
    // One refresh traces its start and end, then add, update and remove; add carries a count, 2
    // here for the root's two top rows.
    const std::vector<std::string> one_refresh{"arc tree view refresh--------------------------start",
                                               "arc tree view refresh--------------------------end",
                                               "debug add--2", "debug update--", "debug remove--"};
    read_trace();
    EXPECT_EQ(traced, one_refresh);

    // A later refresh, with a folder open: its two folders are traced.
    expand(arc(), "//depot/");
    ASSERT_TRUE(pump_until([&] { return names(arc(), "//depot/").size() == 2; }) && settle());
    ASSERT_TRUE(settle());
    read_trace();
    const auto before = traced.size();
    panel->refresh_current_tree();
    ASSERT_TRUE(pump_until([&] {
        read_trace();
        // Two folders make eight records: start, end and three per folder.
        return traced.size() >= before + 8;
    })) << ::testing::PrintToString(traced);
    ASSERT_TRUE(settle());
    read_trace();
    // Only the records after the refresh are compared; neither folder gained anything, so each add
    // counts 0.
    EXPECT_EQ(std::vector<std::string>(traced.begin() + static_cast<std::ptrdiff_t>(before), traced.end()),
              (std::vector<std::string>{"arc tree view refresh--------------------------start",
                                        "arc tree view refresh--------------------------end", "debug add--0",
                                        "debug update--", "debug remove--", "debug add--0", "debug update--",
                                        "debug remove--"}));
}

} // namespace
