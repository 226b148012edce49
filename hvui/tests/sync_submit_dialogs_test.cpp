/*
 * Drives the sync and submit dialogs through the operation dialog fixture against the test server.
 * The tests check what each dialog shows, how it names its views, and what a press of its action
 * button sends, logs, shows and refreshes. The fixture's openers build each dialog with the
 * fixture's login and sender and pass its window to watch. The tests then set widgets, press the
 * button and pump the main loop until the long operation is done. Failures are read from log
 * records under a target, from the scripted modal runner's seen dialogs, and from the Refresh
 * messages on the app channel.
 */
#include "hvui/src/accessible.hpp"
#include "hvui/src/ui/dialog/submit_dialog.hpp"
#include "hvui/src/ui/dialog/sync_dialog.hpp"
#include "hvui/tests/operation_dialog_fixture.hpp"

#include <gtest/gtest.h>
#include <gtkmm/popover.h>
#include <gtkmm/radiobutton.h>

namespace {

using namespace hvui;
using hvtest::Command;
using hvui::test::pump_pending;
using hvui::test::pump_until;
using ui::dialog::Opener;
using ui::dialog::submit::SubmitDialog;
using ui::dialog::sync::SyncDialog;
using Texts = std::vector<std::string>;

class SyncSubmitDialogsTest : public hvui::test::OperationDialogTest {
  protected:
    // Opens a sync dialog for these paths as the given opener would. The opener defaults to the
    // arc tree and decides which log target reports a press that cannot start, as the failure
    // cases below check.
    SyncDialog open_sync(const Texts& paths, Opener opener = Opener::ArcTree) {
        auto dialog = ui::dialog::sync::open_sync_dialog(login(), paths, *sender, opener);
        watch(dialog.window);
        return dialog;
    }

    // Opens a submit dialog with the paths and the description its opener prefilled; unlike sync,
    // it takes no opener.
    SubmitDialog open_submit(const Texts& paths, const std::string& description) {
        auto dialog = ui::dialog::submit::open_submit_dialog(login(), paths, description, *sender);
        watch(dialog.window);
        return dialog;
    }

    // The method popover's item with this label.
    static Gtk::RadioButton* method_item(const SyncDialog& dialog, const std::string& label) {
        // The menu button may have no popover, so the lookup yields null instead of dereferencing
        // it.
        auto* popover = dialog.sync_method_menu_button->get_popover();
        if (popover == nullptr) return nullptr;
        // Takes the popover's child to be a container and searches only its direct children.
        // Non-radio children are skipped, and the label must match exactly.
        auto* box = dynamic_cast<Gtk::Container*>(popover->get_child());
        for (Gtk::Widget* child : box->get_children())
            if (auto* item = dynamic_cast<Gtk::RadioButton*>(child); item && item->get_label() == label)
                return item;
        return nullptr;
    }
};

// The list view joins the paths with newlines and no trailing newline. The method button's label
// mirrors the active radio item, which starts on #.
TEST_F(SyncSubmitDialogsTest, TheSyncDialogShowsThePathsTheLatestVersionAndTheHashMethod) {
    auto dialog = open_sync({"//depot/a.txt", "//depot/dir/"});
    EXPECT_EQ(dialog.window->get_title(), "Sync Files...");
    EXPECT_EQ(ui::dialog::text_of(*dialog.sync_list_view), "//depot/a.txt\n//depot/dir/");
    EXPECT_FALSE(dialog.sync_list_view->get_editable());
    EXPECT_EQ(dialog.sync_method_menu_button->get_label(), "#");
    EXPECT_EQ(dialog.version_entry->get_text(), "max");
    EXPECT_EQ(dialog.force_check->get_label(), "Force");
    EXPECT_FALSE(dialog.force_check->get_active());
    EXPECT_EQ(dialog.sync_button->get_label(), "Sync");
    EXPECT_TRUE(shows_label(*dialog.window, "Sync List"));
    // An assertion rather than an expectation, because the next line dereferences the item.
    ASSERT_NE(method_item(dialog, "#"), nullptr);
    EXPECT_TRUE(method_item(dialog, "#")->get_active());
}

TEST_F(SyncSubmitDialogsTest, ChoosingAMethodLabelsTheButtonAndClosesThePopover) {
    auto dialog = open_sync({"//depot/a.txt"});
    auto* popover = dialog.sync_method_menu_button->get_popover();
    // Stdout is captured before the popup, so the popover's close notice printed when it hides can
    // be searched for at the end.
    testing::internal::CaptureStdout();
    popover->popup();
    pump_pending();
    // Clicking the item relabels the button at once. The popover hides later, so the loop is
    // pumped for up to two seconds until it is no longer visible.
    method_item(dialog, "@")->clicked();
    EXPECT_EQ(dialog.sync_method_menu_button->get_label(), "@");
    pump_until([&] { return !popover->get_visible(); }, std::chrono::seconds(2));
    // With the popover already hidden, a click on # still relabels the button.
    method_item(dialog, "#")->clicked();
    EXPECT_EQ(dialog.sync_method_menu_button->get_label(), "#");
    pump_pending();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("popover close...\n"), std::string::npos) << printed;
}

