/*
 * Tests the framing of transfers. Each frame is a 10-byte head (a mark byte, an is_end byte and a
 * big-endian 8-byte length) followed by up to 8192 payload bytes. A transfer ends with a frame
 * whose payload is a 128-character check text, followed by an 8-byte total. Helpers build frames
 * by hand, and walk_frames splits sent output back into heads, payload, check text and total. The
 * tests cover send_bytes and MessageSender output, recv_bytes and recv_text with a size limit,
 * peer failures over a loopback pair, UTF-8 checks of text, and file bodies moved through
 * ChunkReader and ChunkWriter under their own mark.
 */
#include "hvlib/src/network.hpp"
#include "hvlib/tests/network_test_support.hpp"
#include "testsupport/test_env.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

using hvtest::temp_dir;
using hvtest::TempDir;

using hvlib::Result;
using hvtest::bytes_of;
using hvtest::concat;
using hvtest::from_hex;
using hvtest::MemoryStream;
namespace network = hvlib::network;

// BLAKE3, 64 bytes of extended output, of the inputs named (from b3sum --length 64).
constexpr std::string_view check_empty = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"
                                         "e00f03e7b69af26b7faaf09fcd333050338ddfe085b8cc869ca98b206c08243a";
// This is the check text of the two bytes 0x41 0x42 that golden_ab sends.
constexpr std::string_view check_ab = "b72d7318466eca1533e3f2ed70eb9a8c67c4f08430991a05e0d018586b360425"
                                      "933d1df20f4500c4c1ed51e8ab373811b13e08f187a34ec0d2928590f8e19ff8";
constexpr std::string_view check_10000_a = "8a5843217ff03cb30279fa5ef0c564fd2b102de21b59b7c8365f661f80c46689"
                                           "13825f9e7eb481f00280ed4eb295bebd2724752dba36a9c6d5da3d1ce4227e88";

// Raises only the letters a to f, turning a lower-case hex check text into upper case and leaving
// its digits alone.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The end frame of a message, written out by hand.
std::vector<std::uint8_t> end_frame(std::string_view check, std::string_view total_hex,
                                    std::uint8_t mark = 0) {
    // These tests use mark 0 for messages and mark 1 for file bodies; is_end 1 marks the end
    // frame.
    std::vector<std::uint8_t> head = {mark, 1};
    auto length = from_hex("0000000000000000");
    // This is the big-endian length of the check text: 128 characters give seven zero bytes, then
    // 0x80.
    for (int i = 7, n = static_cast<int>(check.size()); i >= 0; --i, n >>= 8)
        length[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n & 0xff);
    return concat({head, length, bytes_of(check), from_hex(total_hex)});
}

// The message "AB" as it travels: one data frame and the end frame.
std::vector<std::uint8_t> golden_ab(std::uint8_t mark = 0) {
    // A data frame with the mark, is_end 0, length 2 and the bytes 0x41 0x42, then the end frame
    // with check_ab and a total of 2.
    return concat(
        {{mark, 0}, from_hex("0000000000000002 4142"), end_frame(check_ab, "0000000000000002", mark)});
}

// One decoded frame head. PrintTo lets gtest show heads readably when vectors of them differ.
struct FrameHead {
    std::uint8_t mark;
    std::uint8_t is_end;
    std::uint64_t length;
    friend bool operator==(const FrameHead&, const FrameHead&) = default;
    friend void PrintTo(const FrameHead& h, std::ostream* os) {
        *os << "{mark " << int(h.mark) << ", is_end " << int(h.is_end) << ", length " << h.length << "}";
    }
};

// Decodes eight bytes big-endian: 00 00 00 00 00 00 27 10 gives 0x2710, which is 10000.
std::uint64_t be64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = v << 8 | p[i];
    return v;
}

