/*
 * Tests how the main window handles messages on its app channel. Each test sends Refresh,
 * RefreshTab or Show messages on a copy of `main->app_sender`, runs the main loop, and then checks
 * what was recorded by the fake tree (`tree->calls`) and the tab log (`tabs_log->refreshed`,
 * `tabs_log->history_paths`). The `AppMessages` fixture sets up the open tabs and clears both
 * records first, so each expectation sees only the effect of the message under test.
 */
#include "hvui/tests/main_window_fixture.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using hvui::app::AppMsg;
using hvui::app::msg::Refresh;
using hvui::app::msg::RefreshTab;
using hvui::app::msg::ShowInArc;
using hvui::app::msg::ShowInWorkspace;
using hvui::test::MainWindowTest;
using hvui::test::pump_pending;
using Names = std::vector<std::string>;

// The app channel as the views use it: messages sent on a clone of the main
// window's sender and handled on the main loop.
class AppMessages : public MainWindowTest {
  protected:
    // Clears the refresh record after the base setup so that a refresh made while the window was
    // built does not count against the first expectation.
    void SetUp() override {
        MainWindowTest::SetUp();
        tabs_log->refreshed.clear();
    }

    void send(AppMsg message) {
        const auto sender = main->app_sender;
        // Each send must succeed, and pending events are pumped before returning so that the
        // handler has already run when the test reads the logs.
        ASSERT_TRUE(sender.send(std::move(message)).has_value());
        pump_pending();
    }

    // Replaces the open tabs with exactly `names`, in order, and then clears both logs so that the
    // tab changes themselves are not taken for effects of the message.
    void show_only(const Names& names) {
        for (const auto& open : main->tabs->page_names())
            main->tabs->remove_tab(open);
        for (const auto& name : names)
            main->tabs->add_tab(name);
        // The last name becomes the shown tab; an empty list leaves no tab open or selected.
        if (!names.empty()) main->tabs->select_tab(names.back());
        tabs_log->refreshed.clear();
        tree->calls.clear();
    }
};

// With no tab open, Refresh reaches only the tree.
TEST_F(AppMessages, RefreshWithoutATabRefreshesOnlyTheTree) {
    show_only({});
    send(Refresh{});
    EXPECT_EQ(tree->calls, Names{"refresh_current_tree"});
    EXPECT_TRUE(tabs_log->refreshed.empty());
}

// The history tab is shown. Its path is the first selected entry only when that entry is a file:
// one ending in "/" counts as a folder and gives no path, as does an empty selection. The tree and
// the tab are refreshed in every case.
TEST_F(AppMessages, RefreshGivesTheHistoryTabTheFirstSelectedFileButNotAFolder) {
    show_only({"pending", "history"});
    const struct {
        Names selection;
        Names history_paths;
    } cases[] = {
        {{"/ws/a.txt", "/ws/b.txt"}, {"/ws/a.txt"}},
        {{"/ws/dir/", "/ws/b.txt"}, {}},
        {{}, {}},
    };
    // All three records are reset on each pass so that each case is judged on its own send.
    for (const auto& c : cases) {
        tree->selection = c.selection;
        tabs_log->history_paths.clear();
        tabs_log->refreshed.clear();
        tree->calls.clear();
        send(Refresh{});
        EXPECT_EQ(tabs_log->history_paths, c.history_paths);
        EXPECT_EQ(tree->calls, Names{"refresh_current_tree"});
        EXPECT_EQ(tabs_log->refreshed, Names{"history"});
    }
}

// RefreshTab refreshes whichever tab is shown and ignores the name it carries: with "submit"
// shown, a request naming "pending" still refreshes "submit".
TEST_F(AppMessages, RefreshTabRefreshesTheTabShownWhateverItsNameAndLeavesTheTree) {
    show_only({"pending", "submit"});
    send(RefreshTab{"pending"});
    EXPECT_EQ(tabs_log->refreshed, Names{"submit"});
    EXPECT_TRUE(tree->calls.empty());

    tabs_log->refreshed.clear();
    send(RefreshTab{std::nullopt});
    EXPECT_EQ(tabs_log->refreshed, Names{"submit"});
}

// A new history path is taken only when the message names "history" and the history tab is the one
// shown.
TEST_F(AppMessages, RefreshTabNamedHistoryWhileTheHistoryTabIsShownTakesTheSelectedFile) {
    show_only({"history"});
    tree->selection = {"//depot/a.txt"};
    send(RefreshTab{"history"});
    EXPECT_EQ(tabs_log->history_paths, Names{"//depot/a.txt"});
    EXPECT_EQ(tabs_log->refreshed, Names{"history"});

    // Any other name refreshes the history tab without a new path.
    tabs_log->history_paths.clear();
    send(RefreshTab{"pending"});
    send(RefreshTab{std::nullopt});
    EXPECT_TRUE(tabs_log->history_paths.empty());
    // Three refreshes: one from the "history" send and one each from the "pending" and nullopt
    // sends.
    EXPECT_EQ(tabs_log->refreshed, (Names{"history", "history", "history"}));
}

// With no tab to refresh, nothing is touched, not even the tree.
TEST_F(AppMessages, RefreshTabWithoutATabDoesNothing) {
    show_only({});
    send(RefreshTab{std::nullopt});
    EXPECT_TRUE(tabs_log->refreshed.empty());
    EXPECT_TRUE(tree->calls.empty());
}

// Four messages are queued before the loop runs. The expectation checks that all of them reach the
// tree in send order, with the Refresh in the middle of the burst producing
// `refresh_current_tree`.
TEST_F(AppMessages, ShowMessagesGoToTheirTreeAndABurstIsHandledInOrder) {
    const auto sender = main->app_sender;
    ASSERT_TRUE(sender.send(ShowInArc{"//depot/a.txt"}).has_value());
    ASSERT_TRUE(sender.send(ShowInWorkspace{"/ws/a.txt"}).has_value());
    ASSERT_TRUE(sender.send(Refresh{}).has_value());
    ASSERT_TRUE(sender.send(ShowInArc{"//depot/b/"}).has_value());
    // Sending alone runs no handler, so clearing here drops only earlier calls and keeps none of
    // the burst.
    tree->calls.clear();
    ASSERT_TRUE(hvui::test::pump_until([&] { return !tree->calls.empty(); }));
    EXPECT_EQ(tree->calls, (Names{"show_in_arc //depot/a.txt", "show_in_workspace /ws/a.txt",
                                  "refresh_current_tree", "show_in_arc //depot/b/"}));
}

TEST_F(AppMessages, AWorkerThreadsMessageIsHandledOnTheMainLoop) {
    tree->calls.clear();
    // The sender is copied into the worker and the send result is discarded. `join` makes sure the
    // message is queued before the main loop is pumped.
    std::jthread worker([sender = main->app_sender] { (void)sender.send(ShowInArc{"//from/worker"}); });
    worker.join();
    EXPECT_TRUE(hvui::test::pump_until([&] { return !tree->calls.empty(); }));
    EXPECT_EQ(tree->calls, Names{"show_in_arc //from/worker"});
}

} // namespace
