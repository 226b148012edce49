/*
 * Tests the dialog that adds, edits or deletes files under a pending change, against the test
 * server set up by the fixture. Each test opens the dialog through open(), which waits until the
 * pending query has answered and OK has turned sensitive. The test then sets the combo box,
 * description and regex fields and presses OK, usually through press_ok_and_wait. Results are read
 * from the server's recorded requests and opened files, the modal dialogs the scripted runner saw,
 * refresh messages on the app channel, and captured log records or stdout. Server faults are armed
 * per command before the dialog opens, so they hit the matching request that follows.
 */
#include "hvclib/src/change.hpp"
#include "hvlib/src/path.hpp"
#include "hvui/src/accessible.hpp"
#include "hvui/src/ui/dialog/op_dialog.hpp"
#include "hvui/tests/operation_dialog_fixture.hpp"
#include "hvui/tests/short_reply_bound.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace hvui;
using hvtest::Command;
using hvui::test::pump_until;
using ui::dialog::Opener;
using ui::dialog::op::OpDialog;
using ui::dialog::op::OpKind;
using Texts = std::vector<std::string>;

// Adds helpers that open the dialog and read or set its fields; the server, login, modal runner,
// log capture and app channel all come from OperationDialogTest.
class OpDialogTest : public hvui::test::OperationDialogTest {
  protected:
    // Opens the dialog and waits until the user's pendings have been offered.
    OpDialog open(OpKind kind, const Texts& paths, Opener opener = Opener::ArcTree) {
        auto dialog = ui::dialog::op::open_op_dialog(login(), kind, paths, *sender, opener);
        // Registers the window so that TearDown fails if it is still alive after being closed.
        watch(dialog.window);
        // OK stays insensitive until the pending list is filled in, so its sensitivity marks the
        // dialog as ready; a failed pending query still reaches this point.
        EXPECT_TRUE(pump_until([&] { return dialog.ok_button->is_sensitive(); }));
        return dialog;
    }

    // A pending of alice on this machine, as the pending tab would make it.
    std::int64_t own_pending(const std::string& desc) {
        // value_or(0) lets a failed creation be reported by the EXPECT while the test goes on to
        // fail on its own checks.
        auto made = hvclib::change::new_pending(address(), user(), uid(), workspace(), desc);
        EXPECT_TRUE(made.has_value());
        return made.value_or(0);
    }

    // A local file that the workspace maps to the arc path.
    std::string local_file(const std::string& arc) { return write_local(arc, "contents of " + arc).string(); }

    static Texts combo_entries(const OpDialog& dialog) {
        Texts entries;
        // Column 0 of each row holds the shown text, so a dialog with two pendings gives, for
        // example, {"New", "12", "13"}.
        for (const auto& row : dialog.pending_combo->get_model()->children()) {
            Glib::ustring text;
            row.get_value(0, text);
            entries.push_back(text.raw());
        }
        return entries;
    }

    static std::string description(const OpDialog& dialog) {
        return ui::dialog::text_of(*dialog.description_view);
    }
    static void type_description(const OpDialog& dialog, const std::string& text) {
        // Sets the buffer directly, as if typing had finished, without sending key events.
        dialog.description_view->get_buffer()->set_text(text);
    }

    // Presses OK and waits until the add, edit or delete has come back and a
    // dialog that is done has closed.
    void press_ok_and_wait(const OpDialog& dialog) {
        // The fixture's press ignores an insensitive button, just as a user's click would be
        // ignored.
        press(*dialog.ok_button);
        // OK turns sensitive again when the dialog is kept after a failure, and the window hides
        // when the operation succeeded; either one ends the wait.
        EXPECT_TRUE(
            pump_until([&] { return dialog.ok_button->is_sensitive() || !dialog.window->get_visible(); }));
        // A dialog that is done asked to close: the close runs in a later turn of the loop.
        hvui::test::pump_pending();
    }
};

// The out-of-range OpKind value 7 falls to the Delete title and label, the same as OpKind::Delete.
TEST_F(OpDialogTest, EachKindHasItsTitleAndListLabelAndShowsThePathsReadOnly) {
    const struct {
        OpKind kind;
        const char* title;
        const char* list_label;
    } cases[] = {
        {OpKind::Add, "Add files...", "Add List"},
        {OpKind::Edit, "Edit Files...", "Edit List"},
        {OpKind::Delete, "Delete Files...", "Delete List"},
        {static_cast<OpKind>(7), "Delete Files...", "Delete List"},
    };
    for (const auto& c : cases) {
        auto dialog = open(c.kind, {"//depot/a.txt", "/ws/b.txt"});
        EXPECT_EQ(dialog.window->get_title(), c.title);
        EXPECT_TRUE(shows_label(*dialog.window, c.list_label)) << c.title;
        // The paths are shown one per line, in the given order.
        EXPECT_EQ(ui::dialog::text_of(*dialog.op_list_view), "//depot/a.txt\n/ws/b.txt");
        EXPECT_FALSE(dialog.op_list_view->get_editable());
        // Each field is named after the label beside it.
        EXPECT_EQ(accessible::name_of(*dialog.op_list_view), c.list_label);
        EXPECT_EQ(accessible::name_of(*dialog.regex_entry), "Regex");
        // Each case is closed so the next one opens a fresh dialog and TearDown finds no window
        // alive.
        dialog.window->close();
    }
}