// Each case is a press that must fail before any request is made. The reason is logged at error
// level under the opener's target, no progress window opens, the button stays sensitive and the
// typed version is kept.
TEST_F(SyncSubmitDialogsTest, ASyncPressThatCannotStartSaysWhyUnderTheOpenersTarget) {
    // The blank version is trimmed before parsing, so its message names an empty value.
    // 9223372036854775808 is one past the largest signed 64-bit value, so it overflows. A path
    // list of only " " and "" counts as no path, like an empty list.
    const struct {
        Opener opener;
        Texts paths;
        const char* version;
        const char* target;
        const char* why;
    } cases[] = {
        {Opener::ArcTree,
         {"//depot/a.txt"},
         "12a",
         "hvui::ui::dialog::sync",
         "invalid value 12a, err:invalid digit found in string"},
        {Opener::ArcTree,
         {"//depot/a.txt"},
         " ",
         "hvui::ui::dialog::sync",
         "invalid value , err:cannot parse integer from empty string"},
        {Opener::WorkspaceTree,
         {"/ws/a.txt"},
         "9223372036854775808",
         "hvui::ui::treeview::workspace",
         "invalid value 9223372036854775808, err:number too large to fit in target type"},
        {Opener::ArcTree, {" ", ""}, "max", "hvui::ui::dialog::sync", "no path to sync"},
        {Opener::WorkspaceTree, {}, "3", "hvui::ui::treeview::workspace", "no path to sync"},
    };
    for (const auto& c : cases) {
        auto dialog = open_sync(c.paths, c.opener);
        dialog.version_entry->set_text(c.version);
        press(*dialog.sync_button);
        pump_pending();
        // The latest record under the target is the one checked, so records left by earlier cases
        // do not matter.
        const auto messages = messages_of(c.target);
        ASSERT_FALSE(messages.empty()) << c.why;
        EXPECT_EQ(messages.back(), c.why);
        EXPECT_EQ(records_of(c.target).back().level, spdlog::level::err);
        EXPECT_TRUE(windows_titled("Sync Files").empty()) << "no progress window";
        EXPECT_TRUE(dialog.sync_button->is_sensitive());
        EXPECT_EQ(dialog.version_entry->get_text(), c.version) << "what the user typed stays";
        // Each case's dialog is closed before the next one opens.
        dialog.window->close();
    }
    // Across all five cases the server never received a sync request.
    EXPECT_FALSE(server().last_request(Command::Sync).has_value());
}

// Unlike the list, the description view is editable and starts with the opener's text.
TEST_F(SyncSubmitDialogsTest, TheSubmitDialogShowsThePathsAndTheOpenersDescription) {
    auto dialog = open_submit({"//depot/a.txt", "//depot/b.txt"}, "fix the build");
    EXPECT_EQ(dialog.window->get_title(), "Submit Files");
    EXPECT_EQ(ui::dialog::text_of(*dialog.submit_list_view), "//depot/a.txt\n//depot/b.txt");
    EXPECT_FALSE(dialog.submit_list_view->get_editable());
    EXPECT_EQ(ui::dialog::text_of(*dialog.description_view), "fix the build");
    EXPECT_TRUE(dialog.description_view->get_editable());
    EXPECT_EQ(dialog.submit_button->get_label(), "Submit");
    EXPECT_TRUE(shows_label(*dialog.window, "Submit List"));
}