// Walks a sent transfer frame by frame; returns the heads, the end frame's
// check text and total.
struct Walked {
    std::vector<FrameHead> heads;
    std::vector<std::uint8_t> payload;
    std::string check;
    std::uint64_t total = 0;
};
Walked walk_frames(const std::vector<std::uint8_t>& wire) {
    Walked w;
    std::size_t at = 0;
    // A head needs 10 bytes; a shorter tail ends the walk and is reported as a missing end frame.
    while (at + 10 <= wire.size()) {
        FrameHead h{wire[at], wire[at + 1], be64(&wire[at + 2])};
        w.heads.push_back(h);
        at += 10;
        // The end frame's payload is the check text, and 8 more bytes of total follow it, which no
        // data frame has.
        if (h.is_end == 1) {
            w.check.assign(wire.begin() + static_cast<std::ptrdiff_t>(at),
                           wire.begin() + static_cast<std::ptrdiff_t>(at + h.length));
            w.total = be64(&wire[at + h.length]);
            at += h.length + 8;
            // The end frame must close the output exactly, with no bytes after it.
            EXPECT_EQ(at, wire.size()) << "bytes after the end frame";
            return w;
        }
        w.payload.insert(w.payload.end(), wire.begin() + static_cast<std::ptrdiff_t>(at),
                         wire.begin() + static_cast<std::ptrdiff_t>(at + h.length));
        at += h.length;
    }
    ADD_FAILURE() << "no end frame";
    return w;
}

// The same seed gives the same bytes, taken from the low 8 bits of each mt19937 output, so a
// second call can rebuild the expected payload.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed = 7) {
    std::vector<std::uint8_t> out(size);
    std::mt19937 gen(seed);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(gen());
    return out;
}

// ---- the bytes that go out ----

TEST(SendBytes, WritesTheTwoByteMessageAsHandWrittenFrames) {
    MemoryStream stream;
    ASSERT_TRUE(network::send_bytes(stream, "AB"));
    EXPECT_EQ(stream.output(), golden_ab());
}

TEST(SendBytes, WritesAnEmptyMessageAsTheEndFrameAlone) {
    MemoryStream stream;
    ASSERT_TRUE(network::send_bytes(stream, ""));
    EXPECT_EQ(stream.output(), end_frame(check_empty, "0000000000000000"));
}

// 10000 bytes make data frames of 8192 and 1808 bytes. Three writes in all means each head goes
// out in the same write as its payload.
TEST(SendBytes, HandsEachFrameToTheStreamWhole) {
    MemoryStream stream;
    ASSERT_TRUE(network::send_bytes(stream, std::string(10000, 'a')));
    // Two data frames and the end frame, each in one write.
    EXPECT_EQ(stream.write_calls(), 3u);
}

