/*
 * Tests the erase dialog against the fixture's test server. Each test opens the dialog with paths,
 * ticks the confirm box and presses Erase. It then checks the Erase request sent, the files left
 * on the server, the modal messages shown, the refresh count and whether the dialog stays open.
 * Erase sends only when the box is ticked and makes its button insensitive while the request runs.
 * After a reply the dialog refreshes once, then either closes or, on a refusal, stays open with
 * the button sensitive again.
 */
#include "hvui/src/ui/dialog/erase_dialog.hpp"
#include "hvui/tests/operation_dialog_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace hvui;
using hvtest::Command;
using hvui::test::pump_until;
using ui::dialog::erase::EraseDialog;
using Texts = std::vector<std::string>;

class EraseDialogTest : public hvui::test::OperationDialogTest {
  protected:
    // The server starts with an admin user and two submitted files; the refused case calls
    // add_user again with no groups.
    void SetUp() override {
        OperationDialogTest::SetUp();
        server().add_user(user(), password(), {"admin"});
        server().submit_file("//depot/a.txt", "a");
        server().submit_file("//depot/sub/b.txt", "b");
    }

    EraseDialog open(const Texts& paths) {
        auto dialog = ui::dialog::erase::open_erase_dialog(login(), paths, *sender);
        watch(dialog.window);
        return dialog;
    }

    // Ticks the box, presses Erase and waits until the erase has come back.
    void confirm_and_erase(const EraseDialog& dialog) {
        dialog.confirm_check->set_active(true);
        press(*dialog.erase_button);
        // Waits until either the button is sensitive again, meaning the reply came and the dialog
        // stayed, or the window is hidden, meaning it closed.
        EXPECT_TRUE(
            pump_until([&] { return dialog.erase_button->is_sensitive() || !dialog.window->get_visible(); }));
        // A dialog that is done asked to close: the close runs in a later turn of the loop.
        hvui::test::pump_pending();
    }

    // A path counts as still on the server while file_contents has a value for it.
    bool on_server(const std::string& arc) { return server().file_contents(arc).has_value(); }
};

TEST_F(EraseDialogTest, ShowsThePathsAndAClearConfirmationBox) {
    auto dialog = open({"//depot/a.txt", "//depot/sub/"});
    EXPECT_EQ(dialog.window->get_title(), "Erase Files");
    EXPECT_EQ(ui::dialog::text_of(*dialog.path_view), "//depot/a.txt\n//depot/sub/");
    EXPECT_FALSE(dialog.path_view->get_editable());
    EXPECT_FALSE(dialog.confirm_check->get_active());
    EXPECT_EQ(dialog.confirm_check->get_label(), "Confirm Erase");
    EXPECT_EQ(dialog.erase_button->get_label(), "Erase");
    EXPECT_TRUE(shows_label(*dialog.window, "Path List"));
}

TEST_F(EraseDialogTest, WithoutTheBoxTickedEachPressOnlyAsksForIt) {
    auto dialog = open({"//depot/a.txt"});
    // Requests made while opening are cleared first, so that any request caused by the presses
    // would show.
    server().clear_requests();
    press(*dialog.erase_button);
    press(*dialog.erase_button);
    hvui::test::pump_pending();

    ASSERT_EQ(modal.seen().size(), 2u);
    EXPECT_EQ(modal.seen()[0].title, "Confirm Erase");
    EXPECT_EQ(modal.seen()[0].text, "Please Check Erase Confirm");
    EXPECT_EQ(modal.seen()[0].message_type, Gtk::MESSAGE_INFO);
    EXPECT_TRUE(modal.seen()[0].has_transient_parent) << "on top of the erase window";
    EXPECT_TRUE(server().requests().empty());
    EXPECT_TRUE(dialog.window->get_visible());
    EXPECT_TRUE(dialog.erase_button->is_sensitive());
}

TEST_F(EraseDialogTest, ConfirmedItErasesTheListedPathsRefreshesAndCloses) {
    // Entries are trimmed of spaces and carriage returns and the empty one is dropped, which
    // leaves two paths, while the rgx text is sent as typed with its leading space.
    auto dialog = open({" //depot/a.txt ", "", "//depot/sub/\r"});
    dialog.rgx_entry->set_text(" ?txt");
    confirm_and_erase(dialog);

    const auto request = server().last_request(Command::Erase);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->json["arc_path_list"], hvtest::Json::array({"//depot/a.txt", "//depot/sub/"}));
    EXPECT_EQ(request->json["rgx"], " ?txt");
    EXPECT_FALSE(on_server("//depot/a.txt"));
    EXPECT_FALSE(on_server("//depot/sub/b.txt"));
    EXPECT_TRUE(modal.seen().empty());
    // A successful erase shows no message, refreshes once and closes the dialog.
    EXPECT_EQ(refreshes(), 1);
    EXPECT_FALSE(dialog.window->get_visible());
}