// A screen reader (or a test that finds the views as one does) reads each
// text view by the label beside it.
TEST_F(SyncSubmitDialogsTest, TextViewsAreNamedAfterTheLabelBesideThem) {
    // An empty description is enough here, since the names do not depend on the contents. Both
    // dialogs name their regex entry the same way.
    auto submit = open_submit({"//depot/a.txt"}, "");
    EXPECT_EQ(accessible::name_of(*submit.description_view), "Description");
    EXPECT_EQ(accessible::name_of(*submit.submit_list_view), "Submit List");
    EXPECT_EQ(accessible::name_of(*submit.regex_entry), "Regex");
    auto sync = open_sync({"//depot/a.txt"});
    EXPECT_EQ(accessible::name_of(*sync.sync_list_view), "Sync List");
    EXPECT_EQ(accessible::name_of(*sync.regex_entry), "Regex");
}

// The paths are checked before the description: the first case has an empty description too, yet
// reports the paths. Paths of only whitespace, and a description of only spaces, tabs and
// newlines, count as empty.
TEST_F(SyncSubmitDialogsTest, ASubmitPressThatCannotStartSaysWhyFilesFirst) {
    const struct {
        Texts paths;
        const char* description;
        const char* why;
    } cases[] = {
        {{}, "", "no path to submit"},
        {{" ", "\t"}, "a description", "no path to submit"},
        {{"//depot/a.txt"}, " \n \t\n", "description is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The counts are taken before opening, so each case checks for exactly one new modal and
        // one new app message, whatever earlier cases left behind.
        const std::size_t seen_before = modal.seen().size();
        const std::size_t sent_before = app_messages->size();
        auto dialog = open_submit(c.paths, c.description);
        press(*dialog.submit_button);
        pump_pending();
        EXPECT_EQ(messages_of("hvui::ui::dialog::submit").back(), c.why);
        // Like every failed submit: an error on top of the dialog, then a refresh.
        ASSERT_EQ(modal.seen().size(), seen_before + 1);
        EXPECT_EQ(modal.seen().back().text, c.why);
        EXPECT_EQ(modal.seen().back().message_type, Gtk::MESSAGE_ERROR);
        EXPECT_TRUE(modal.seen().back().has_transient_parent);
        // The Refresh message arrives through the channel later, so the loop is pumped until it
        // shows up.
        ASSERT_TRUE(pump_until([&] { return app_messages->size() == sent_before + 1; }));
        EXPECT_EQ(app_messages->back(), hvui::app::AppMsg(hvui::app::msg::Refresh{}));
        // The dialog's own window carries the title Submit Files too, so exactly one such window
        // means no progress window opened.
        EXPECT_EQ(windows_titled("Submit Files").size(), 1u) << "no progress window besides the dialog";
        EXPECT_TRUE(dialog.window->get_visible()) << "the dialog stays to be put right";
        dialog.window->close();
    }
    EXPECT_FALSE(server().last_request(Command::Submit).has_value());
}

// Paths are trimmed of spaces and a carriage return, and the empty one is dropped. The version "
// MAX " is accepted after trimming and adds no suffix to any path, as path_list shows.
TEST_F(SyncSubmitDialogsTest, SyncingTheLatestFetchesTheFilesRefreshesAndClosesTheDialog) {
    server().submit_file("//depot/a.txt", "alpha");
    server().submit_file("//depot/dir/b.txt", "beta");
    auto dialog = open_sync({" //depot/a.txt\r", "", "//depot/dir/"});
    dialog.version_entry->set_text(" MAX ");
    // Goes through the long operation under the progress title Sync Files. Afterwards the files
    // are on disk, the dialog is hidden, one refresh was sent and no modal appeared.
    run_long_operation(*dialog.window, *dialog.sync_button, "Sync Files");

    const auto request = server().last_request(Command::Sync);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->json["path_list"], hvtest::Json::array({"//depot/a.txt", "//depot/dir/"}));
    EXPECT_EQ(request->json["change_list"], hvtest::Json::array());
    EXPECT_EQ(request->json["force"], false);
    EXPECT_EQ(request->json["rgx"], "");
    EXPECT_EQ(read_local("//depot/a.txt"), "alpha");
    EXPECT_EQ(read_local("//depot/dir/b.txt"), "beta");
    EXPECT_FALSE(dialog.window->get_visible());
    EXPECT_EQ(refreshes(), 1);
    EXPECT_TRUE(modal.seen().empty());
}