TEST(SendBytes, SplitsLongMessagesIntoFramesOfAtMost8192Bytes) {
    struct Case {
        std::size_t size;
        std::vector<FrameHead> heads;
    };
    // Exactly 8192 bytes fill one frame and add no empty frame; 8193 bytes leave a 1-byte frame;
    // 10000 is 0x2000 plus 0x710 (1808). The end frame's length is 128 in every case.
    const std::vector<Case> cases = {
        {1, {{0, 0, 1}, {0, 1, 128}}},
        {8192, {{0, 0, 8192}, {0, 1, 128}}},
        {8193, {{0, 0, 8192}, {0, 0, 1}, {0, 1, 128}}},
        {10000, {{0, 0, 0x2000}, {0, 0, 0x710}, {0, 1, 0x80}}},
        {3 * 8192, {{0, 0, 8192}, {0, 0, 8192}, {0, 0, 8192}, {0, 1, 128}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto message = pattern(c.size);
        MemoryStream stream;
        ASSERT_TRUE(network::send_bytes(stream, message));
        const auto w = walk_frames(stream.output());
        EXPECT_EQ(w.heads, c.heads);
        EXPECT_EQ(w.payload, message);
        EXPECT_EQ(w.total, c.size);
    }
}

TEST(SendBytes, EndFrameOfTenThousandBytesCarriesTheirCheckTextAndTotal) {
    MemoryStream stream;
    ASSERT_TRUE(network::send_bytes(stream, std::string(10000, 'a')));
    const auto w = walk_frames(stream.output());
    EXPECT_EQ(w.check, check_10000_a);
    // 0x2710 is 10000, the count of payload bytes across both data frames.
    EXPECT_EQ(w.total, 0x2710u);
}

// MessageSender::write may be handed any cut of the message and must still emit the same frames as
// send_bytes. finish adds the last partial frame and the end frame.
TEST(MessageSender, SendsTheFramesOfTheWholeMessageHoweverItsBytesAreCut) {
    // Message sizes around the frame size, written in pieces of these sizes
    // (0: the whole message in one write).
    const std::vector<std::size_t> sizes = {0, 1, 8191, 8192, 8193, 3 * 8192, 30000};
    const std::vector<std::size_t> pieces = {0, 1, 7, 8191, 8192, 8193, 10000};
    for (const std::size_t size : sizes) {
        const auto message = pattern(size);
        MemoryStream whole;
        ASSERT_TRUE(network::send_bytes(whole, message));
        for (const std::size_t piece : pieces) {
            SCOPED_TRACE(testing::Message() << size << " bytes in pieces of " << piece);
            MemoryStream stream;
            network::MessageSender sender(stream);
            // With an empty message the loop never runs, and finish alone must produce the end
            // frame.
            std::span<const std::uint8_t> left(message);
            while (!left.empty()) {
                const std::size_t n = piece == 0 ? left.size() : std::min(piece, left.size());
                ASSERT_TRUE(sender.write(left.first(n)));
                left = left.subspan(n);
            }
            // Only whole frames leave before the end.
            EXPECT_EQ(stream.output().size() % (8192 + 10), 0u);
            // Before finish, the output is a multiple of 8202 bytes, one head plus a full payload
            // per frame. For 8193 bytes, one frame is out and 1 byte waits; finish sends that byte
            // as its own frame, then the end frame.
            ASSERT_TRUE(sender.finish());
            EXPECT_EQ(stream.output(), whole.output());
        }
    }
}

// ---- the bytes that come in ----

TEST(RecvBytes, ReadsHandWrittenTransfers) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> wire;
        std::string message;
    };
    // Zero-length data frames are accepted and add nothing, so 0x41 and 0x42 arriving in separate
    // frames still total 2 and match check_ab.
    const std::vector<Case> cases = {
        {"two bytes", golden_ab(), "AB"},
        {"empty", end_frame(check_empty, "0000000000000000"), ""},
        {"empty data frames change nothing",
         concat({from_hex("0000 0000000000000000"), from_hex("0000 0000000000000001 41"),
                 from_hex("0000 0000000000000000"), from_hex("0000 0000000000000001 42"),
                 end_frame(check_ab, "0000000000000002")}),
         "AB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream stream(c.wire);
        auto got = network::recv_text(stream);
        ASSERT_TRUE(got) << got.error().detail;
        EXPECT_EQ(*got, c.message);
        // An unread count of 0 shows the receiver stops right after the total and consumes nothing
        // beyond it.
        EXPECT_EQ(stream.unread(), 0u) << "read past the end frame";
    }
}

TEST(RecvBytes, ReadsOneTransferAndLeavesTheNext) {
    // Two transfers arrive back to back. The first read must end at its own total, so the second
    // starts at a frame head and reads as empty.
    MemoryStream stream(concat({golden_ab(), end_frame(check_empty, "0000000000000000")}));
    EXPECT_EQ(network::recv_bytes(stream), Result<std::vector<std::uint8_t>>(bytes_of("AB")));
    EXPECT_EQ(network::recv_bytes(stream), Result<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{}));
}

