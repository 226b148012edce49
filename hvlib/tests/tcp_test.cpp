/*
 * Tests the TCP layer: splitting host:port addresses, connecting with time-outs and several
 * resolved addresses, reads and writes on streams, cloned handles, and listeners. Each test runs
 * on loopback, either through TcpListener with TcpStream::connect or through loopback_pair, which
 * gives a connected client and server. Failures are compared by their exact detail text, which for
 * system errors carries the system message and error number.
 */
#include "hvlib/src/platform/tcp.hpp"
#include "hvlib/tests/network_test_support.hpp"

#include <arpa/inet.h>
#include <array>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using hvlib::platform::HostPort;
using hvlib::platform::Shutdown;
using hvlib::platform::TcpListener;
using hvlib::platform::TcpStream;
using hvtest::bytes_of;
using hvtest::must;
using namespace std::chrono_literals;

TEST(SplitHostPort, ReadsServerAddresses) {
    struct Case {
        const char* address;
        std::optional<HostPort> parsed;
        const char* error;
    };
    // Accepted forms are host:port, a bracketed IPv6 literal with a port, and an unbracketed IPv6
    // literal whose text after the last colon is taken as the port. With no port separator the
    // address is invalid. A port outside 0..65535, or one with a sign, a space or a trailing
    // character, is an invalid port value.
    const std::vector<Case> cases = {
        {"127.0.0.1:7000", HostPort{"127.0.0.1", 7000}, ""},
        {"0.0.0.0:0", HostPort{"0.0.0.0", 0}, ""},
        {"build-server.example:65535", HostPort{"build-server.example", 65535}, ""},
        {"[::1]:7000", HostPort{"::1", 7000}, ""},
        {"::1:7000", HostPort{"::1", 7000}, ""},
        {"localhost", std::nullopt, "invalid socket address"},
        {"", std::nullopt, "invalid socket address"},
        {"[::1]", std::nullopt, "invalid socket address"},
        {"[::1]7000", std::nullopt, "invalid socket address"},
        {"localhost:70000", std::nullopt, "invalid port value"},
        {"localhost:65536", std::nullopt, "invalid port value"},
        {"localhost:", std::nullopt, "invalid port value"},
        {"localhost:-1", std::nullopt, "invalid port value"},
        {"localhost:+80", std::nullopt, "invalid port value"},
        {"localhost:80x", std::nullopt, "invalid port value"},
        {"localhost: 80", std::nullopt, "invalid port value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto got = hvlib::platform::split_host_port(c.address);
        if (c.parsed) {
            ASSERT_TRUE(got) << got.error().detail;
            EXPECT_EQ(*got, *c.parsed);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().detail, c.error);
        }
    }
}

TEST(TcpConnect, RefusesBadAddressesBeforeAnyTraffic) {
    // Both errors come from parsing, so no lookup or socket is involved.
    EXPECT_EQ(TcpStream::connect("localhost").error().detail, "invalid socket address");
    EXPECT_EQ(TcpStream::connect("127.0.0.1:70000").error().detail, "invalid port value");
}

TEST(TcpConnect, ARefusedConnectionFailsWithTheSystemText) {
    // A socket bound to a port but not listening holds the port, so nothing
    // else can take it, and answers every connection with a reset.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 lets the system choose a free port, which getsockname then reads back.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const std::string address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

    // The socket is closed only after the attempt, so the port stays held while the connection is
    // tried.
    auto got = TcpStream::connect(address, 60s);
    ::close(fd);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().detail, "Connection refused (os error 111)");
}

TEST(TcpConnect, GivesUpAfterTheTimeOutWhenTheServerDoesNotAnswer) {
    // A listener that never accepts, with the smallest backlog: once its queue
    // is full the system drops further connection requests unanswered.
    auto listener = must(TcpListener::bind("127.0.0.1:0", 0), "bind");
    std::vector<TcpStream> queued;
    std::optional<std::string> error;
    // Connections fill the listener's queue until one attempt gets no answer within 200 ms. At
    // most 64 tries are made, and the ones that succeed are kept in queued so they stay open.
    for (int i = 0; i < 64 && !error; ++i) {
        auto got = TcpStream::connect(listener.address(), 200ms);
        if (got)
            queued.push_back(std::move(*got));
        else
            error = got.error().detail;
    }
    ASSERT_TRUE(error) << "every connection was taken";
    EXPECT_EQ(*error, "timed out connecting to the server");
}

TEST(TcpConnect, TriesEveryAddressOfAName) {
    // "localhost" may resolve to ::1 first, where nothing listens; the IPv4
    // address that follows it is then used.
    auto listener = must(TcpListener::bind(), "bind");
    auto client = TcpStream::connect("localhost:" + std::to_string(listener.port()));
    ASSERT_TRUE(client) << client.error().detail;
    // accept waits up to 30 seconds for the client's connection to arrive.
    auto server = must(listener.accept(30s), "accept");
    ASSERT_TRUE(client->write_all(bytes_of("hi")));
    std::array<std::uint8_t, 2> got{};
    ASSERT_TRUE(server.read_exact(got));
    EXPECT_EQ(got[0], 'h');
}