// submit_file returns the change number, so the @ case can name the first change; the second
// submit makes revision 2 the latest.
TEST_F(SyncSubmitDialogsTest, TheVersionAndMethodGoAsTypedAfterEveryPath) {
    const auto first_change = server().submit_file("//depot/a.txt", "one");
    server().submit_file("//depot/a.txt", "two");
    // The version text follows the method untouched, so "+1" goes as #+1. The regex " ?txt" is
    // sent with its leading space.
    const struct {
        const char* method;
        std::string version;
        bool force;
        const char* rgx;
        std::string spec;
        std::optional<std::string> contents; // none: the server gives the suffix no meaning
    } cases[] = {
        {"#", "+1", false, "", "//depot/a.txt#+1", std::nullopt},
        {"@", std::to_string(first_change), true, " ?txt", "//depot/a.txt@" + std::to_string(first_change),
         "one"},
        {"#", "2", true, "", "//depot/a.txt#2", "two"},
    };
    for (const auto& c : cases) {
        auto dialog = open_sync({"//depot/a.txt"});
        // Only @ needs a click, since # is the default method.
        if (std::string(c.method) == "@") method_item(dialog, "@")->clicked();
        dialog.version_entry->set_text(c.version);
        dialog.force_check->set_active(c.force);
        dialog.regex_entry->set_text(c.rgx);
        run_long_operation(*dialog.window, *dialog.sync_button, "Sync Files");

        const auto request = server().last_request(Command::Sync);
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->json["path_list"], hvtest::Json::array({c.spec}));
        EXPECT_EQ(request->json["force"], c.force);
        EXPECT_EQ(request->json["rgx"], c.rgx);
        // The local file is read only where the suffix has a meaning on the server. The @ case
        // therefore brings back the first contents and #2 the second.
        if (c.contents) {
            EXPECT_EQ(read_local("//depot/a.txt"), c.contents) << c.spec;
        }
    }
}

// The server closes the connection without replying, so the read fails with "failed to fill whole
// buffer". The error appears in a modal titled like the operation, one refresh follows, and the
// dialog stays usable.
TEST_F(SyncSubmitDialogsTest, AFailedSyncShowsWhyRefreshesAndKeepsTheDialog) {
    server().close_next_without_reply(Command::Sync);
    auto dialog = open_sync({"//depot/a.txt"});
    run_long_operation(*dialog.window, *dialog.sync_button, "Sync Files");
    // The modal can appear after the operation ends, so the loop is pumped until one is seen.
    ASSERT_TRUE(pump_until([&] { return !modal.seen().empty(); }));

    EXPECT_EQ(modal.seen()[0].title, "Sync Files");
    EXPECT_EQ(modal.seen()[0].text, "failed to fill whole buffer");
    EXPECT_EQ(refreshes(), 1);
    EXPECT_TRUE(dialog.window->get_visible());
    EXPECT_TRUE(dialog.sync_button->is_sensitive());
}

TEST_F(SyncSubmitDialogsTest, ASyncTheServerRefusesShowsTheServersReason) {
    // The server's refusal text is shown in the modal as it was sent.
    server().fail_next_reply("//depot/a.txt -- no permission to read", Command::Sync);
    auto dialog = open_sync({"//depot/a.txt"});
    run_long_operation(*dialog.window, *dialog.sync_button, "Sync Files");
    ASSERT_TRUE(pump_until([&] { return !modal.seen().empty(); }));

    EXPECT_EQ(modal.seen()[0].title, "Sync Files");
    EXPECT_EQ(modal.seen()[0].text, "//depot/a.txt -- no permission to read");
    EXPECT_EQ(refreshes(), 1);
}

// The first press starts the sync, and the press from run_long_operation comes while it runs. Only
// one request reaches the server, and one refresh follows.
TEST_F(SyncSubmitDialogsTest, ADoublePressSyncsOnce) {
    server().submit_file("//depot/a.txt", "alpha");
    auto dialog = open_sync({"//depot/a.txt"});
    press(*dialog.sync_button);
    run_long_operation(*dialog.window, *dialog.sync_button, "Sync Files");
    EXPECT_EQ(server().requests_of(Command::Sync).size(), 1u);
    EXPECT_EQ(refreshes(), 1);
}

