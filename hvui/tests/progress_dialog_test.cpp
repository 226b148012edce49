#include "hvui/src/request.hpp"
#include "hvui/src/ui/dialog/progress_dialog.hpp"
#include "hvui/src/ui/dialog/window_keep.hpp"
#include "hvui/tests/pump.hpp"
#include "hvui/tests/scripted_modal_runner.hpp"
#include "testsupport/server_fixture.hpp"

#include <gtest/gtest.h>
#include <latch>

namespace {

namespace progress = hvui::ui::dialog::progress;
using hvclib::ProgressCount;
using hvui::app::AppMsg;
using hvui::test::pump_until;

// Lets the test decide when an operation goes on.
struct Gate {
    std::shared_ptr<std::latch> latch = std::make_shared<std::latch>(1);
    void open() const { latch->count_down(); }
    void wait() const { latch->wait(); }
};

class ProgressDialogTest : public hvtest::ServerTest {
  protected:
    void SetUp() override {
        hvtest::ServerTest::SetUp();
        auto [sender, receiver] = hvui::channel::make_channel<AppMsg>();
        m_sender.emplace(std::move(sender));
        std::move(receiver).attach([messages = m_messages](AppMsg message) { messages->push_back(message); });
    }
    void TearDown() override {
        server().stop(); // a command still waiting on the server ends now
        hvui::request::wait_for_workers(std::chrono::seconds(10));
        hvui::test::pump_pending();
        hvtest::ServerTest::TearDown();
    }

    hvui::LoginInfo login() const { return {address(), user(), workspace(), uid()}; }

    progress::ProgressDialog shown_dialog(const std::string& title = "Sync Files") {
        auto dialog = progress::build_progress_dialog(login(), title, *m_sender);
        dialog.window->show_all();
        return dialog;
    }

    std::shared_ptr<Gtk::Window> extra_window() {
        auto window = std::make_shared<Gtk::Window>();
        window->set_title("the dialog that started it");
        window->show_all();
        return window;
    }

    const std::vector<AppMsg>& messages() const { return *m_messages; }

    hvui::test::ScriptedModalRunner modal;