TEST(TcpConnect, ReachesAnIpv6Literal) {
    auto listener = TcpListener::bind("[::1]:0");
    // A host without an IPv6 loopback skips this test rather than failing it.
    if (!listener) GTEST_SKIP() << "no IPv6 loopback here: " << listener.error().detail;
    EXPECT_EQ(listener->address(), "[::1]:" + std::to_string(listener->port()));
    auto client = TcpStream::connect(listener->address());
    ASSERT_TRUE(client) << client.error().detail;
    auto server = must(listener->accept(30s), "accept");
    // The peer address is expected in bracketed form, the same way address() prints the listener.
    EXPECT_EQ(must(server.peer_address(), "peer").rfind("[::1]:", 0), 0u);
}

TEST(TcpStreamIo, ReportsAPeerThatEndedTheStream) {
    auto [client, server] = hvtest::loopback_pair();
    ASSERT_TRUE(server.write_all(bytes_of("abc")));
    // Shutting down the server's sending side ends the stream after three bytes. Two are read,
    // then a four-byte read finds only one left and fails.
    ASSERT_TRUE(server.shutdown(Shutdown::Write));

    std::array<std::uint8_t, 2> two{};
    ASSERT_TRUE(client.read_exact(two));
    std::array<std::uint8_t, 4> four{};
    auto r = client.read_exact(four);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().detail, "failed to fill whole buffer");
    // read_some reports the end as zero bytes rather than as a failure.
    EXPECT_EQ(client.read_some(four), hvlib::Result<std::size_t>(0));
}

TEST(TcpStreamIo, AReadTimeOutFailsWithAClearText) {
    auto [client, server] = hvtest::loopback_pair();
    // Nothing has been sent, so the first read must reach the 20 ms limit.
    ASSERT_TRUE(client.set_read_timeout(20ms));
    std::array<std::uint8_t, 1> one{};
    auto r = client.read_exact(one);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().detail, "timed out waiting for the server");

    // Without a time-out the read waits for the data.
    ASSERT_TRUE(client.set_read_timeout(std::nullopt));
    ASSERT_TRUE(server.write_all(bytes_of("x")));
    ASSERT_TRUE(client.read_exact(one));
    EXPECT_EQ(one[0], 'x');
}

TEST(TcpStreamIo, ACloneReceivesWhileTheOriginalSends) {
    auto [client, server] = hvtest::loopback_pair();
    // try_clone gives a second handle, with its own descriptor, to the same connection.
    auto receiver = must(client.try_clone(), "clone");
    EXPECT_NE(receiver.native_handle(), client.native_handle());

    // The server echoes a 1 MiB block while the receiver reads on its own thread. The echo can
    // then drain as the client writes; otherwise the socket buffers on both sides could fill and
    // every write would stall.
    auto echoed = std::async(std::launch::async, [&server]() -> hvlib::Result<void> {
        std::vector<std::uint8_t> buffer(1 << 20);
        if (auto r = server.read_exact(buffer); !r) return r;
        return server.write_all(buffer);
    });
    std::vector<std::uint8_t> back(1 << 20);
    auto received = std::async(std::launch::async, [&receiver, &back] { return receiver.read_exact(back); });
    std::vector<std::uint8_t> sent(1 << 20);
    // A repeating pattern that is not constant, so reordered or lost bytes show up in the final
    // comparison.
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<std::uint8_t>(i * 31);
    ASSERT_TRUE(client.write_all(sent));
    ASSERT_TRUE(echoed.get());
    auto got = received.get();
    ASSERT_TRUE(got) << got.error().detail;
    EXPECT_EQ(back, sent);
}

TEST(TcpStreamIo, ClosingTheLastHandleEndsTheConnection) {
    auto [client, server] = hvtest::loopback_pair();
    auto clone = must(client.try_clone(), "clone");
    { auto gone = std::move(client); }
    // The clone still holds the connection open.
    ASSERT_TRUE(clone.write_all(bytes_of("z")));
    std::array<std::uint8_t, 1> one{};
    ASSERT_TRUE(server.read_exact(one));
    { auto gone = std::move(clone); }
    // With both handles gone, the connection closes and the server sees the end of the stream as
    // zero bytes.
    EXPECT_EQ(server.read_some(one), hvlib::Result<std::size_t>(0));
}

TEST(TcpStreamIo, BothEndsSendSmallFramesWithoutDelay) {
    auto [client, server] = hvtest::loopback_pair();
    for (const TcpStream* s : {&client, &server}) {
        int on = 0;
        socklen_t len = sizeof on;
        // TCP_NODELAY must be set on both the connecting and the accepted side.
        ASSERT_EQ(::getsockopt(s->native_handle(), IPPROTO_TCP, TCP_NODELAY, &on, &len), 0);
        EXPECT_NE(on, 0);
    }
}

TEST(TcpListenerAccept, TimesOutWhenNobodyConnects) {
    auto listener = must(TcpListener::bind(), "bind");
    auto r = listener.accept(10ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().detail, "timed out waiting for a connection");
}

TEST(TcpListenerAccept, BindingATakenPortFailsWithTheSystemText) {
    auto first = must(TcpListener::bind(), "bind");
    // Binding again to the exact address of a live listener must fail with the system's
    // address-in-use text.
    auto second = TcpListener::bind(first.address());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().detail, "Address already in use (os error 98)");
}

} // namespace