// Stopping through the progress window re-enables the sync button, closes that window and sends no
// refresh. The next press then syncs normally and closes the dialog.
TEST_F(SyncSubmitDialogsTest, AStoppedSyncLeavesTheDialogReadyForAnotherPress) {
    server().submit_file("//depot/a.txt", "alpha");
    auto dialog = open_sync({"//depot/a.txt"});
    press(*dialog.sync_button);
    const auto progress = windows_titled("Sync Files");
    ASSERT_EQ(progress.size(), 1u);
    // The first button found in the progress window is taken as its stop button.
    auto* stop = find_child<Gtk::Button>(*progress[0]);
    ASSERT_NE(stop, nullptr);
    stop->clicked();
    ASSERT_TRUE(pump_until([&] { return dialog.sync_button->is_sensitive(); }));
    EXPECT_TRUE(windows_titled("Sync Files").empty());
    EXPECT_TRUE(dialog.window->get_visible());
    EXPECT_EQ(refreshes(), 0);

    run_long_operation(*dialog.window, *dialog.sync_button, "Sync Files");
    EXPECT_FALSE(dialog.window->get_visible());
    EXPECT_EQ(read_local("//depot/a.txt"), "alpha");
}

TEST_F(SyncSubmitDialogsTest, TheWorkspaceTreesSyncDialogPrintsWhatItSyncs) {
    server().submit_file("//depot/a.txt", "alpha");
    // The workspace tree opens the dialog with the file's local path, not its depot path.
    auto dialog = open_sync({local("//depot/a.txt").string()}, Opener::WorkspaceTree);
    method_item(dialog, "@")->clicked();
    dialog.regex_entry->set_text(" a ");
    testing::internal::CaptureStdout();
    run_long_operation(*dialog.window, *dialog.sync_button, "Sync Files");
    const std::string printed = testing::internal::GetCapturedStdout();
    // The lines show force, then the regex trimmed of its spaces, the method and the version
    // suffix. The " <--" after the regex makes the trim visible.
    EXPECT_NE(printed.find("force --> false\nrgx --> a <--\nsync method --> @\nsync_suffix --> max\n"),
              std::string::npos)
        << printed;
}

// The file is opened for add in a pending change of this user and workspace, yet the request
// carries pending -1. The path and description are trimmed at both ends, inner newlines stay, and
// the regex goes as typed.
TEST_F(SyncSubmitDialogsTest, SubmittingSendsTheTrimmedDescriptionWithoutAPendingAndCloses) {
    const auto pending = server().add_pending(user(), workspace());
    server().open_file(pending, "//depot/new.txt", "add");
    write_local("//depot/new.txt", "fresh");
    auto dialog = open_submit({" //depot/new.txt "}, "\n  add the new file\nwith care \n");
    dialog.regex_entry->set_text(" ?new");
    run_long_operation(*dialog.window, *dialog.submit_button, "Submit Files");

    const auto request = server().last_request(Command::Submit);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->json["path_list"], hvtest::Json::array({"//depot/new.txt"}));
    EXPECT_EQ(request->json["desc"], "add the new file\nwith care");
    EXPECT_EQ(request->json["rgx"], " ?new");
    EXPECT_EQ(request->json["pending"], -1);
    EXPECT_EQ(server().file_contents("//depot/new.txt"), "fresh");
    EXPECT_FALSE(dialog.window->get_visible());
    EXPECT_EQ(refreshes(), 1);
}

// A file that was never opened gets the server's "no files to submit". One request was sent, and
// the dialog stays with its button sensitive.
TEST_F(SyncSubmitDialogsTest, ARefusedSubmitShowsTheServersTextAndKeepsTheDialog) {
    auto dialog = open_submit({"//depot/never_opened.txt"}, "nothing");
    run_long_operation(*dialog.window, *dialog.submit_button, "Submit Files");
    ASSERT_TRUE(pump_until([&] { return !modal.seen().empty(); }));

    EXPECT_EQ(modal.seen()[0].title, "Submit Files");
    EXPECT_EQ(modal.seen()[0].text, "no files to submit");
    EXPECT_TRUE(dialog.window->get_visible());
    EXPECT_TRUE(dialog.submit_button->is_sensitive());
    EXPECT_EQ(server().requests_of(Command::Submit).size(), 1u);
}

} // namespace
