/*
 * Tests that send_msg and recv_msg carry an HvMsg as one framed transfer whose payload is exactly
 * the compact JSON that write_hv_msg gives. They compare against frames built by hand and make
 * round trips over a loopback connection. recv_msg must also pass on, unchanged, the errors of the
 * framing layer, of the UTF-8 check and of parse_hv_msg.
 */
#include "hvlib/src/network.hpp"
#include "hvlib/tests/network_test_support.hpp"

#include <future>
#include <gtest/gtest.h>

namespace {

using hvlib::proto::HvMsg;
using hvlib::proto::MsgFlag;
using hvtest::bytes_of;
using hvtest::concat;
using hvtest::from_hex;
using hvtest::MemoryStream;
namespace network = hvlib::network;

// One message as it travels, with its BLAKE3 check text (from b3sum --length 64).
std::vector<std::uint8_t> framed(std::string_view text, std::string_view check) {
    // The length is 8 bytes big-endian, filled from the last byte up: 27 bytes of text give seven
    // zero bytes, then 0x1b.
    std::vector<std::uint8_t> length(8);
    for (int i = 7, n = static_cast<int>(text.size()); i >= 0; --i, n >>= 8)
        length[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n & 0xff);
    // First comes a data frame with mark 0 and is_end 0. Then comes the end frame: mark 0, is_end
    // 1, length 0x80 for the 128 characters of check text, the check text itself, and the total,
    // which equals the single data frame's length.
    return concat(
        {{0, 0}, length, bytes_of(text), from_hex("0001 0000000000000080"), bytes_of(check), length});
}

TEST(SendMsg, WritesTheEnvelopeAsOneHandWrittenMessage) {
    struct Case {
        MsgFlag flag;
        std::string detail;
        std::vector<std::uint8_t> wire;
    };
    // Each JSON text here fits in one data frame, so the whole wire is one framed() result.
    const std::vector<Case> cases = {
        {MsgFlag::Send, "",
         framed(R"({"mf":"Send","detail":""})",
                "197bf4695726109858ff4c8231a58e4b5313867ed9ed9341d879affb4e566d96"
                "9ff55410516a831729cb4dba073af1481d05e96ec618fbde8ae2c97a49c7520a")},
        {MsgFlag::Ok, "done",
         framed(R"({"mf":"Ok","detail":"done"})",
                "eb530f71f2585472c2df0f4ca7a969fd358b1b675ee00c4988020aee4f0d5846"
                "62c29ecc94e58bcd2d6118f615804ed999cbe820c0aa058aa1ee89b903946932")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detail);
        MemoryStream stream;
        ASSERT_TRUE(network::send_msg(stream, c.flag, c.detail));
        EXPECT_EQ(stream.output(), c.wire);
    }
}

TEST(RecvMsg, ReadsAHandWrittenEnvelope) {
    MemoryStream stream(framed(R"({"mf":"Ok","detail":"done"})",
                               "eb530f71f2585472c2df0f4ca7a969fd358b1b675ee00c4988020aee4f0d5846"
                               "62c29ecc94e58bcd2d6118f615804ed999cbe820c0aa058aa1ee89b903946932"));
    EXPECT_EQ(network::recv_msg(stream), hvlib::Result<HvMsg>(HvMsg{MsgFlag::Ok, "done"}));
}

TEST(RecvMsg, EnvelopesTravelBothWaysOverLoopback) {
    const std::vector<HvMsg> messages = {
        {MsgFlag::Send, ""},
        {MsgFlag::Error, "file \"a.txt\" is locked\nby bob"},
        {MsgFlag::Recv, R"({"name":"ws","files":["//a/b.txt"]})"},
        {MsgFlag::Warning, std::string(20000, 'w')},
        {MsgFlag::Info, "caf\xc3\xa9 \xe2\x82\xac \x01\x1f\x7f"},
    };
    // The messages include a quote and a line break, JSON inside the detail, a 20000-byte detail
    // that needs three data frames, and multibyte and control bytes.
    auto [client, server] = hvtest::loopback_pair();
    for (const auto& m : messages) {
        SCOPED_TRACE(m.detail.substr(0, 40));
        // The receive runs on its own thread, so a sender that fills the socket buffer is never
        // left waiting for a reader that has not started.
        auto received = std::async(std::launch::async, [&server] { return network::recv_msg(server); });
        ASSERT_TRUE(network::send_msg(client, m.mf, m.detail));
        EXPECT_EQ(received.get(), hvlib::Result<HvMsg>(m));
    }
}

TEST(RecvMsg, PassesOnTheFailuresBelowIt) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> wire;
        std::string error;
    };
    std::vector<std::uint8_t> not_utf8;
    {
        MemoryStream s;
        // In this JSON text the 0xff byte sits at index 21, just after the opening quote of
        // detail, which is where the UTF-8 error points.
        ASSERT_TRUE(network::send_bytes(s, "{\"mf\":\"Ok\",\"detail\":\"\xff\"}"));
        not_utf8 = s.output();
    }
    // The empty wire ends the stream before any frame head arrives. The value 5 in the is_end byte
    // is neither data nor end.
    const std::vector<Case> cases = {
        {"closed before a reply", {}, "failed to fill whole buffer"},
        {"broken frame", from_hex("0005 0000000000000000"), "unknown is_end value."},
        {"not UTF-8", not_utf8, "invalid utf-8 sequence of 1 bytes from index 21"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [client, server] = hvtest::loopback_pair();
        ASSERT_TRUE(server.write_all(c.wire));
        // Shutting the write side makes the client meet end of stream after the wire, instead of
        // waiting for more bytes.
        ASSERT_TRUE(server.shutdown(hvlib::platform::Shutdown::Write));
        auto got = network::recv_msg(client);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().detail, c.error);
    }
}

TEST(RecvMsg, ReportsTheJsonReadersTextUnchanged) {
    // Texts that are framed well but are no envelope: the reader's own
    // description reaches the caller.
    for (const std::string text :
         {R"({"mf":"ok","detail":"x"})", R"({"mf":"Ok"})", "{\"mf\":\"Ok\",\"detail\":\"\"}x", "not json"}) {
        SCOPED_TRACE(text);
        // Each text is framed correctly, so any failure comes from reading the JSON and must carry
        // the same text that parse_hv_msg gives for that input.
        const auto expected = hvlib::proto::parse_hv_msg(text);
        ASSERT_FALSE(expected);
        MemoryStream sent;
        ASSERT_TRUE(network::send_bytes(sent, text));
        MemoryStream stream(sent.output());
        auto got = network::recv_msg(stream);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().detail, expected.error().detail);
    }
}

} // namespace