TEST_F(OpDialogTest, WithoutPendingsOnlyNewIsOfferedWithTheDefaultDescription) {
    auto dialog = open(OpKind::Add, {});
    EXPECT_EQ(combo_entries(dialog), Texts{"New"});
    EXPECT_EQ(dialog.pending_combo->get_active_id(), "New");
    EXPECT_EQ(description(dialog), "Default description.");

    // The pending query asks for status 0 pendings of this user, workspace and host, at most 500,
    // from offset 0, in ascending order. The host is "?" when its name cannot be found.
    const auto query = server().last_request(Command::ListChangeIds);
    ASSERT_TRUE(query.has_value());
    EXPECT_EQ(query->json["status"], 0);
    EXPECT_EQ(query->json["query_user"], user());
    EXPECT_EQ(query->json["query_workspace"], workspace());
    EXPECT_EQ(query->json["query_host"], hvlib::path::get_host_name().value_or("?"));
    EXPECT_EQ(query->json["max_number"], 500);
    EXPECT_EQ(query->json["offset"], 0);
    EXPECT_EQ(query->json["descending"], false);
    // With no pending ids returned, no follow-up query for their details is sent.
    EXPECT_FALSE(server().last_request(Command::QueryChanges).has_value()) << "nothing to ask about";
}

TEST_F(OpDialogTest, OffersTheUsersPendingsAndTheBoxFollowsTheChoice) {
    const auto first = own_pending("fix the build");
    const auto second = own_pending("");
    server().add_pending(user(), workspace(), "on another machine");
    auto dialog = open(OpKind::Edit, {"//depot/a.txt"});
    // The pending made on another machine is not offered. Entries are New followed by the ids in
    // creation order.
    EXPECT_EQ(combo_entries(dialog), (Texts{"New", std::to_string(first), std::to_string(second)}));

    dialog.pending_combo->set_active_id(std::to_string(first));
    EXPECT_EQ(description(dialog), "fix the build");
    // Typed text is dropped when another pending is chosen: the box always shows the chosen
    // pending's description as the server has it.
    type_description(dialog, "typed and lost");
    dialog.pending_combo->set_active_id(std::to_string(second));
    EXPECT_EQ(description(dialog), "");
    dialog.pending_combo->set_active_id("New");
    // Going back to New restores the default text, not any earlier typing.
    EXPECT_EQ(description(dialog), "Default description.");
}

TEST_F(OpDialogTest, AFailedPendingQueryLeavesNewAlone) {
    server().fail_next_reply("the change table is busy", Command::ListChangeIds);
    own_pending("unseen");
    auto dialog = open(OpKind::Add, {"//depot/a.txt"});
    EXPECT_EQ(combo_entries(dialog), Texts{"New"});
    // A failed pending query shows no modal dialog, and the combo box keeps only New even though a
    // pending exists.
    EXPECT_TRUE(modal.seen().empty());
}

TEST_F(OpDialogTest, NewCreatesAPendingWithTheTypedDescriptionAndAddsToIt) {
    const auto path = local_file("//depot/new.txt");
    // Paths are trimmed of spaces, \r and \t, and blank entries are dropped. The one local path
    // left is sent as the arc path the workspace maps it to.
    auto dialog = open(OpKind::Add, {"  " + path + " \r", "", "\t"});
    type_description(dialog, "my new change");
    press_ok_and_wait(dialog);

    const auto created = server().last_request(Command::NewPending);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->json["desc"], "my new change");
    EXPECT_FALSE(server().last_request(Command::UpdateDescription).has_value());
    const auto added = server().last_request(Command::Add);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->json["arc_file_list"], hvtest::Json::array({"//depot/new.txt"}));
    // An empty regex field is still sent, as an empty string.
    EXPECT_EQ(added->json["rgx"], "");
    const std::int64_t pending = added->json["pending"];
    EXPECT_GT(pending, 0);
    EXPECT_EQ(server().opened_files(pending),
              (std::map<std::string, std::string>{{"//depot/new.txt", "add"}}));

    // On success the dialog hides, asks for exactly one refresh and shows no modal dialog.
    EXPECT_FALSE(dialog.window->get_visible());
    EXPECT_EQ(refreshes(), 1);
    EXPECT_TRUE(modal.seen().empty());
}

