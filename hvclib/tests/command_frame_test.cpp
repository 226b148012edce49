/*
 * Tests of the command layer's single exchange with a server. single_reply and exchange open a
 * connection, send one message of header bytes followed by the JSON record from the write
 * function, and read the reply. expect_flag turns one reply into a value or an error, and
 * Connection::open with reply_loop reads replies until a step returns a result. ScriptedPeer plays
 * the server: it answers with a fixed list of replies and records the request it received. Order
 * decides whether the host name is fetched before or after connecting, which changes which failure
 * is reported when both fail and whether a connection is made at all.
 */
#include "hvclib/src/command.hpp"
#include "hvclib/tests/scripted_peer.hpp"
#include "testsupport/byte_streams.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using hvclib::command::Connection;
using hvclib::command::Order;
using hvclib::testing::ScriptedPeer;
using hvlib::proto::CommandCode;
using hvlib::proto::HvMsg;
using hvlib::proto::MsgFlag;

// Builds the record from the host name it is handed, so whatever the host function returned
// appears in the sent bytes. With fixed_host the text is {"user":"u","host":"box","uid":"t"}.
std::string write_fixed(std::string host) {
    return R"({"user":"u","host":")" + host + R"(","uid":"t"})";
}

hvlib::Result<std::string> fixed_host() {
    return std::string("box");
}

// A host lookup that always fails, used to show what each Order does when the host name cannot be
// had.
hvlib::Result<std::string> failing_host() {
    return hvlib::fail("no host name here");
}

// A port on which nothing listens: bound once, then released.
std::string refused_address() {
    // value() throws if binding fails, which ends the test instead of returning an address.
    auto listener = hvlib::platform::TcpListener::bind().value();
    return listener.address();
}

TEST(CommandFrame, SendsTheHeaderAndTheRecordAsOneMessage) {
    // Both orders must send identical bytes when nothing fails.
    for (const Order order : {Order::HostNameFirst, Order::ConnectFirst}) {
        ScriptedPeer peer({{MsgFlag::Ok, "fine"}});
        auto reply = hvclib::command::single_reply(peer.address(), CommandCode::AddGroup, order, write_fixed,
                                                   hvclib::command::Wait{}, &fixed_host);
        ASSERT_TRUE(reply) << reply.error().detail;
        EXPECT_EQ(*reply, (HvMsg{MsgFlag::Ok, "fine"}));
        // The expected wire form is the two header bytes followed directly by the JSON text with
        // "box" filled in, with nothing between or after them.
        std::vector<std::uint8_t> expected{0x03, 0x0c};
        const auto json = hvtest::bytes_of(R"({"user":"u","host":"box","uid":"t"})");
        expected.insert(expected.end(), json.begin(), json.end());
        EXPECT_EQ(peer.request(), expected);
    }
}

struct AddressCase {
    std::string address;
    std::string error;
};

TEST(CommandFrame, AddressTextsThatCannotBeConnectedFailWithTheirOwnText) {
    // Each address text fails with its own message in both orders. The cases are a missing port,
    // an empty text, an empty port, a port above 65535, a negative port, a port with trailing
    // letters, and a port nothing listens on.
    const std::vector<AddressCase> cases = {
        {"127.0.0.1", "invalid socket address"},
        {"", "invalid socket address"},
        {"127.0.0.1:", "invalid port value"},
        {"127.0.0.1:65536", "invalid port value"},
        {"127.0.0.1:-1", "invalid port value"},
        {"127.0.0.1:70x", "invalid port value"},
        {refused_address(), "Connection refused (os error 111)"},
    };
    for (const auto& c : cases) {
        for (const Order order : {Order::HostNameFirst, Order::ConnectFirst}) {
            auto reply = hvclib::command::single_reply(c.address, CommandCode::ListUsers, order, write_fixed,
                                                       hvclib::command::Wait{}, &fixed_host);
            // The address goes into the failure message so the failing case can be told apart.
            ASSERT_FALSE(reply) << c.address;
            EXPECT_EQ(reply.error().detail, c.error) << c.address;
        }
    }
}

// Here both the host lookup and the connection fail, and the error reported is the one from
// whichever step the Order runs first.
TEST(CommandFrame, OrderDecidesWhichFailureIsReportedWhenBothFail) {
    const std::string nowhere = refused_address();
    auto host_first = hvclib::command::single_reply(nowhere, CommandCode::GetStatus, Order::HostNameFirst,
                                                    write_fixed, hvclib::command::Wait{}, &failing_host);
    ASSERT_FALSE(host_first);
    EXPECT_EQ(host_first.error().detail, "no host name here");
    auto connect_first =
        hvclib::command::single_reply(nowhere, CommandCode::GetWorkspace, Order::ConnectFirst, write_fixed,
                                      hvclib::command::Wait{}, &failing_host);
    ASSERT_FALSE(connect_first);
    EXPECT_EQ(connect_first.error().detail, "Connection refused (os error 111)");
}

// With HostNameFirst, the failing lookup ends the call before connecting, so the peer records no
// request at all (nullopt).
TEST(CommandFrame, NoConnectionIsMadeWhenTheHostNameFails) {
    ScriptedPeer peer({{MsgFlag::Ok, ""}});
    auto reply = hvclib::command::single_reply(peer.address(), CommandCode::GetStatus, Order::HostNameFirst,
                                               write_fixed, hvclib::command::Wait{}, &failing_host);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().detail, "no host name here");
    EXPECT_EQ(peer.request(), std::nullopt);
}

