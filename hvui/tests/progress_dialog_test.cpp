/*
 * Tests the progress dialog, which runs file operations on worker threads against a test server.
 * build_progress_dialog makes the window with its step text, bar, spinner, Stop button and stop
 * flag. run_operation runs a body that reports ProgressCount steps through a sender, and run_sync,
 * run_submit, run_shelve, run_get_shelved and run_revert_unchanged run real transfers. When a body
 * fails, the progress window closes, an error opens over the starting window (or over the progress
 * window if there is none), and a refresh message goes to the app channel; a stop shows no error
 * and sends no refresh. The fixture collects those messages and the modal dialogs for each test to
 * check.
 */
#include "hvlib/src/path.hpp"
#include "hvui/src/accessible.hpp"
#include "hvui/src/ops/progress_stops.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/startup.hpp"
#include "hvui/src/ui/dialog/progress_dialog.hpp"
#include "hvui/src/ui/dialog/window_keep.hpp"
#include "hvui/tests/pump.hpp"
#include "hvui/tests/scripted_modal_runner.hpp"
#include "hvui/tests/short_reply_bound.hpp"
#include "testsupport/hostile_server.hpp"
#include "testsupport/server_fixture.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <latch>

namespace {

using hvui::test::ShortReplyBound;

namespace progress = hvui::ui::dialog::progress;
using hvclib::ProgressCount;
using hvui::app::AppMsg;
using hvui::test::pump_until;

// Lets the test decide when an operation goes on.
struct Gate {
    // The latch is held in a shared_ptr, so every copy of the Gate captured by a worker's lambda
    // waits on the same latch. Its count is one, so a single open() lets every wait() through.
    std::shared_ptr<std::latch> latch = std::make_shared<std::latch>(1);
    void open() const { latch->count_down(); }
    void wait() const { latch->wait(); }
};

class ProgressDialogTest : public hvtest::ServerTest {
  protected:
    // The receiver's handler holds its own copy of the vector's shared_ptr and appends each AppMsg
    // delivered to it.
    void SetUp() override {
        hvtest::ServerTest::SetUp();
        auto [sender, receiver] = hvui::channel::make_channel<AppMsg>();
        m_sender.emplace(std::move(sender));
        std::move(receiver).attach([messages = m_messages](AppMsg message) { messages->push_back(message); });
    }
    void TearDown() override {
        server().stop(); // a command still waiting on the server ends now
        // Workers get up to ten seconds to end, then pending main-loop work runs, all before the
        // base fixture stops its server.
        hvui::request::wait_for_workers(std::chrono::seconds(10));
        hvui::test::pump_pending();
        hvtest::ServerTest::TearDown();
    }

    // A LoginInfo for the fixture's own server, user, workspace and uid.
    hvui::LoginInfo login() const { return {address(), user(), workspace(), uid()}; }

    progress::ProgressDialog shown_dialog(const std::string& title = "Sync Files") {
        auto dialog = progress::build_progress_dialog(login(), title, *m_sender);
        dialog.window->show_all();
        return dialog;
    }

    // Stands for the window an operation was started from; tests check whether each kind of ending
    // closes it.
    std::shared_ptr<Gtk::Window> extra_window() {
        auto window = std::make_shared<Gtk::Window>();
        window->set_title("the dialog that started it");
        window->show_all();
        return window;
    }

    const std::vector<AppMsg>& messages() const { return *m_messages; }
    hvui::app::AppSender messages_sender() const { return *m_sender; }

    // Records the modal dialogs shown. seen() lists each one's title, text, message type and
    // whether it had a transient parent, and answer_with sets how they are answered.
    hvui::test::ScriptedModalRunner modal;

  private:
    // Optional because the sender comes from the channel made in SetUp, after the fixture is
    // constructed.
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
    EXPECT_EQ(hvui::accessible::name_of(*dialog.stop_button), "Stop") << "not the name of its icon";

