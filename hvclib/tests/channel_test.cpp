/*
 * Tests for the channel pair from make_channel and for the progress pieces built on it: a sender
 * that can be copied and moved, a receiver with try_recv, recv, recv_for and recv_all, a shared
 * StopFlag, and a ProgressReporter that sends counts over a progress channel. The cases run from
 * one thread up to four threads sending at once. The closing rule checked throughout is that the
 * receiver reports Closed only once no live sender remains and every queued value has been taken;
 * until then an empty queue is Empty or is waited on.
 */
#include "hvclib/src/channel.hpp"
#include "hvclib/src/progress.hpp"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using hvclib::channel::make_channel;
using hvclib::channel::RecvError;

TEST(Channel, DeliversInOrderThenClosesWhenTheLastSenderGoes) {
    auto [tx, rx] = make_channel<int>();
    {
        // The copy is a second live sender. Leaving the block drops only the copy, and tx keeps
        // the channel open, which is why the later try_recv reports Empty rather than Closed.
        auto second = tx;
        EXPECT_TRUE(tx.send(1));
        EXPECT_TRUE(second.send(2));
    }
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(rx.try_recv(), 2);
    EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Empty)) << "one sender is still alive";
    EXPECT_TRUE(tx.send(3));
    { auto gone = std::move(tx); }
    // Moving tx into a block-scoped value that dies drops the last sender, yet the queued 3 is
    // still handed out before Closed.
    EXPECT_EQ(rx.recv(), 3) << "values sent before the close are still delivered";
    EXPECT_EQ(rx.recv(), std::unexpected(RecvError::Closed));
    // On a closed, drained channel recv_for returns Closed, not a timeout.
    EXPECT_EQ(rx.recv_for(std::chrono::seconds(5)), std::unexpected(RecvError::Closed));
}

TEST(Channel, SendingToAGoneReceiverIsDroppedWithoutBlocking) {
    auto [tx, rx] = make_channel<std::vector<int>>();
    EXPECT_TRUE(tx.is_connected());
    { auto gone = std::move(rx); }
    // Dropping the only receiver shows on the sender through is_connected, and send then returns
    // false instead of queuing.
    EXPECT_FALSE(tx.is_connected());
    EXPECT_FALSE(tx.send({1, 2, 3}));
}

TEST(Channel, MovedFromSenderNeitherSendsNorKeepsTheChannelOpen) {
    auto [tx, rx] = make_channel<int>();
    auto moved = std::move(tx);
    // tx was moved from, so its send returns false. It also no longer counts as a sender: once
    // moved is gone the receiver sees Closed.
    EXPECT_FALSE(tx.send(1)); // NOLINT(bugprone-use-after-move): a moved-from sender is inert
    EXPECT_TRUE(moved.send(2));
    { auto gone = std::move(moved); }
    EXPECT_EQ(rx.recv(), 2);
    EXPECT_EQ(rx.recv(), std::unexpected(RecvError::Closed));
}

TEST(Channel, ManyThreadsSendWhileOneReceives) {
    auto [tx, rx] = make_channel<int>();
    constexpr int per_thread = 1000;
    std::vector<std::jthread> senders;
    for (int t = 0; t < 4; ++t) {
        // Each thread captures its own copy of tx. The original is dropped right after, so the
        // receive loop ends only when all four copies are gone.
        senders.emplace_back([tx = tx, t] {
            for (int i = 0; i < per_thread; ++i)
                tx.send(t * per_thread + i);
        });
    }
    { auto mine = std::move(tx); }
    // last[t] is the highest value seen so far from thread t, and it starts at -1, below that
    // thread's first value t * 1000. For example, 2345 / 1000 is 2, so 2345 came from thread 2 and
    // must exceed thread 2's previous value.
    std::vector<int> last(4, -1);
    int count = 0;
    // recv yields values until the channel is Closed; the unexpected result is false and ends the
    // loop.
    while (auto v = rx.recv()) {
        const int t = *v / per_thread;
        EXPECT_GT(*v, last[t]) << "each sender's values arrive in its order";
        last[t] = *v;
        ++count;
    }
    // Four threads times 1000 sends: nothing was lost and nothing was delivered twice.
    EXPECT_EQ(count, 4 * per_thread);
}

TEST(Channel, RecvForWaitsForAValueFromAnotherThread) {
    auto [tx, rx] = make_channel<int>();
    // The thread's callable holds the only sender. After join, no sender is left, so the second
    // recv_for sees Closed.
    std::jthread sender([tx = std::move(tx)] { tx.send(7); });
    EXPECT_EQ(rx.recv_for(std::chrono::seconds(30)), 7);
    sender.join();
    EXPECT_EQ(rx.recv_for(std::chrono::seconds(30)), std::unexpected(RecvError::Closed));
}