TEST_F(OpDialogTest, AnExistingPendingGetsItsDescriptionUpdatedOnlyWhenChanged) {
    const struct {
        const char* typed; // none: left as shown
        bool updated;
    } cases[] = {{nullptr, false}, {"reworded", true}};
    for (const auto& c : cases) {
        const auto pending = own_pending("as the server has it");
        // Clearing requests makes last_request see only this iteration's traffic; the file name
        // includes the pending id so each iteration adds a different file.
        server().clear_requests();
        auto dialog = open(OpKind::Add, {local_file("//depot/f" + std::to_string(pending) + ".txt")});
        dialog.pending_combo->set_active_id(std::to_string(pending));
        if (c.typed) type_description(dialog, c.typed);
        // The regex is sent as typed, with its spaces kept, unlike the trimmed paths.
        dialog.regex_entry->set_text(" depot ");
        press_ok_and_wait(dialog);

        EXPECT_FALSE(server().last_request(Command::NewPending).has_value());
        const auto update = server().last_request(Command::UpdateDescription);
        ASSERT_EQ(update.has_value(), c.updated);
        if (update) {
            EXPECT_EQ(update->json["change_list"], hvtest::Json::array({pending}));
            EXPECT_EQ(update->json["desc"], c.typed);
        }
        const auto added = server().last_request(Command::Add);
        ASSERT_TRUE(added.has_value());
        EXPECT_EQ(added->json["pending"], pending);
        EXPECT_EQ(added->json["rgx"], " depot ");
    }
}

TEST_F(OpDialogTest, AFailedNewPendingIsShownAndNothingIsOpened) {
    server().fail_next_reply("too many pendings", Command::NewPending);
    auto dialog = open(OpKind::Add, {local_file("//depot/a.txt")});
    press_ok_and_wait(dialog);

    // A refused NewPending shows one error dialog, parented to this dialog, with the server's
    // reason as its secondary text. No Add is sent, the dialog stays open with OK usable, and
    // nothing is refreshed.
    ASSERT_EQ(modal.seen().size(), 1u);
    EXPECT_EQ(modal.seen()[0].title, "Error");
    EXPECT_EQ(modal.seen()[0].text, "Failed to create new pending");
    EXPECT_EQ(modal.seen()[0].secondary_text, "too many pendings");
    EXPECT_TRUE(modal.seen()[0].has_transient_parent);
    EXPECT_FALSE(server().last_request(Command::Add).has_value());
    EXPECT_TRUE(dialog.window->get_visible());
    EXPECT_TRUE(dialog.ok_button->is_sensitive());
    EXPECT_EQ(refreshes(), 0);
}

