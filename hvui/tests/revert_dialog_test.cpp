/*
 * Tests revert::open_revert, which shows a "Revert Files..." wait window, reverts the given depot
 * paths on the test server, then sends Refresh on the app channel and shows any failure in a modal
 * recorded by ScriptedModalRunner. The fixture opens two submitted files for edit in a pending
 * change and collects every AppMsg in a shared vector. Tests pump the main loop because both the
 * request's answer and channel messages arrive through it. Helpers find the visible wait window by
 * title and read its first non-empty text.
 */
#include "hvui/src/request.hpp"
#include "hvui/src/ui/dialog/revert.hpp"
#include "hvui/tests/pump.hpp"
#include "hvui/tests/scripted_modal_runner.hpp"
#include "hvui/tests/short_reply_bound.hpp"
#include "testsupport/server_fixture.hpp"

#include <gtest/gtest.h>
#include <gtkmm/label.h>

namespace {

namespace revert = hvui::ui::dialog::revert;
using hvtest::Command;
using hvui::app::AppMsg;
using hvui::test::pump_until;

// NOTE: a revert asks for the workspace first, so its own request is the
// second to arrive.
class RevertDialogTest : public hvtest::ServerTest {
  protected:
    void SetUp() override {
        hvtest::ServerTest::SetUp();
        // The receiver's callback holds its own copy of the shared vector, so messages are kept
        // however long the channel lives.
        auto [sender, receiver] = hvui::channel::make_channel<AppMsg>();
        m_sender.emplace(std::move(sender));
        std::move(receiver).attach([messages = m_messages](AppMsg message) { messages->push_back(message); });
        pending = server().add_pending(user(), workspace());
        // Each file is submitted once and then opened for edit in the pending change, so a revert
        // has something to give up.
        for (const char* arc : {"//depot/a.txt", "//depot/b.txt"}) {
            server().submit_file(arc, "x");
            server().open_file(pending, arc, "edit");
        }
    }
    void TearDown() override {
        // The server stops first so a stalled reply fails, then workers end, then their callbacks
        // run while the fixture still exists.
        server().stop();
        hvui::request::wait_for_workers(std::chrono::seconds(10));
        hvui::test::pump_pending();
        hvtest::ServerTest::TearDown();
    }

    hvui::LoginInfo login() const { return {address(), user(), workspace(), uid()}; }
    const hvui::app::AppSender& sender() const { return *m_sender; }
    const std::vector<AppMsg>& messages() const { return *m_messages; }

    // The shown wait window, if any.
    static Gtk::Window* wait_window() {
        // A hidden wait window does not count, so nullptr means it was closed, hidden or never
        // shown.
        for (Gtk::Window* window : Gtk::Window::list_toplevels())
            if (window->get_title() == "Revert Files..." && window->get_visible()) return window;
        return nullptr;
    }
    static std::string text_of(Gtk::Widget& widget) {
        // Depth first: the first non-empty text found under the widget wins; "" if there is none.
        if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) return label->get_text();
        if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
            for (auto* child : container->get_children())
                if (auto text = text_of(*child); !text.empty()) return text;
        return "";
    }

    std::int64_t pending = 0;
    hvui::test::ScriptedModalRunner modal;
    // Shown only in the refusal test, where it serves as the error dialog's transient parent.
    Gtk::Window view; // the window of the view that starts the revert

  private:
    std::optional<hvui::app::AppSender> m_sender;
    std::shared_ptr<std::vector<AppMsg>> m_messages = std::make_shared<std::vector<AppMsg>>();
};

TEST_F(RevertDialogTest, RevertsUnderAWaitWindowThenRefreshes) {
    // Stalled so the wait window stays up; wait_for_requests(2) counts the workspace request that
    // comes first.
    server().stall_next_reply(Command::Revert);
    revert::open_revert(view, login(), {"//depot/a.txt", "//depot/b.txt"}, revert::WaitText::Paths, sender());
    Gtk::Window* window = wait_window();
    ASSERT_NE(window, nullptr);
    // Paths text: a heading, then each path on its own line.
    EXPECT_EQ(text_of(*window), "Reverting Path\n//depot/a.txt\n//depot/b.txt");
    ASSERT_TRUE(server().wait_for_requests(2));
    hvui::test::pump_pending();
    EXPECT_TRUE(messages().empty()) << "the window stays while the server takes its time";
    // Even when the revert fails, the only message sent is a Refresh, and the failure appears in a
    // modal.
    server().stop(); // the stalled revert fails
    ASSERT_TRUE(pump_until([&] { return wait_window() == nullptr && !messages().empty(); }));
    EXPECT_EQ(messages(), std::vector<AppMsg>{hvui::app::msg::Refresh{}});
    ASSERT_TRUE(pump_until([&] { return modal.seen().size() == 1; }));
    EXPECT_EQ(modal.seen()[0].title, "Revert Files...");
}

