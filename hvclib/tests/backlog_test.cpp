#include "hvclib/src/backlog.hpp"

#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using hvclib::Backlog;

TEST(Backlog, CountsTheTokensThatLive) {
    Backlog backlog(4);
    std::vector<Backlog::Token> tokens;
    for (int i = 0; i < 3; ++i)
        tokens.push_back(backlog.enter());
    EXPECT_EQ(backlog.count(), 3u);
    EXPECT_TRUE(backlog.has_room());
    Backlog::Token moved = std::move(tokens.back());
    tokens.pop_back();
    EXPECT_EQ(backlog.count(), 3u) << "a moved token still counts once";
    moved = Backlog::Token();
    EXPECT_EQ(backlog.count(), 2u);
    tokens.clear();
    EXPECT_EQ(backlog.count(), 0u);
}

TEST(Backlog, AFullBacklogWaitsUntilHalfIsDone) {
    Backlog backlog(4);
    std::vector<Backlog::Token> kept;
    kept.push_back(backlog.enter());
    kept.push_back(backlog.enter());
    std::vector<Backlog::Token> done;
    done.push_back(backlog.enter());
    done.push_back(backlog.enter());
    ASSERT_FALSE(backlog.has_room());

    // The other thread finishes its items one by one, the last only once the
    // first is gone.
    std::promise<void> first_gone;
    std::jthread consumer([&, tokens = std::move(done)]() mutable {
        tokens.pop_back();
        first_gone.set_value();
        std::this_thread::yield();
        tokens.pop_back();
    });
    backlog.wait_for_room();
    EXPECT_LE(backlog.count(), 2u) << "three left is more than half";
    first_gone.get_future().wait();
}

} // namespace