    dialog.stop_button->clicked();
    EXPECT_TRUE(dialog.stop_signal.is_set());
    EXPECT_EQ(dialog.sync_step->get_text(), "Stopping...");
    EXPECT_FALSE(dialog.stop_button->get_sensitive()) << "a second press starts nothing";
    EXPECT_TRUE(dialog.window->get_visible()) << "the window waits for the operation's next step";
}

TEST_F(ProgressDialogTest, ClosingTheWindowIsAStopAndLetsTheWindowGo) {
    // kept_windows counts windows held alive while shown. The dialog record goes out of scope at
    // the closing brace below, but the shown window stays kept until it is closed.
    const auto kept_before = hvui::ui::dialog::kept_windows();
    std::weak_ptr<Gtk::Window> weak;
    hvclib::StopFlag stop;
    {
        auto dialog = shown_dialog();
        weak = dialog.window;
        stop = dialog.stop_signal;
    }
    EXPECT_EQ(hvui::ui::dialog::kept_windows(), kept_before + 1) << "shown, it outlives its record";
    // Closing the window sets the stop flag and drops the last hold on it, so the weak_ptr
    // expires.
    weak.lock()->close();
    ASSERT_TRUE(pump_until([&] { return weak.expired(); }));
    EXPECT_TRUE(stop.is_set());
    EXPECT_EQ(hvui::ui::dialog::kept_windows(), kept_before);
}

TEST_F(ProgressDialogTest, ReportsMoveTheBarAndTheEndRefreshesAndClosesBothWindows) {
    auto dialog = shown_dialog();
    auto extra = extra_window();
    // The body reports 1 of 4 and then blocks on the gate, so the test can look at the window in
    // the middle of the operation.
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
    // 1 of 4 shows as the step text 1/4 and as a bar fraction of 1/4 = 0.25.
    ASSERT_TRUE(pump_until([&] { return dialog.sync_step->get_text() == "1/4"; }));
    EXPECT_DOUBLE_EQ(dialog.progress_bar->get_fraction(), 0.25);
    EXPECT_TRUE(dialog.spinner->property_active());

    gate.open();
    // Once the gate opens, the body reports 4/4 and returns success. Both windows hide, a single
    // Refresh message goes out and no modal dialog is shown.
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
                                // The failure's text is what the modal dialog shows, word for
                                // word.
                                return hvlib::fail("//depot/a.txt -- locked by bob");
                            });
    ASSERT_TRUE(pump_until([&] { return modal.seen().size() == 1; }));
    EXPECT_EQ(modal.seen()[0].title, "Shelve Files");
    EXPECT_EQ(modal.seen()[0].text, "//depot/a.txt -- locked by bob");
    EXPECT_EQ(modal.seen()[0].message_type, Gtk::MESSAGE_ERROR);
    EXPECT_TRUE(modal.seen()[0].has_transient_parent) << "the error opens on top of the starting window";
    EXPECT_FALSE(dialog.window->get_visible());
    EXPECT_TRUE(extra->get_visible());
    ASSERT_TRUE(pump_until([&] { return !messages().empty(); })) << "the views refresh after the error";
    EXPECT_EQ(messages(), std::vector<AppMsg>{hvui::app::msg::RefreshTab{}});
}