TEST(Channel, RecvAllTakesEverythingQueuedAndWaitsForMore) {
    auto [tx, rx] = make_channel<int>();
    std::vector<int> group{1, 2, 3};
    EXPECT_TRUE(tx.send_all(group));
    EXPECT_TRUE(tx.send(4));
    std::deque<int> got{99};
    ASSERT_TRUE(rx.recv_all(got));
    EXPECT_EQ(got, (std::deque<int>{1, 2, 3, 4})) << "what was there before is replaced";

    // The queue was emptied by the first recv_all, so this recv_all blocks until the thread sends
    // 5.
    std::jthread sender([tx = std::move(tx)] { tx.send(5); });
    ASSERT_TRUE(rx.recv_all(got)) << "an empty queue is waited for";
    EXPECT_EQ(got, (std::deque<int>{5}));
    sender.join();
    // With the last sender gone and nothing queued, recv_all reports Closed and leaves got empty
    // rather than holding the old 5.
    EXPECT_EQ(rx.recv_all(got), std::unexpected(RecvError::Closed));
    EXPECT_TRUE(got.empty());
}

// The next report, or a marker that no report came.
hvclib::TransferProgress next_report(hvclib::ProgressReceiver& rx) {
    // A failed recv becomes the count {-1, -1}, which no real report in these tests equals, so a
    // missing report shows as a mismatch in EXPECT_EQ.
    auto got = rx.recv();
    if (!got) return hvclib::ProgressCount{-1, -1};
    return *got;
}

TEST(StopFlag, CopiesShareOneFlag) {
    hvclib::StopFlag flag;
    const hvclib::StopFlag copy = flag;
    // check_stop succeeds both with no flag and with an unset flag. It fails with the stop text
    // only after set.
    EXPECT_TRUE(hvclib::check_stop(std::nullopt));
    EXPECT_TRUE(hvclib::check_stop(copy));
    // Setting through flag is seen through copy, so copies share one state; a default-constructed
    // flag does not.
    flag.set();
    EXPECT_TRUE(copy.is_set());
    const auto stopped = hvclib::check_stop(copy);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().detail, "get stop signal");
    EXPECT_FALSE(hvclib::StopFlag().is_set()) << "a new flag is a new flag";
}

TEST(ProgressReporter, ReportsStartEachEntryAndTheEnd) {
    auto [tx, rx] = hvclib::make_progress_channel();
    {
        hvclib::ProgressReporter reporter(std::move(tx));
        // start(2) sends {0, 2}, each step sends the done count plus one, and finish sends nullopt
        // as the end marker, as the four reports below show in order.
        reporter.start(2);
        reporter.step();
        reporter.step();
        reporter.finish();
    }
    using hvclib::ProgressCount;
    EXPECT_EQ(next_report(rx), hvclib::TransferProgress(ProgressCount{0, 2}));
    EXPECT_EQ(next_report(rx), hvclib::TransferProgress(ProgressCount{1, 2}));
    EXPECT_EQ(next_report(rx), hvclib::TransferProgress(ProgressCount{2, 2}));
    EXPECT_EQ(next_report(rx), hvclib::TransferProgress(std::nullopt));
    // The reporter was destroyed at the end of the block, and its sender with it.
    EXPECT_EQ(rx.recv(), std::unexpected(RecvError::Closed)) << "the reporter released its sender";
}

TEST(ProgressReporter, AFailureBeforeTheEndOnlyClosesTheChannel) {
    auto [tx, rx] = hvclib::make_progress_channel();
    {
        hvclib::ProgressReporter reporter(std::move(tx));
        reporter.start(3);
        reporter.step();
    }
    // Without finish, the reporter's destruction sends no nullopt end marker: after {1, 3} the
    // receiver sees Closed.
    EXPECT_EQ(next_report(rx), hvclib::TransferProgress(hvclib::ProgressCount{0, 3}));
    EXPECT_EQ(next_report(rx), hvclib::TransferProgress(hvclib::ProgressCount{1, 3}));
    EXPECT_EQ(rx.recv(), std::unexpected(RecvError::Closed));
}

TEST(ProgressReporter, WithoutSenderOrReceiverItStillCounts) {
    // With no sender, the reporter still keeps its count: one step after start(1) gives {1, 1}.
    hvclib::ProgressReporter silent(std::nullopt);
    silent.start(1);
    silent.step();
    silent.finish();
    EXPECT_EQ(silent.count(), (hvclib::ProgressCount{1, 1}));

    auto [tx, rx] = hvclib::make_progress_channel();
    { auto gone = std::move(rx); }
    // The receiver is gone before the reporter starts, so every send fails, but the count is kept
    // just the same.
    hvclib::ProgressReporter orphan(std::move(tx));
    orphan.start(1);
    orphan.step();
    orphan.finish();
    EXPECT_EQ(orphan.count(), (hvclib::ProgressCount{1, 1}));
}

} // namespace