TEST_F(EraseDialogTest, PathsTheServerCouldNotDeleteAreToldBeforeTheRefresh) {
    // a.txt is opened in a pending change, so the server deletes sub/b.txt but cannot delete
    // a.txt.
    const auto pending = server().add_pending(user(), workspace());
    server().open_file(pending, "//depot/a.txt");
    auto dialog = open({"//depot/"});
    dialog.confirm_check->set_active(true);
    int refreshes_when_told = -1;
    // The answer runs while the message is shown, so it records how many refreshes had happened by
    // then.
    modal.answer_with([&](Gtk::Dialog&) {
        refreshes_when_told = refreshes();
        return Gtk::RESPONSE_OK;
    });
    confirm_and_erase(dialog);

    ASSERT_EQ(modal.seen().size(), 1u);
    EXPECT_EQ(modal.seen()[0].title, "Erase Error");
    EXPECT_EQ(modal.seen()[0].text, "Unable to delete some paths on server");
    EXPECT_EQ(modal.seen()[0].secondary_text, "See the log for details");
    EXPECT_TRUE(modal.seen()[0].has_transient_parent) << "on top of the erase window";
    // 0 here and 1 at the end shows that the message comes before the refresh.
    EXPECT_EQ(refreshes_when_told, 0);
    EXPECT_EQ(refreshes(), 1);
    EXPECT_TRUE(on_server("//depot/a.txt"));
    EXPECT_FALSE(on_server("//depot/sub/b.txt"));
    EXPECT_FALSE(dialog.window->get_visible());
}

TEST_F(EraseDialogTest, ARefusedEraseShowsTheServersTextAndKeepsTheDialog) {
    // Adding the same user again with no groups makes the server refuse the erase with kNotAdmin.
    server().add_user(user(), password(), {});
    auto dialog = open({"//depot/a.txt"});
    confirm_and_erase(dialog);

    ASSERT_EQ(modal.seen().size(), 1u);
    EXPECT_EQ(modal.seen()[0].title, "Erase Error");
    EXPECT_EQ(modal.seen()[0].text, "Failed to erase");
    EXPECT_EQ(modal.seen()[0].secondary_text, std::string(hvtest::kNotAdmin));
    EXPECT_TRUE(modal.seen()[0].has_transient_parent) << "on top of the erase window";
    EXPECT_EQ(refreshes(), 1);
    EXPECT_TRUE(dialog.window->get_visible());
    EXPECT_TRUE(dialog.erase_button->is_sensitive());
    EXPECT_TRUE(on_server("//depot/a.txt"));
}

// With no paths and the box ticked, the dialog logs "no path to erase" under its own logger, sends
// nothing and stays open.
TEST_F(EraseDialogTest, AnEmptyListSendsNothing) {
    auto dialog = open({});
    dialog.confirm_check->set_active(true);
    server().clear_requests();
    press(*dialog.erase_button);
    hvui::test::pump_pending();

    EXPECT_TRUE(server().requests().empty());
    const auto records = records_of("hvui::ui::dialog::erase");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "no path to erase");
    EXPECT_TRUE(dialog.window->get_visible());
}

TEST_F(EraseDialogTest, ADoublePressErasesOnce) {
    auto dialog = open({"//depot/a.txt"});
    dialog.confirm_check->set_active(true);
    press(*dialog.erase_button);
    // The button turns insensitive right on the first press, so the second press does nothing and
    // exactly one Erase request is sent.
    EXPECT_FALSE(dialog.erase_button->is_sensitive());
    press(*dialog.erase_button);
    ASSERT_TRUE(pump_until([&] { return !dialog.window->get_visible(); }));
    EXPECT_EQ(server().requests_of(Command::Erase).size(), 1u);
}

TEST_F(EraseDialogTest, ClosedWhileTheEraseRunsNothingFollows) {
    // The reply is stalled so that the dialog can be closed while its request is still waiting.
    server().stall_next_reply(Command::Erase);
    auto dialog = open({"//depot/a.txt"});
    dialog.confirm_check->set_active(true);
    press(*dialog.erase_button);
    ASSERT_TRUE(pump_until([&] { return server().last_request(Command::Erase).has_value(); }));
    dialog.window->close();
    ASSERT_TRUE(pump_until([&] { return !dialog.window->get_visible(); }));
    server().stop();
    // Stopping the server lets the stalled request end; waiting up to 10 seconds for the workers
    // queues any late callback before the last pump, which must then bring no refresh and no
    // message.
    EXPECT_TRUE(hvui::request::wait_for_workers(std::chrono::seconds(10)));
    hvui::test::pump_pending();

    EXPECT_EQ(refreshes(), 0);
    EXPECT_TRUE(modal.seen().empty());
}

} // namespace