// An edit the server refuses, or takes and then answers nothing to (the
// request ends at the reply bound), is shown on top of the dialog with the
// reason, refreshes the views since a part of it may have happened, and keeps
// the dialog for another try. A file another user has locked is not opened:
// the server's reason names him, and it is what the user reads.
TEST_F(OpDialogTest, AFailedOrSilentRequestIsShownRefreshesAndKeepsTheDialog) {
    // The submitted file is the one every case edits. The other user's pending is what the lock
    // case locks it under.
    server().submit_file("//depot/a.txt", "a");
    const auto bobs = server().add_pending("bob", "bob_ws");
    const struct {
        const char* name;
        std::function<void()> fault;
        std::string reason;
        bool silent; // the reply bound is shortened for the press, not for the answers before it
    } cases[] = {
        {"refused", [&] { server().fail_next_reply("//depot/a.txt is locked", Command::Edit); },
         "//depot/a.txt is locked", false},
        {"silent", [&] { server().stall_next_reply(Command::Edit); }, "timed out waiting for the server",
         true},
        {"locked by another user", [&] { server().lock_file(bobs, "//depot/a.txt"); },
         "//depot/a.txt -- locked by bob@testhost (bob_ws, pending " + std::to_string(bobs) +
             ")\nno file was opened for edit",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault is armed before open(): the refused and silent cases target only Edit, so the
        // pending query is unaffected.
        c.fault();
        // Counts are taken first so each case checks only its own added modal and refresh.
        const auto seen = modal.seen().size();
        const auto refreshed = refreshes();
        const auto pending = own_pending(std::string("keep ") + c.name);
        auto dialog = open(OpKind::Edit, {"//depot/a.txt"});
        dialog.pending_combo->set_active_id(std::to_string(pending));
        std::optional<hvui::test::ShortReplyBound> bound;
        // The shortened reply bound is set only for the silent case and only after open() has
        // returned, so the pending query keeps the normal bound. It ends with the iteration.
        if (c.silent) bound.emplace("300");
        press_ok_and_wait(dialog);

        ASSERT_EQ(modal.seen().size(), seen + 1);
        EXPECT_EQ(modal.seen().back().text, "Failed to edit files");
        EXPECT_EQ(modal.seen().back().secondary_text, c.reason);
        EXPECT_TRUE(modal.seen().back().has_transient_parent);
        EXPECT_EQ(refreshes(), refreshed + 1) << "a part of it may have happened";
        EXPECT_TRUE(dialog.window->get_visible());
        EXPECT_TRUE(dialog.ok_button->is_sensitive());
        // Hides this case's kept dialog before the next case opens another.
        dialog.window->hide();
    }
}

// A refused description update is shown, yet the Add still goes to the chosen pending and the
// dialog closes as on success.
TEST_F(OpDialogTest, AFailedDescriptionUpdateIsShownAndTheFilesStillGoToThePending) {
    server().fail_next_reply("description too long", Command::UpdateDescription);
    const auto pending = own_pending("short");
    auto dialog = open(OpKind::Add, {local_file("//depot/a.txt")});
    dialog.pending_combo->set_active_id(std::to_string(pending));
    type_description(dialog, "much longer");
    press_ok_and_wait(dialog);

    ASSERT_EQ(modal.seen().size(), 1u);
    EXPECT_EQ(modal.seen()[0].text, "Failed to update description");
    EXPECT_EQ(modal.seen()[0].secondary_text, "description too long");
    EXPECT_TRUE(modal.seen()[0].has_transient_parent);
    EXPECT_EQ(server().opened_files(pending), (std::map<std::string, std::string>{{"//depot/a.txt", "add"}}));
    EXPECT_FALSE(dialog.window->get_visible());
}

TEST_F(OpDialogTest, AnEmptyListSendsNothing) {
    auto dialog = open(OpKind::Delete, {" ", ""});
    // Clearing after open() keeps the pending query out of the check that nothing was sent.
    server().clear_requests();
    press(*dialog.ok_button);
    // No wait for OK here, since no request is made; one pass of the loop is enough.
    hvui::test::pump_pending();

    EXPECT_TRUE(server().requests().empty());
    const auto records = records_of("hvui::ui::dialog::op");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "no path to delete");
    // The only trace is one error record under the dialog's log target; the dialog stays open.
    EXPECT_EQ(records[0].level, spdlog::level::err);
    EXPECT_TRUE(dialog.window->get_visible());
}

TEST_F(OpDialogTest, ADoublePressRunsOneOperation) {
    auto dialog = open(OpKind::Add, {local_file("//depot/a.txt")});
    press(*dialog.ok_button);
    // OK turns insensitive as soon as it is pressed, so the fixture's press drops the second
    // click.
    EXPECT_FALSE(dialog.ok_button->is_sensitive());
    press(*dialog.ok_button);
    ASSERT_TRUE(pump_until([&] { return !dialog.window->get_visible(); }));
    // The double press yields only one NewPending and one Add.
    EXPECT_EQ(server().requests_of(Command::NewPending).size(), 1u);
    EXPECT_EQ(server().requests_of(Command::Add).size(), 1u);
}

TEST_F(OpDialogTest, ClosedWhileTheRequestRunsNothingFollows) {
    server().stall_next_reply(Command::Add);
    auto dialog = open(OpKind::Add, {local_file("//depot/a.txt")});
    press(*dialog.ok_button);
    // Waits until the server holds the stalled Add, so the close lands while the request is
    // running.
    ASSERT_TRUE(pump_until([&] { return server().last_request(Command::Add).has_value(); }));
    dialog.window->close();
    ASSERT_TRUE(pump_until([&] { return !dialog.window->get_visible(); }));
    // Stopping the server makes the stalled Add fail only after its dialog is gone. The workers
    // are then drained and the loop pumped so any late reply would have acted.
    server().stop(); // the add fails now, after its dialog has gone
    EXPECT_TRUE(hvui::request::wait_for_workers(std::chrono::seconds(10)));
    hvui::test::pump_pending();

    // The late failure brings neither a refresh nor a modal dialog.
    EXPECT_EQ(refreshes(), 0);
    EXPECT_TRUE(modal.seen().empty());
}

TEST_F(OpDialogTest, TheWorkspaceTreesDialogPrintsThePathsItAdds) {
    // Opened from the workspace tree, the dialog prints the paths it adds to stdout as quoted
    // strings, with embedded quotes and backslashes escaped.
    auto dialog = open(OpKind::Add, {"/ws/a \"quoted\".txt", "/ws/back\\slash.txt"}, Opener::WorkspaceTree);
    // Capture must start before the press, since the line is printed while the add runs.
    testing::internal::CaptureStdout();
    press_ok_and_wait(dialog);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        printed.find(
            "debug ------- add path ------ [\"/ws/a \\\"quoted\\\".txt\", \"/ws/back\\\\slash.txt\"]\n"),
        std::string::npos)
        << printed;
}

} // namespace