// A message larger than a block of the receiver is joined from its blocks in
// order, whatever the split of its frames.
TEST(RecvBytes, AMessageOfManyBlocksComesBackWhole) {
    // The message is 3 MiB plus 12345 bytes. Each letter depends on the index and on i / 8191, so
    // a block joined at the wrong offset would not match.
    std::string message(3 * (std::size_t{1} << 20) + 12345, '\0');
    for (std::size_t i = 0; i < message.size(); ++i)
        message[i] = static_cast<char>('a' + (i * 7 + i / 8191) % 26);
    MemoryStream sent;
    ASSERT_TRUE(network::send_bytes(sent, message));
    ASSERT_TRUE(network::send_bytes(sent, message));

    MemoryStream stream(sent.output());
    auto text = network::recv_text(stream);
    ASSERT_TRUE(text) << text.error().detail;
    // Comparing with == inside EXPECT_TRUE keeps a failure from printing both multi-megabyte
    // strings.
    EXPECT_TRUE(*text == message);
    auto bytes = network::recv_bytes(stream);
    ASSERT_TRUE(bytes) << bytes.error().detail;
    EXPECT_TRUE(std::equal(bytes->begin(), bytes->end(), message.begin(), message.end()));
    EXPECT_EQ(stream.unread(), 0u);
}

TEST(RecvBytes, RefusesAMessageLargerThanTheLimit) {
    const auto ten = std::string(10000, 'a');
    MemoryStream sent;
    ASSERT_TRUE(network::send_bytes(sent, ten));

    MemoryStream at_limit(sent.output());
    // The limit is inclusive: exactly 10000 bytes pass a limit of 10000.
    auto whole = network::recv_bytes(at_limit, 10000);
    ASSERT_TRUE(whole) << whole.error().detail;
    EXPECT_EQ(whole->size(), 10000u);

    // The second frame would pass the limit; it is refused before its payload
    // is read or stored.
    MemoryStream over(sent.output());
    EXPECT_EQ(network::recv_bytes(over, 9999).error().detail, "message too large.");
    MemoryStream over_text(sent.output());
    // With a limit of 8191, the first frame of 8192 already passes it. With 9999, only the second
    // frame does, since 8192 + 1808 = 10000.
    EXPECT_EQ(network::recv_text(over_text, 8191).error().detail, "message too large.");
}

// ---- failures produced by a peer over a real connection ----

enum class Receive { Bytes, Text, FileMark1 };

// Each case holds a peer's bytes, the receiving function to call on them, and the exact error text
// expected.
struct BadPeerCase {
    const char* name;
    std::vector<std::uint8_t> wire;
    Receive receive;
    std::string error;
};