TEST(CommandFrame, ExpectFlagPassesTheServersTextUnchanged) {
    // The text has leading spaces, quotes, slashes, a backslash, a newline and non-ASCII bytes, so
    // any rewriting of the server's text would show in the comparison.
    const std::string text = "  error: \"//a\\b\" gone\n\xe4\xb8\xad";
    struct Case {
        HvMsg reply;
        MsgFlag success;
        bool ok;
    };
    // A reply succeeds only when its flag equals the wanted flag. Every other flag, including Recv
    // when Ok is wanted and Ok when Recv is wanted, becomes an error. An empty text still
    // succeeds, as an empty string.
    const std::vector<Case> cases = {
        {{MsgFlag::Ok, text}, MsgFlag::Ok, true},           {{MsgFlag::Recv, text}, MsgFlag::Recv, true},
        {{MsgFlag::Error, text}, MsgFlag::Ok, false},       {{MsgFlag::Warning, text}, MsgFlag::Ok, false},
        {{MsgFlag::Info, text}, MsgFlag::Ok, false},        {{MsgFlag::Recv, text}, MsgFlag::Ok, false},
        {{MsgFlag::Ok, text}, MsgFlag::Recv, false},        {{MsgFlag::Ok, ""}, MsgFlag::Ok, true},
        {{MsgFlag::DialogError, text}, MsgFlag::Ok, false},
    };
    for (const auto& c : cases) {
        auto got = hvclib::command::expect_flag(c.reply, c.success);
        ASSERT_EQ(got.has_value(), c.ok) << hvlib::proto::msg_flag_name(c.reply.mf);
        // On success the value, and on failure the error's detail, must equal the reply's text
        // byte for byte.
        EXPECT_EQ(c.ok ? *got : got.error().detail, c.reply.detail);
    }
}

TEST(CommandFrame, OnlyTheFirstReplyIsRead) {
    // exchange stops after the first reply: the Error "first" decides the result, and "second" is
    // never read.
    ScriptedPeer peer({{MsgFlag::Error, "first"}, {MsgFlag::Ok, "second"}});
    auto got = hvclib::command::exchange(peer.address(), CommandCode::ListGroups, Order::HostNameFirst,
                                         MsgFlag::Ok, write_fixed);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().detail, "first");
}

TEST(CommandFrame, AServerThatClosesWithoutReplyFailsToFillTheBuffer) {
    // With an empty script the peer closes without replying, so reading a reply fails with the
    // short-read text.
    ScriptedPeer peer({});
    auto got = hvclib::command::exchange(peer.address(), CommandCode::ListGroups, Order::HostNameFirst,
                                         MsgFlag::Ok, write_fixed);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().detail, "failed to fill whole buffer");
}

TEST(CommandFrame, ASilentServerFailsACallThatHasAReplyTimeout) {
    // Then::Stall keeps the peer from replying, and only the 50 ms ReplyTimeout ends the wait.
    ScriptedPeer peer({}, ScriptedPeer::Then::Stall);
    auto got =
        hvclib::command::exchange(peer.address(), CommandCode::ListUsers, Order::HostNameFirst, MsgFlag::Ok,
                                  write_fixed, hvclib::command::ReplyTimeout(std::chrono::milliseconds(50)));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().detail, "timed out waiting for the server");
    // The call closed its connection: the peer saw the end of the stream and finished.
    EXPECT_TRUE(peer.request().has_value());
}

TEST(CommandFrame, ReplyLoopReadsUntilAStepDecides) {
    // The fourth reply, Ok "x", follows the Recv and is never handed to the step.
    ScriptedPeer peer(
        {{MsgFlag::Warning, "w1"}, {MsgFlag::Info, "i"}, {MsgFlag::Recv, "done"}, {MsgFlag::Ok, "x"}});
    auto connection = Connection::open(peer.address(), CommandCode::ListArcPaths, Order::ConnectFirst,
                                       write_fixed, hvclib::command::Wait{}, &fixed_host);
    ASSERT_TRUE(connection) << connection.error().detail;
    std::vector<std::string> seen;
    // The step returns nullopt to keep reading and a Result to stop. It stops at the first Recv,
    // so seen holds the three texts up to and including it.
    auto got = hvclib::command::reply_loop<std::string>(
        *connection, [&](HvMsg reply) -> hvclib::command::LoopStep<std::string> {
            seen.push_back(reply.detail);
            if (reply.mf == MsgFlag::Recv) return hvlib::Result<std::string>(reply.detail);
            return std::nullopt;
        });
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "done");
    EXPECT_EQ(seen, (std::vector<std::string>{"w1", "i", "done"}));
}

TEST(CommandFrame, ReplyLoopMapsTheReceiveFailure) {
    ScriptedPeer peer({{MsgFlag::Warning, "w"}});
    auto connection = Connection::open(peer.address(), CommandCode::GetStatus, Order::HostNameFirst,
                                       write_fixed, hvclib::command::Wait{}, &fixed_host);
    ASSERT_TRUE(connection);
    // The peer sends one Warning and closes. The step asks for more, the next receive fails, and
    // the third argument maps that failure by prefixing "after: ".
    auto got = hvclib::command::reply_loop<int>(
        *connection, [](HvMsg) -> hvclib::command::LoopStep<int> { return std::nullopt; },
        [](hvlib::HvError e) { return hvlib::HvError("after: " + e.detail); });
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().detail, "after: failed to fill whole buffer");
}

} // namespace
