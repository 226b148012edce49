#include "hvclib/src/joined_worker.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The download commands learn their worker's outcome only when they join it:
// its result, its failure, or for a body that ended by an exception the fixed
// text "Any { .. }", never the end of the program.
TEST(JoinedWorker, JoinGivesTheBodysOutcome) {
    struct Case {
        const char* name;
        std::function<hvlib::Result<int>()> body;
        hvlib::Result<int> outcome;
    };
    const std::vector<Case> cases = {
        {"a result", [] { return hvlib::Result<int>(7); }, 7},
        {"a failure", []() -> hvlib::Result<int> { return hvlib::fail("disk full"); },
         hvlib::fail("disk full")},
        {"a standard exception", []() -> hvlib::Result<int> { throw std::runtime_error("boom"); },
         hvlib::fail("Any { .. }")},
        {"any other exception", []() -> hvlib::Result<int> { throw 42; }, hvlib::fail("Any { .. }")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hvclib::JoinedWorker<int> worker;
        ASSERT_TRUE(worker.start(c.body).has_value());
        EXPECT_EQ(worker.join(), c.outcome);
    }
}

TEST(JoinedWorker, AWorkerThatIsNotJoinedIsWaitedForWhenItGoes) {
    bool finished = false;
    {
        hvclib::JoinedWorker<int> worker;
        ASSERT_TRUE(worker
                        .start([&] {
                            finished = true;
                            return hvlib::Result<int>(1);
                        })
                        .has_value());
    }
    EXPECT_TRUE(finished);
}

} // namespace