  private:
    std::optional<hvui::app::AppSender> m_sender;
    std::shared_ptr<std::vector<AppMsg>> m_messages = std::make_shared<std::vector<AppMsg>>();
};

TEST_F(ProgressDialogTest, ABuiltDialogCountsAndItsStopAnswersAtOnce) {
    auto dialog = shown_dialog("Submit Files");
    EXPECT_EQ(dialog.window->get_title(), "Submit Files");
    EXPECT_EQ(dialog.sync_step->get_text(), "Counting files...");
    EXPECT_EQ(dialog.progress_bar->get_fraction(), 0.0);
    EXPECT_TRUE(dialog.progress_bar->get_show_text());
    EXPECT_TRUE(dialog.spinner->property_active());
    EXPECT_FALSE(dialog.stop_signal.is_set());

    dialog.stop_button->clicked();
    EXPECT_TRUE(dialog.stop_signal.is_set());
    EXPECT_EQ(dialog.sync_step->get_text(), "Stopping...");
    EXPECT_FALSE(dialog.stop_button->get_sensitive()) << "a second press starts nothing";
    EXPECT_TRUE(dialog.window->get_visible()) << "the window waits for the operation's next step";
}

TEST_F(ProgressDialogTest, ClosingTheWindowIsAStopAndLetsTheWindowGo) {
    const auto kept_before = hvui::ui::dialog::kept_windows();
    std::weak_ptr<Gtk::Window> weak;
    hvclib::StopFlag stop;
    {
        auto dialog = shown_dialog();
        weak = dialog.window;
        stop = dialog.stop_signal;
    }
    EXPECT_EQ(hvui::ui::dialog::kept_windows(), kept_before + 1) << "shown, it outlives its record";
    weak.lock()->close();
    ASSERT_TRUE(pump_until([&] { return weak.expired(); }));
    EXPECT_TRUE(stop.is_set());
    EXPECT_EQ(hvui::ui::dialog::kept_windows(), kept_before);
}

TEST_F(ProgressDialogTest, ReportsMoveTheBarAndTheEndRefreshesAndClosesBothWindows) {
    auto dialog = shown_dialog();
    auto extra = extra_window();
    Gate gate;
    progress::run_operation(dialog, hvui::app::msg::Refresh{}, extra,
                            [gate](hvclib::ProgressSender sender, hvclib::StopFlag) -> hvlib::Result<void> {
                                sender.send(ProgressCount{0, 4});
                                sender.send(ProgressCount{1, 4});
                                gate.wait();
                                sender.send(ProgressCount{4, 4});
                                sender.send(std::nullopt);
                                return {};
                            });
    ASSERT_TRUE(pump_until([&] { return dialog.sync_step->get_text() == "1/4"; }));
    EXPECT_DOUBLE_EQ(dialog.progress_bar->get_fraction(), 0.25);
    EXPECT_TRUE(dialog.spinner->property_active());

    gate.open();
    ASSERT_TRUE(pump_until([&] { return !dialog.window->get_visible(); }));
    EXPECT_FALSE(extra->get_visible());
    EXPECT_EQ(messages(), std::vector<AppMsg>{hvui::app::msg::Refresh{}});
    EXPECT_TRUE(modal.seen().empty());
}

TEST_F(ProgressDialogTest, AFailureIsShownRefreshesAndLeavesTheStartingWindowOpen) {
    auto dialog = shown_dialog("Shelve Files");
    auto extra = extra_window();
    progress::run_operation(dialog, hvui::app::msg::RefreshTab{}, extra,
                            [](hvclib::ProgressSender sender, hvclib::StopFlag) -> hvlib::Result<void> {
                                sender.send(ProgressCount{0, 2});
                                return hvlib::fail("//depot/a.txt -- locked by bob");
                            });
    ASSERT_TRUE(pump_until([&] { return modal.seen().size() == 1; }));
    EXPECT_EQ(modal.seen()[0].title, "Shelve Files");
    EXPECT_EQ(modal.seen()[0].text, "//depot/a.txt -- locked by bob");
    EXPECT_EQ(modal.seen()[0].message_type, Gtk::MESSAGE_ERROR);
    EXPECT_FALSE(dialog.window->get_visible());
    EXPECT_TRUE(extra->get_visible());
    EXPECT_EQ(messages(), std::vector<AppMsg>{hvui::app::msg::RefreshTab{}});
}

TEST_F(ProgressDialogTest, AStopClosesOnlyTheProgressWindowAtTheNextStepWithoutRefresh) {
    for (const bool close_instead : {false, true}) {
        SCOPED_TRACE(close_instead ? "window closed" : "stop pressed");
        auto dialog = shown_dialog();
        auto extra = extra_window();
        Gate gate;
        auto ended = std::make_shared<std::atomic<bool>>(false);
        progress::run_operation(
            dialog, hvui::app::msg::Refresh{}, extra,
            [gate, ended](hvclib::ProgressSender sender, hvclib::StopFlag stop) -> hvlib::Result<void> {
                sender.send(ProgressCount{0, 2});
                gate.wait();
                sender.send(ProgressCount{1, 2});
                auto stopped = hvclib::check_stop(stop);
                *ended = true;
                return stopped;
            });
        ASSERT_TRUE(pump_until([&] { return dialog.sync_step->get_text() == "0/2"; }));
        if (close_instead)
            dialog.window->close();
        else
            dialog.stop_button->clicked();
        hvui::test::pump_pending();
        EXPECT_EQ(dialog.window->get_visible(), !close_instead);

        gate.open();
        ASSERT_TRUE(pump_until([&] { return !dialog.window->get_visible() && *ended; }));
        hvui::request::wait_for_workers(std::chrono::seconds(5));
        hvui::test::pump_pending();
        EXPECT_TRUE(extra->get_visible());
        EXPECT_TRUE(messages().empty());
        EXPECT_TRUE(modal.seen().empty()) << "a stop is not a failure to show";
    }
}

TEST_F(ProgressDialogTest, ASyncFetchesItsFilesUnderTheDialog) {
    for (const char* arc : {"//depot/a.txt", "//depot/b.txt", "//depot/c/d.txt"})
        server().submit_file(arc, std::string("contents of ") + arc);
    auto dialog = shown_dialog();
    auto extra = extra_window();
    progress::run_sync(
        dialog,
        {.change_list = {}, .path_list = {"//depot/"}, .force = false, .rgx = "", .extra_window = extra});
    ASSERT_TRUE(pump_until([&] { return !dialog.window->get_visible(); }));
    EXPECT_EQ(read_local("//depot/c/d.txt"), "contents of //depot/c/d.txt");
    EXPECT_FALSE(extra->get_visible());
    EXPECT_EQ(messages(), std::vector<AppMsg>{hvui::app::msg::Refresh{}});
}

TEST_F(ProgressDialogTest, ASubmitRefusedByTheServerShowsItsText) {
    auto dialog = shown_dialog("Submit Files");
    progress::run_submit(dialog, {.files = {"//depot/none.txt"},
                                  .description = "d",
                                  .rgx = "",
                                  .pending = -1,
                                  .extra_window = nullptr});
    ASSERT_TRUE(pump_until([&] { return modal.seen().size() == 1; }));
    EXPECT_FALSE(modal.seen()[0].text.empty());
    EXPECT_EQ(messages(), std::vector<AppMsg>{hvui::app::msg::Refresh{}});
    ASSERT_TRUE(server().last_request(hvtest::Command::Submit).has_value());
}

} // namespace