std::vector<BadPeerCase> bad_peer_cases() {
    const auto ab_data = from_hex("0000 0000000000000002 4142");
    // 0x2001 is 8193, one past the frame limit. The paired rows fix the order of checks. A length
    // over 8192 is refused even when is_end is also invalid, and a wrong total is reported before
    // a wrong check text. The check text must match byte for byte, so upper case or only the first
    // 64 characters fail. For text, the check is compared before UTF-8 is tested. A mark other
    // than the expected one gives "content mark error." in either direction.
    return {
        {"connection ends after 5 header bytes", from_hex("00 00 00 00 00"), Receive::Bytes,
         "failed to fill whole buffer"},
        {"connection ends inside a payload", from_hex("0000 0000000000000004 4142"), Receive::Bytes,
         "failed to fill whole buffer"},
        {"connection ends before the total",
         concat({ab_data, from_hex("0001 0000000000000080"), bytes_of(check_ab)}), Receive::Bytes,
         "failed to fill whole buffer"},
        {"file frame where a message is expected", golden_ab(1), Receive::Bytes, "content mark error."},
        {"message frame where a file body is expected", golden_ab(0), Receive::FileMark1,
         "content mark error."},
        {"data frame of 8193 bytes", from_hex("0000 0000000000002001"), Receive::Bytes, "invalid size."},
        {"end frame of 8193 bytes", from_hex("0001 0000000000002001"), Receive::Bytes, "invalid size."},
        {"length is tested before is_end", from_hex("0002 0000000000002001"), Receive::Bytes,
         "invalid size."},
        {"length far past the limit", from_hex("0000 ffffffffffffffff"), Receive::Bytes, "invalid size."},
        {"is_end 2", concat({from_hex("0002 000000000000000a"), bytes_of("0123456789")}), Receive::Bytes,
         "unknown is_end value."},
        {"is_end 255 in a file body", from_hex("01ff 0000000000000000"), Receive::FileMark1,
         "unknown is_end value."},
        {"wrong total", concat({ab_data, end_frame(check_ab, "0000000000000003")}), Receive::Bytes,
         "nonequal size."},
        {"wrong total is reported before a wrong check text",
         concat({ab_data, end_frame(check_empty, "0000000000000001")}), Receive::Bytes, "nonequal size."},
        {"upper-case check text", concat({ab_data, end_frame(upper(check_ab), "0000000000000002")}),
         Receive::Bytes, "nonequal file hash."},
        {"check text of other bytes", concat({ab_data, end_frame(check_empty, "0000000000000002")}),
         Receive::Bytes, "nonequal file hash."},
        {"check text cut to the plain digest",
         concat({ab_data, end_frame(check_ab.substr(0, 64), "0000000000000002")}), Receive::Bytes,
         "nonequal file hash."},
        {"check text that is not UTF-8",
         concat({ab_data, end_frame(std::string(128, '\xff'), "0000000000000002")}), Receive::Text,
         "nonequal file hash."},
        {"file body with a wrong check text",
         concat({from_hex("0100 0000000000000002 4142"), end_frame(check_empty, "0000000000000002", 1)}),
         Receive::FileMark1, "nonequal file hash."},
        {"file body with a wrong total",
         concat({from_hex("0100 0000000000000002 4142"), end_frame(check_ab, "0000000000000000", 1)}),
         Receive::FileMark1, "nonequal size."},
        {"file body cut after its data", from_hex("0100 0000000000000002 4142"), Receive::FileMark1,
         "failed to fill whole buffer"},
    };
}

class BadPeer : public testing::TestWithParam<BadPeerCase> {};

TEST_P(BadPeer, FailsWithItsText) {
    const auto& c = GetParam();
    auto [client, server] = hvtest::loopback_pair();
    ASSERT_TRUE(server.write_all(c.wire));
    // The whole wire is written and the write side shut before reading, so every cut-short case
    // meets end of stream instead of blocking.
    ASSERT_TRUE(server.shutdown(hvlib::platform::Shutdown::Write));

    std::string error;
    switch (c.receive) {
    case Receive::Bytes: {
        auto r = network::recv_bytes(client);
        ASSERT_FALSE(r);
        error = r.error().detail;
        break;
    }
    case Receive::Text: {
        auto r = network::recv_text(client);
        ASSERT_FALSE(r);
        error = r.error().detail;
        break;
    }
    case Receive::FileMark1: {
        network::MemoryChunkWriter writer;
        auto r = network::recv_file(client, writer, network::file_mark);
        ASSERT_FALSE(r);
        error = r.error().detail;
        break;
    }
    }
    EXPECT_EQ(error, c.error);
}