TEST_F(RevertDialogTest, ASuccessfulRevertGivesUpTheChangesWithoutADialog) {
    revert::open_revert(view, login(), {"//depot/a.txt", "//depot/b.txt"}, revert::WaitText::Pending,
                        sender());
    ASSERT_NE(wait_window(), nullptr);
    // Pending text does not list the paths.
    EXPECT_EQ(text_of(*wait_window()), "Reverting files in pending...");
    ASSERT_TRUE(pump_until([&] { return !messages().empty(); }));
    EXPECT_EQ(wait_window(), nullptr);
    EXPECT_TRUE(server().opened_files(pending).empty());
    EXPECT_TRUE(modal.seen().empty());
}

TEST_F(RevertDialogTest, ARefusalIsShownWithTheServersTextOnTopOfTheViewsWindow) {
    // Made visible so the error dialog can be placed over it.
    view.show();
    server().fail_next_reply("//depot/a.txt -- not opened by you", Command::Revert);
    revert::open_revert(view, login(), {"//depot/a.txt"}, revert::WaitText::Paths, sender());
    // The refresh comes through the app channel, a turn of the main loop later.
    ASSERT_TRUE(pump_until(
        [&] { return modal.seen().size() == 1 && wait_window() == nullptr && !messages().empty(); }));
    EXPECT_EQ(modal.seen()[0].text, "//depot/a.txt -- not opened by you");
    EXPECT_EQ(modal.seen()[0].message_type, Gtk::MESSAGE_ERROR);
    EXPECT_TRUE(modal.seen()[0].has_transient_parent);
    EXPECT_EQ(messages(), std::vector<AppMsg>{hvui::app::msg::Refresh{}});
    EXPECT_EQ(wait_window(), nullptr);
}

TEST_F(RevertDialogTest, NothingSelectedSaysSoAndAsksNothing) {
    // With an empty list the info modal is shown at once, before any pumping, and no request is
    // started.
    revert::open_revert(view, login(), {}, revert::WaitText::Paths, sender());
    ASSERT_EQ(modal.seen().size(), 1u);
    EXPECT_EQ(modal.seen()[0].text, "Nothing selected");
    EXPECT_EQ(modal.seen()[0].message_type, Gtk::MESSAGE_INFO);
    hvui::test::pump_pending();
    EXPECT_EQ(wait_window(), nullptr);
    EXPECT_TRUE(server().requests().empty());
    EXPECT_TRUE(messages().empty());
}

TEST_F(RevertDialogTest, ClosingTheWaitWindowEarlyStillRefreshesAtTheEnd) {
    server().stall_next_reply(Command::Revert);
    revert::open_revert(view, login(), {"//depot/a.txt"}, revert::WaitText::Paths, sender());
    ASSERT_TRUE(server().wait_for_requests(2));
    // Closed while the revert is still stalled on the server.
    wait_window()->close();
    ASSERT_TRUE(pump_until([&] { return wait_window() == nullptr; }));
    server().stop();
    ASSERT_TRUE(pump_until([&] { return !messages().empty(); }));
    EXPECT_EQ(messages(), std::vector<AppMsg>{hvui::app::msg::Refresh{}});
}

// A server that takes the revert and then says nothing: the revert ends at
// the reply bound with the failure shown, the wait window gone and the views
// refreshed, instead of a wait window that turns for good.
TEST_F(RevertDialogTest, ASilentServerEndsTheRevertAtTheReplyBound) {
    // Shortens the reply bound so the stalled revert times out within the test rather than waiting
    // on the server.
    hvui::test::ShortReplyBound bound("300");
    server().stall_next_reply(Command::Revert);
    revert::open_revert(view, login(), {"//depot/a.txt"}, revert::WaitText::Paths, sender());
    ASSERT_TRUE(pump_until([&] { return modal.seen().size() == 1 && !messages().empty(); }));
    // The timeout comes back as an ordinary failure, shown in the modal just like a refusal.
    EXPECT_EQ(modal.seen()[0].text, "timed out waiting for the server");
    EXPECT_EQ(wait_window(), nullptr);
    EXPECT_EQ(messages(), std::vector<AppMsg>{hvui::app::msg::Refresh{}});
}

} // namespace