TEST_F(ProgressDialogTest, AStopClosesOnlyTheProgressWindowAtTheNextStepWithoutRefresh) {
    // Runs once with the Stop button and once by closing the window; both must end the same way.
    for (const bool close_instead : {false, true}) {
        SCOPED_TRACE(close_instead ? "window closed" : "stop pressed");
        auto dialog = shown_dialog();
        auto extra = extra_window();
        Gate gate;
        // Set by the worker just before it returns, so the test knows the body got past its stop
        // check.
        auto ended = std::make_shared<std::atomic<bool>>(false);
        progress::run_operation(
            dialog, hvui::app::msg::Refresh{}, extra,
            [gate, ended](hvclib::ProgressSender sender, hvclib::StopFlag stop) -> hvlib::Result<void> {
                sender.send(ProgressCount{0, 2});
                gate.wait();
                sender.send(ProgressCount{1, 2});
                // The flag was set while the worker waited on the gate, so check_stop's result is
                // what the body returns.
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
        // After Stop the window stays up until the operation's next step; closing it hides it at
        // once.
        EXPECT_EQ(dialog.window->get_visible(), !close_instead);

        gate.open();
        ASSERT_TRUE(pump_until([&] { return !dialog.window->get_visible() && *ended; }));
        // Waits for the worker and runs its last callbacks, so a late refresh or error would be
        // caught by the checks below.
        hvui::request::wait_for_workers(std::chrono::seconds(5));
        hvui::test::pump_pending();
        EXPECT_TRUE(extra->get_visible());
        EXPECT_TRUE(messages().empty());
        EXPECT_TRUE(modal.seen().empty()) << "a stop is not a failure to show";
    }
}

TEST_F(ProgressDialogTest, ASyncFetchesItsFilesUnderTheDialog) {
    // Three files on the server, one of them in a subfolder; syncing //depot/ fetches the nested
    // one too, which is checked on disk.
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
    // No file was opened for this submit, so the server refuses it. The test checks only that some
    // text reached the error and that a Submit request was sent.
    progress::run_submit(dialog, {.files = {"//depot/none.txt"},
                                  .description = "d",
                                  .rgx = "",
                                  .pending = -1,
                                  .extra_window = nullptr});
    ASSERT_TRUE(pump_until([&] { return modal.seen().size() == 1; }));
    EXPECT_FALSE(modal.seen()[0].text.empty());
    ASSERT_TRUE(pump_until([&] { return !messages().empty(); }));
    EXPECT_EQ(messages(), std::vector<AppMsg>{hvui::app::msg::Refresh{}});
    ASSERT_TRUE(server().last_request(hvtest::Command::Submit).has_value());
}

// ---- a server that falls silent in the middle of a transfer ----

struct SilentCase {
    // Each case holds: the test name, the dialog title, the request the server holds, how to start
    // the operation with its starting window, and the message expected after the error.
    const char* name;
    const char* title;
    hvtest::Command command;
    std::function<void(progress::ProgressDialog&, std::shared_ptr<Gtk::Window>)> run;
    AppMsg end_message;
};

class SilentTransferTest : public ProgressDialogTest, public ::testing::WithParamInterface<SilentCase> {};

// The transfer ends with an error once the server has said nothing for the
// program's reply bound: the progress window closes, the error opens on top
// of the window that started the transfer, then the views refresh.
TEST_P(SilentTransferTest, ATransferOnASilentServerEndsWithAnErrorOnTopOfItsWindow) {
    const SilentCase& c = GetParam();
    ShortReplyBound bound("300");
    // The fixture server holds back its next reply to this command, so the transfer waits until
    // the reply bound ends it.
    server().stall_next_reply(c.command);
    auto dialog = shown_dialog(c.title);
    auto extra = extra_window();
    // The starting window is kept above, where it would cover an error opened without a transient
    // parent.
    extra->set_keep_above(true);

    c.run(dialog, extra);

    // If no error comes, the failure message prints the step text the dialog was stuck on.
    ASSERT_TRUE(pump_until([&] { return modal.seen().size() == 1; }))
        << "still " << dialog.sync_step->get_text();
    EXPECT_EQ(modal.seen()[0].text, "timed out waiting for the server");
    EXPECT_EQ(modal.seen()[0].message_type, Gtk::MESSAGE_ERROR);
    EXPECT_TRUE(modal.seen()[0].has_transient_parent) << "an error without a parent opens behind the window";
    EXPECT_TRUE(pump_until([&] { return !dialog.window->get_visible(); }));
    EXPECT_TRUE(extra->get_visible()) << "the user may try again";
    ASSERT_TRUE(pump_until([&] { return !messages().empty(); }));
    EXPECT_EQ(messages(), std::vector<AppMsg>{c.end_message});
}

// Each case holds back the request its transfer waits on. Shelve ends with RefreshTab and the
// others with Refresh.
INSTANTIATE_TEST_SUITE_P(
    Transfers, SilentTransferTest,
    ::testing::Values(SilentCase{"sync", "Sync Files", hvtest::Command::Sync,
                                 [](progress::ProgressDialog& dialog, std::shared_ptr<Gtk::Window> extra) {
                                     progress::run_sync(dialog, {.change_list = {},
                                                                 .path_list = {"//depot/a.txt"},
                                                                 .force = false,
                                                                 .rgx = "",
                                                                 .extra_window = std::move(extra)});
                                 },
                                 hvui::app::msg::Refresh{}},
                      SilentCase{"submit", "Submit Files", hvtest::Command::Submit,
                                 [](progress::ProgressDialog& dialog, std::shared_ptr<Gtk::Window> extra) {
                                     progress::run_submit(dialog, {.files = {"//depot/a.txt"},
                                                                   .description = "d",
                                                                   .rgx = "",
                                                                   .pending = -1,
                                                                   .extra_window = std::move(extra)});
                                 },
                                 hvui::app::msg::Refresh{}},
                      SilentCase{"shelve", "Shelve Files", hvtest::Command::Shelve,
                                 [](progress::ProgressDialog& dialog, std::shared_ptr<Gtk::Window> extra) {
                                     progress::run_shelve(dialog, {.pending = 7,
                                                                   .files = {"//depot/a.txt"},
                                                                   .rgx = "",
                                                                   .extra_window = std::move(extra)});
                                 },
                                 hvui::app::msg::RefreshTab{}},
                      SilentCase{"get_shelved", "Get Shelved Files", hvtest::Command::GetShelved,
                                 [](progress::ProgressDialog& dialog, std::shared_ptr<Gtk::Window> extra) {
                                     progress::run_get_shelved(dialog, {.pending = 7,
                                                                        .files = {"//depot/a.txt"},
                                                                        .rgx = "",
                                                                        .override_local = true,
                                                                        .extra_window = std::move(extra)});
                                 },
                                 hvui::app::msg::Refresh{}},
                      // Started from the pending tab, without a window of its
                      // own: the error opens on top of the progress window.
                      SilentCase{"revert_unchanged", "Revert if unchanged", hvtest::Command::Status,
                                 [](progress::ProgressDialog& dialog, std::shared_ptr<Gtk::Window>) {
                                     progress::run_revert_unchanged(dialog, {.files = {"//depot/a.txt"}});
                                 },
                                 hvui::app::msg::Refresh{}}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- Stop while the server is silent ----

struct StopCase {
    const char* name;
    hvtest::Command silent; // the request the server holds without an answer
    // Starts the operation on the dialog, with no starting window.
    std::function<void(progress::ProgressDialog&)> run;
};

class StopOnSilenceTest : public ProgressDialogTest, public ::testing::WithParamInterface<StopCase> {
  protected:
    // //depot/a.txt opened for edit, its local copy the server's revision:
    // a revert of unchanged files sends every one of its requests.
    void open_unchanged_file() {
        // Submits a.txt and writes the same text locally. It records the server's latest version
        // as had, with the local file's modification time in milliseconds, then opens the file in
        // a new pending change. The file is left open and unchanged.
        server().submit_file("//depot/a.txt", "same");
        const auto path = write_local("//depot/a.txt", "same");
        server().set_have(workspace(), "//depot/a.txt", server().latest_version("//depot/a.txt"),
                          hvlib::path::system_time_to_millis(std::filesystem::last_write_time(path)));
        server().open_file(server().add_pending(user(), workspace()), "//depot/a.txt");
    }
};

// Stop ends the wait for a server that holds a request without answering: the
// progress window goes, without an error and without a refresh, long before
// the reply bound (which is left at its full length here).
TEST_P(StopOnSilenceTest, StopEndsTheWaitAndTheWindowGoes) {
    const StopCase& c = GetParam();
    open_unchanged_file();
    // The server holds the case's request without a reply.
    server().stall_next_reply(c.silent);
    auto dialog = shown_dialog();
    c.run(dialog);
    // Stop is pressed only once the held request has reached the server, so it ends a wait, not
    // the start.
    ASSERT_TRUE(pump_until([&] { return server().last_request(c.silent).has_value(); }))
        << "the request never reached the server";

    dialog.stop_button->clicked();
    EXPECT_EQ(dialog.sync_step->get_text(), "Stopping...");
    ASSERT_TRUE(pump_until([&] { return !dialog.window->get_visible(); }))
        << "still " << dialog.sync_step->get_text();
    // wait_for_workers returns true if the workers ended within the five seconds.
    EXPECT_TRUE(hvui::request::wait_for_workers(std::chrono::seconds(5)));
    hvui::test::pump_pending();
    EXPECT_TRUE(modal.seen().empty()) << "a stop is not a failure to show";
    EXPECT_TRUE(messages().empty());
    // When the held request came before any Revert, no Revert reached the server.
    if (c.silent != hvtest::Command::Revert)
        EXPECT_FALSE(server().last_request(hvtest::Command::Revert).has_value()) << "nothing is reverted";
}

// Sync holds Sync, with force set. The three revert cases each hold a different request that a
// revert of unchanged files sends: Status, GetWorkspace and Revert.
INSTANTIATE_TEST_SUITE_P(
    Operations, StopOnSilenceTest,
    ::testing::Values(StopCase{"sync", hvtest::Command::Sync,
                               [](progress::ProgressDialog& dialog) {
                                   progress::run_sync(dialog, {.change_list = {},
                                                               .path_list = {"//depot/a.txt"},
                                                               .force = true,
                                                               .rgx = "",
                                                               .extra_window = nullptr});
                               }},
                      StopCase{"revert_unchanged_status", hvtest::Command::Status,
                               [](progress::ProgressDialog& dialog) {
                                   progress::run_revert_unchanged(dialog, {.files = {"//depot/a.txt"}});
                               }},
                      StopCase{"revert_unchanged_workspace", hvtest::Command::GetWorkspace,
                               [](progress::ProgressDialog& dialog) {
                                   progress::run_revert_unchanged(dialog, {.files = {"//depot/a.txt"}});
                               }},
                      StopCase{"revert_unchanged_revert", hvtest::Command::Revert,
                               [](progress::ProgressDialog& dialog) {
                                   progress::run_revert_unchanged(dialog, {.files = {"//depot/a.txt"}});
                               }}),
    [](const auto& test) { return std::string(test.param.name); });

// Without a window that started it (a tree's sync), the progress window is
// what stays: the error opens on top of it, and it closes once the error has
// been answered.
TEST_F(ProgressDialogTest, WithoutAStartingWindowTheErrorOpensOnTopOfTheProgressWindow) {
    auto dialog = shown_dialog();
    bool shown_while_answering = false;
    // The answer is given while the error is open. It records whether the progress window was
    // still visible then and was the error's transient parent.
    modal.answer_with([&](Gtk::Dialog& error) {
        shown_while_answering =
            dialog.window->get_visible() && error.get_transient_for() == dialog.window.get();
        return Gtk::RESPONSE_OK;
    });
    // nullptr stands in the place of the starting window.
    progress::run_operation(dialog, hvui::app::msg::Refresh{}, nullptr,
                            [](hvclib::ProgressSender, hvclib::StopFlag) -> hvlib::Result<void> {
                                return hvlib::fail("connection reset by peer");
                            });
    ASSERT_TRUE(pump_until([&] { return modal.seen().size() == 1; }));
    EXPECT_TRUE(shown_while_answering);
    // The progress window, still visible when the error was answered, hides afterwards.
    ASSERT_TRUE(pump_until([&] { return !dialog.window->get_visible(); }));
    ASSERT_TRUE(pump_until([&] { return !messages().empty(); }));
    EXPECT_EQ(messages(), std::vector<AppMsg>{hvui::app::msg::Refresh{}});
}

// ---- quitting while a transfer runs ----

// Half a body, then silence: the sync has a temporary file open beside its
// target when the program quits.
hvtest::HostileScript half_a_body_then_silence(std::string cli_file) {
    // The script reads the client's first message and answers with a one-entry sync list for
    // cli_file. It reads the changed flags and sends 1, then half of one compressed file body, and
    // stalls.
    return [cli_file = std::move(cli_file)](hvtest::HostileLink& link) {
        using hvtest::wire::Flag;
        if (!link.read_message()) return;
        hvtest::content::SyncEntry entry;
        entry.file_id = 1;
        entry.arc_file = "//depot/a.txt";
        entry.cli_file = cli_file;
        entry.version = 2;
        entry.hash = std::optional<std::string>("hash");
        (void)link.send(Flag::Recv, hvtest::sync_list_text({entry}));
        (void)link.read_envelope(); // the changed flags
        (void)link.send(Flag::Recv, "1");
        // 400000 letters that vary by position: byte i is 'a' + (i*7919)%26, so i=0 gives a and
        // i=1 gives 'a'+15, that is p.
        std::string contents(400000, 'x');
        for (std::size_t i = 0; i < contents.size(); ++i)
            contents[i] = static_cast<char>('a' + (i * 7919) % 26);
        // Only the first half of the encoded body is sent, so the client has begun writing and
        // waits for the rest.
        const auto body =
            hvtest::wire::encode_transfer(hvtest::content::zstd_compress(contents), hvtest::wire::kFileMark);
        (void)link.send_raw(std::span(body).first(body.size() / 2));
        link.stall();
    };
}

// Collects every path under folder whose text contains .hvt anywhere.
std::vector<std::string> temporary_files(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.path().string().find(".hvt") != std::string::npos) found.push_back(entry.path().string());
    }
    return found;
}

// Quitting stops the transfers still running and waits (a bounded time) for
// them to clean up: no temporary file is left in the workspace.
TEST_F(ProgressDialogTest, QuittingStopsARunningTransferWhichLeavesNoTemporaryFile) {
    auto hostile = hvtest::HostileServer::start();
    // The hostile server answers in order: first the workspace request with root, then the sync
    // with the half body.
    hostile->then(hvtest::answer_workspace(root().string()));
    hostile->then(half_a_body_then_silence((root() / "a.txt").string()));
    // Built here rather than through shown_dialog, so that the login points at the hostile server
    // instead of the fixture's.
    auto dialog = progress::build_progress_dialog({hostile->address(), user(), workspace(), uid()},
                                                  "Sync Files", messages_sender());
    dialog.window->show_all();
    progress::run_sync(dialog, {.change_list = {},
                                .path_list = {"//depot/a.txt"},
                                .force = false,
                                .rgx = "",
                                .extra_window = nullptr});
    // A temporary file under root shows that the download has begun and is now stalled.
    ASSERT_TRUE(pump_until([&] { return !temporary_files(root()).empty(); }))
        << "the sync never began its download";
    EXPECT_EQ(hvui::ops::running_transfers(), 1);

    // finish_workers stops the running transfers and waits up to two seconds; true means they
    // ended in time.
    EXPECT_TRUE(hvui::finish_workers(std::chrono::seconds(2))) << "the stopped transfer did not end";

    EXPECT_EQ(temporary_files(root()), std::vector<std::string>{});
    // The body never finished, so the target file never appears.
    EXPECT_FALSE(std::filesystem::exists(root() / "a.txt"));
    EXPECT_EQ(hvui::ops::running_transfers(), 0);
    hostile->stop();
}

} // namespace