// gtest parameter names may hold only letters, digits and underscores, so every other character of
// the case name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Framing, BadPeer, testing::ValuesIn(bad_peer_cases()),
                         [](const testing::TestParamInfo<BadPeerCase>& param_info) {
                             std::string name;
                             for (const char ch : std::string_view(param_info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// ---- text ----

TEST(RecvText, DescribesTheFirstBadUtf8Sequence) {
    struct Case {
        std::string bytes;
        std::string error;
    };
    // An invalid sequence is reported with the count of bytes accepted before the failing one, at
    // least 1. Two valid bytes followed by 'A' give 2. Overlong forms, surrogates and values above
    // the range fail at their first byte. A sequence cut off by the end of the text is reported as
    // incomplete instead. The empty error marks the last row as valid text that must come back
    // unchanged.
    const std::vector<Case> cases = {
        {"A\xff"
         "B",
         "invalid utf-8 sequence of 1 bytes from index 1"},
        {"ok \x80", "invalid utf-8 sequence of 1 bytes from index 3"},
        {"\xe2\x82"
         "A",
         "invalid utf-8 sequence of 2 bytes from index 0"},
        {"x\xf0\x9f\x98"
         "A",
         "invalid utf-8 sequence of 3 bytes from index 1"},
        {"\xc0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},         // overlong zero
        {"\xe0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},     // overlong three-byte form
        {"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},     // surrogate
        {"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"}, // above U+10FFFF
        {"\xf5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"ab\xe2\x82", "incomplete utf-8 byte sequence from index 2"},
        {"\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 0"},
        {"\xc3", "incomplete utf-8 byte sequence from index 0"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xed\x9f\xbf \xf4\x8f\xbf\xbf \x7f", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto [client, server] = hvtest::loopback_pair();
        // These texts are small, so the send can finish into the socket buffer before the receive
        // on the same thread.
        ASSERT_TRUE(network::send_bytes(server, c.bytes));
        auto got = network::recv_text(client);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error().detail;
            EXPECT_EQ(*got, c.bytes);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().detail, c.error);
        }
    }
}

// ---- messages over a real connection ----

TEST(Messages, TravelBothWaysOverLoopback) {
    auto [client, server] = hvtest::loopback_pair();
    for (const std::size_t size : {0u, 1u, 8191u, 8192u, 8193u, 100000u, 1000000u}) {
        SCOPED_TRACE(size);
        // Seeding with the size gives each message different bytes.
        const auto message = pattern(size, static_cast<std::uint32_t>(size));
        // Large messages fill the socket buffers, so the receiver runs alongside.
        auto received = std::async(std::launch::async, [&] { return network::recv_bytes(server); });
        ASSERT_TRUE(network::send_bytes(client, message));
        auto got = received.get();
        ASSERT_TRUE(got) << got.error().detail;
        EXPECT_EQ(*got, message);

        // The reply swaps roles, again with the sender on its own thread.
        auto reply = std::async(std::launch::async, [&] { return network::send_bytes(server, message); });
        auto back = network::recv_bytes(client);
        ASSERT_TRUE(reply.get());
        ASSERT_TRUE(back) << back.error().detail;
        EXPECT_EQ(*back, message);
    }
}

TEST(Messages, SendingToAPeerThatLeftFailsWithTheSystemText) {
    // The moved-to local is destroyed when its block ends, so the client's peer is gone before any
    // send.
    auto [client, server] = hvtest::loopback_pair();
    { auto gone = std::move(server); }
    // The first sends may still land in the socket buffer; the peer's reset
    // then makes a later one fail. A raised SIGPIPE would end the test program.
    const auto block = pattern(64 * 1024);
    Result<void> sent;
    // At most 10000 sends of 64 KiB each; the loop stops at the first failure, which must come
    // within that bound.
    for (int i = 0; i < 10000 && sent; ++i)
        sent = network::send_bytes(client, block);
    ASSERT_FALSE(sent);
    // The error is the operating system's text with its error number, and either of these two may
    // appear.
    EXPECT_TRUE(sent.error().detail == "Broken pipe (os error 32)" ||
                sent.error().detail == "Connection reset by peer (os error 104)")
        << sent.error().detail;
}

// ---- file bodies ----

// Counts what it is given; fails on request.
class RecordingWriter final : public network::ChunkWriter {
  public:
    // With fail_text set, every write fails with that text and stores nothing. Each flush records
    // how many bytes had arrived by then.
    explicit RecordingWriter(std::optional<std::string> fail_text = std::nullopt)
        : m_fail(std::move(fail_text)) {}
    Result<void> write(std::span<const std::uint8_t> bytes) override {
        if (m_fail) return hvlib::fail(*m_fail);
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        ++m_writes;
        return {};
    }
    Result<void> flush() override {
        ++m_flushes;
        m_flushed_at.push_back(m_bytes.size());
        return {};
    }
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::size_t> m_flushed_at;
    int m_writes = 0;
    int m_flushes = 0;

  private:
    std::optional<std::string> m_fail;
};

// Serves the 11-byte chunk until consume is called, then fails on the next fill with an I/O error
// text.
class FailingReader final : public network::ChunkReader {
  public:
    Result<std::span<const std::uint8_t>> fill() override {
        if (m_served) return hvlib::fail("Input/output error (os error 5)");
        return std::span<const std::uint8_t>(m_chunk);
    }
    void consume(std::size_t) override { m_served = true; }

  private:
    std::vector<std::uint8_t> m_chunk = bytes_of("first chunk");
    bool m_served = false;
};

TEST(SendFile, SendsEachChunkAsFramesUnderTheGivenMark) {
    struct Case {
        std::size_t size;
        std::size_t chunk;
        std::vector<FrameHead> heads;
    };
    // Each frame takes at most 8192 of the bytes the reader offers. Chunks of 3000 give frames of
    // 3000, then 2000. For 20000 bytes in chunks of 10000, the frames are 8192, 8192 and 3616
    // (20000 − 2 × 8192). An empty body gives the end frame alone, with mark 1.
    const std::vector<Case> cases = {
        {0, 8192, {{1, 1, 128}}},
        {5000, 3000, {{1, 0, 3000}, {1, 0, 2000}, {1, 1, 128}}},
        // A reader offering more than a frame holds is sent in frames of at most 8192.
        {20000, 10000, {{1, 0, 8192}, {1, 0, 8192}, {1, 0, 3616}, {1, 1, 128}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const auto body = pattern(c.size);
        network::MemoryChunkReader reader(body, c.chunk);
        MemoryStream stream;
        ASSERT_TRUE(network::send_file(stream, reader, network::file_mark));
        const auto w = walk_frames(stream.output());
        EXPECT_EQ(w.heads, c.heads);
        EXPECT_EQ(w.payload, body);
        EXPECT_EQ(w.total, c.size);
    }
}

TEST(SendFile, EndFrameDescribesTheBytesAsSent) {
    const auto body = bytes_of(std::string(10000, 'a'));
    network::MemoryChunkReader reader(body, 4096);
    MemoryStream stream;
    ASSERT_TRUE(network::send_file(stream, reader, network::file_mark));
    const auto w = walk_frames(stream.output());
    EXPECT_EQ(w.check, check_10000_a);
    EXPECT_EQ(w.total, 10000u);
}

TEST(SendFile, AReadFailureEndsTheTransferWithItsText) {
    FailingReader reader;
    MemoryStream stream;
    auto r = network::send_file(stream, reader, network::file_mark);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().detail, "Input/output error (os error 5)");
    // The chunk before the failure went out; no end frame followed it.
    const auto& out = stream.output();
    // 21 bytes are one 10-byte head plus the 11 chunk bytes. Byte 1 is is_end, and it is 0, so no
    // end frame was written.
    ASSERT_EQ(out.size(), 10u + 11u);
    EXPECT_EQ(out[1], 0);
}

TEST(RecvFile, WritesAndFlushesEveryDataFrame) {
    const auto wire =
        concat({from_hex("0100 0000000000000001 41"), from_hex("0100 0000000000000000"),
                from_hex("0100 0000000000000001 42"), end_frame(check_ab, "0000000000000002", 1)});
    MemoryStream stream(wire);
    RecordingWriter writer;
    ASSERT_TRUE(network::recv_file(stream, writer, network::file_mark));
    EXPECT_EQ(writer.m_bytes, bytes_of("AB"));
    // There is one flush per data frame, the empty one included, recording 1, 1 and 2 bytes; the
    // end frame adds no flush.
    EXPECT_EQ(writer.m_flushed_at, (std::vector<std::size_t>{1, 1, 2}));
    EXPECT_EQ(stream.unread(), 0u);
}

// The writer's failure text becomes the transfer's error.
TEST(RecvFile, AWriteFailureEndsTheTransferWithItsText) {
    MemoryStream stream(golden_ab(1));
    RecordingWriter writer("No space left on device (os error 28)");
    auto r = network::recv_file(stream, writer, network::file_mark);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().detail, "No space left on device (os error 28)");
}

// Writes the bytes to the path in binary mode, replacing any earlier content.
void write_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FileBodies, TravelFromFileToFileOverLoopback) {
    const TempDir dir = temp_dir();
    // The sizes cover an empty body, one byte, exactly one frame, one byte over, and just over 3
    // MiB.
    for (const std::size_t size : {0u, 1u, 8192u, 8193u, 3u * 1024u * 1024u + 17u}) {
        SCOPED_TRACE(size);
        const auto body = pattern(size, 99);
        write_file(dir.path() / "source", body);
        auto [client, server] = hvtest::loopback_pair();

        // The sender runs on its own thread while this thread receives, since a body larger than
        // the socket buffers would stall either side alone.
        auto sender = std::async(std::launch::async, [&]() -> Result<void> {
            auto reader = network::FileChunkReader::open(dir.path() / "source");
            if (!reader) return std::unexpected(reader.error());
            return network::send_file(client, *reader, network::file_mark);
        });
        auto writer = hvtest::must(network::FileChunkWriter::create(dir.path() / "target"), "create");
        auto received = network::recv_file(server, writer, network::file_mark);
        ASSERT_TRUE(received) << received.error().detail;
        // The writer is closed, and its result checked, before the target is read back.
        ASSERT_TRUE(writer.close());
        ASSERT_TRUE(sender.get());
        EXPECT_EQ(read_file(dir.path() / "target"), body);
    }
}

TEST(FileBodies, OneHandleReceivesWhileAnotherSendsMessages) {
    auto [client, server] = hvtest::loopback_pair();
    // try_clone gives a second handle on the same connection, used here only for sending.
    auto sending = hvtest::must(client.try_clone(), "clone");
    const auto body = pattern(2 * 1024 * 1024, 5);

    // The server streams a body to the client while the client reports on a
    // second handle of the same connection.
    auto server_side = std::async(std::launch::async, [&]() -> Result<std::vector<std::uint8_t>> {
        network::MemoryChunkReader reader(body);
        if (auto r = network::send_file(server, reader, network::file_mark); !r)
            return std::unexpected(r.error());
        return network::recv_bytes(server);
    });
    // The report goes out on the clone while the body is still arriving. The server reads it only
    // after send_file returns, so the two directions of one connection must not wait on each
    // other.
    auto reporter =
        std::async(std::launch::async, [&] { return network::send_bytes(sending, "mtime 1700000000000"); });
    network::MemoryChunkWriter writer;
    auto got = network::recv_file(client, writer, network::file_mark);
    ASSERT_TRUE(got) << got.error().detail;
    ASSERT_TRUE(reporter.get());
    EXPECT_EQ(writer.bytes(), body);
    auto report = server_side.get();
    ASSERT_TRUE(report) << report.error().detail;
    EXPECT_EQ(*report, bytes_of("mtime 1700000000000"));
}

// Open and create failures carry the system text with its error number: for a missing file, a
// directory opened as a file, and a missing parent directory.
TEST(FileChunkIo, OpenFailuresCarryTheSystemText) {
    const TempDir dir = temp_dir();
    EXPECT_EQ(network::FileChunkReader::open(dir.path() / "missing").error().detail,
              "No such file or directory (os error 2)");
    EXPECT_EQ(network::FileChunkReader::open(dir.path()).error().detail, "Is a directory (os error 21)");
    EXPECT_EQ(network::FileChunkWriter::create(dir.path() / "no" / "such").error().detail,
              "No such file or directory (os error 2)");
}

} // namespace
