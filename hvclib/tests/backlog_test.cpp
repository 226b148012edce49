#include "hvclib/src/backlog.hpp"

#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using hvclib::Backlog;

// Whether a thread of this process sleeps, as the system reports it: waits
// for a lock or a condition rather than runs or waits for the processor.
bool sleeping(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The state follows the name, which is in parentheses and may hold any character.
    const auto name_end = text.rfind(')');
    return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'S';
}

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
    // first is gone. It begins once this thread waits: a wait that began after
    // the first was gone would find room and rightly return at once.
    std::promise<void> first_gone;
    std::jthread consumer([&, tokens = std::move(done), producer = ::gettid()]() mutable {
        while (!sleeping(producer))
            std::this_thread::yield();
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
