/*
 * Tests a channel whose senders may live on any thread and whose receiver, once attached with a
 * handler, runs that handler on the main thread. Each test makes a sender and receiver pair, sends
 * some messages, and pumps the loop with pump_until until the handler has seen what was expected.
 * Together the tests check per-sender ordering across threads, messages buffered before attach, a
 * burst drained in one dispatch, and sends made from inside the handler. They also check that the
 * handler is released once every sender is gone, and the errors send returns for a dropped
 * receiver or a moved-from sender.
 */
#include "hvui/src/channel.hpp"
#include "hvui/tests/pump.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using hvui::channel::make_channel;
using hvui::test::pump_until;

// One message carries the worker that sent it and its position in that worker's sequence, so the
// handler can check ordering per thread.
struct FromThread {
    int thread;
    int seq;
};

TEST(Channel, DeliversEveryMessageFromWorkerThreadsInEachThreadsOrder) {
    constexpr int kThreads = 6;
    constexpr int kPerThread = 2000;
    auto [tx, rx] = make_channel<FromThread>();
    std::map<int, std::vector<int>> got;
    // This flag is atomic so that a handler call on a worker thread, the very case it flags, would
    // still be a well-defined write.
    std::atomic<bool> wrong_thread = false;
    const auto main_id = std::this_thread::get_id();
    // attach consumes the receiver, hence std::move, and from then on the handler receives each
    // message by value.
    std::move(rx).attach([&](FromThread m) {
        if (std::this_thread::get_id() != main_id) wrong_thread = true;
        got[m.thread].push_back(m.seq);
    });

    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
        // Each worker captures its own copy of tx, so six senders exist beside tx itself; the
        // jthreads join when workers is destroyed at the end of the test.
        workers.emplace_back([t, sender = tx] {
            for (int i = 0; i < kPerThread; ++i)
                ASSERT_TRUE(sender.send({t, i}).has_value());
        });
    }
    // This sums the sizes of all the vectors, which reaches 6 × 2000 = 12000 once everything has
    // arrived.
    auto total = [&] {
        std::size_t n = 0;
        for (auto& [_, v] : got)
            n += v.size();
        return n;
    };
    // A false result from pump_until fails the test here instead of going on with a partial count.
    ASSERT_TRUE(pump_until([&] { return total() == std::size_t{kThreads * kPerThread}; }));
    EXPECT_FALSE(wrong_thread);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(got[t].size(), std::size_t{kPerThread});
        // Messages from different workers may interleave freely, but each worker's own messages
        // must arrive as 0 to 1999 in order.
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(got[t][i], i) << "thread " << t;
    }
}

// Two messages are queued while no receiver is attached, and attach must hand both over, in order,
// on a later pump.
TEST(Channel, MessagesSentBeforeAttachArriveInOrderAfterIt) {
    auto [tx, rx] = make_channel<std::string>();
    ASSERT_TRUE(tx.send("one").has_value());
    ASSERT_TRUE(tx.send("two").has_value());
    std::vector<std::string> got;
    std::move(rx).attach([&](std::string s) { got.push_back(std::move(s)); });
    ASSERT_TRUE(pump_until([&] { return got.size() == 2; }));
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));
}

TEST(Channel, ABurstIsHandledInOneDispatchInTheOrderSent) {
    auto [tx, rx] = make_channel<int>();
    std::vector<int> got;
    std::move(rx).attach([&](int v) { got.push_back(v); });
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(tx.send(i).has_value());
    // The first time the handler runs at all, the whole burst is handled
    // before the loop gets control back.
    ASSERT_TRUE(pump_until([&] { return !got.empty(); }));
    // The wait stopped as soon as got held anything, so a drain that handled only part of the
    // burst per dispatch would fail here.
    ASSERT_EQ(got.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(got[i], i);
}

TEST(Channel, MessagesSentFromTheHandlerAreTakenInTheSameDispatch) {
    auto [tx, rx] = make_channel<int>();
    std::vector<int> got;
    // The handler holds its own sender and sends v + 1 for every v below 3. The first non-empty
    // check must already read 0, 1, 2, 3, which means messages sent during a call are taken in the
    // same dispatch.
    std::move(rx).attach([&got, tx = tx](int v) {
        got.push_back(v);
        if (v < 3) (void)tx.send(v + 1);
    });
    ASSERT_TRUE(tx.send(0).has_value());
    ASSERT_TRUE(pump_until([&] { return !got.empty(); }));
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3}));
}

TEST(Channel, ReceiverDetachesAndReleasesItsHandlerWhenTheLastSenderGoesOnAWorker) {
    // token is moved into the handler, so watch expires only when the channel destroys the
    // handler.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    int received = 0;
    {
        auto [tx, rx] = make_channel<int>();
        std::move(rx).attach([&received, token = std::move(token)](int) { ++received; });
        auto copy = tx;
        std::jthread worker([sender = std::move(copy)]() mutable {
            (void)sender.send(1);
            auto gone = std::move(sender); // the worker's sender ends here
        });
        worker.join();
        ASSERT_TRUE(tx.send(2).has_value());
    } // the main thread's sender ends here
    ASSERT_TRUE(pump_until([&] { return watch.expired(); }));
    // Both messages, 1 from the worker and 2 from the main thread, were handled before the handler
    // was released.
    EXPECT_EQ(received, 2);
}

// Dropping rx without ever attaching it makes later sends fail, with an error detail that names
// the cause.
TEST(Channel, SendFailsOnceTheReceiverWasDroppedUnattached) {
    auto [tx, rx] = make_channel<int>();
    { auto dropped = std::move(rx); }
    auto sent = tx.send(1);
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().detail, "the channel's receiver is gone");
}

// Here the only sender is gone before attach, so attach releases the handler without ever calling
// it.
TEST(Channel, AReceiverAttachedAfterEverySenderWentDetachesWithoutACall) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    bool called = false;
    {
        auto [tx, rx] = make_channel<int>();
        { auto last = std::move(tx); }
        std::move(rx).attach([&called, token = std::move(token)](int) { called = true; });
    }
    ASSERT_TRUE(pump_until([&] { return watch.expired(); }));
    EXPECT_FALSE(called);
}

// Sending through a moved-from sender returns an error instead of sending, while the sender it
// moved into still works.
TEST(Channel, AMovedFromSenderReportsItInsteadOfSending) {
    auto [tx, rx] = make_channel<int>();
    auto other = std::move(tx);
    auto sent = tx.send(1); // NOLINT(bugprone-use-after-move): the point of the test
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().detail, "the channel's sender was moved away");
    EXPECT_TRUE(other.send(2).has_value());
}

} // namespace
