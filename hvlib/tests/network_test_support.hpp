#pragma once

#include "hvlib/src/platform/tcp.hpp"
#include "testsupport/byte_streams.hpp"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hvtest {

// Both ends of one loopback TCP connection.
struct LoopbackPair {
    hvlib::platform::TcpStream client;
    hvlib::platform::TcpStream server;
};

// The value of a result that a test cannot go on without; gtest reports the
// exception as the test's failure.
template <class T> T must(hvlib::Result<T> result, std::string_view what) {
    if (!result) throw std::runtime_error(std::string(what) + ": " + result.error().detail);
    return std::move(*result);
}

inline LoopbackPair loopback_pair() {
    auto listener = must(hvlib::platform::TcpListener::bind(), "bind");
    auto client = must(hvlib::platform::TcpStream::connect(listener.address()), "connect");
    auto server = must(listener.accept(std::chrono::seconds(30)), "accept");
    return LoopbackPair{std::move(client), std::move(server)};
}

} // namespace hvtest
