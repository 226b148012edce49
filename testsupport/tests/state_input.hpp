#pragma once

#include "testsupport/state_report.hpp"
#include "testsupport/test_server.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <unistd.h>

namespace rawtest {

// Feeds `input` to the server program's input reader as its standard input
// would, to its end, and returns everything it wrote back.
inline std::string answers_to(hvtest::TestServer& server, const std::string& input) {
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    std::ostringstream out;
    std::atomic<bool> stop = false;
    hvtest::serve_state_reports(server, fds[0], out, stop); // returns at the end of its input
    ::close(fds[0]);
    return out.str();
}

} // namespace rawtest
