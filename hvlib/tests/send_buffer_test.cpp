/*
 * Tests SendBuffer, which wraps a stream, gathers what is written to it, and passes the gathered
 * bytes on in a single write when flushed or when a size limit is reached. MemoryStream records
 * the bytes it receives and how many write calls delivered them. With GoneStream, the tests expect
 * writes to fail with a broken-pipe text. The tests compare buffered output with direct sends,
 * check the flush at the limit, check that a failure drops the gathered bytes and stays in place,
 * and check that reads bypass the buffer.
 */
#include "hvlib/src/network.hpp"
#include "hvlib/src/platform/send_buffer.hpp"
#include "testsupport/byte_streams.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using hvlib::platform::SendBuffer;
using hvlib::proto::MsgFlag;
using hvtest::MemoryStream;

using hvtest::GoneStream;

TEST(SendBuffer, HandsOnTheMessagesByteForByteInOneWritePerFlush) {
    MemoryStream straight;
    MemoryStream peer;
    SendBuffer buffer(peer);
    for (int i = 0; i < 5; ++i) {
        // The same five messages go both straight to one stream and through the buffer to another,
        // so the two outputs can be compared byte for byte.
        ASSERT_TRUE(hvlib::network::send_msg(straight, MsgFlag::Send, std::to_string(1700000000000 + i)));
        ASSERT_TRUE(hvlib::network::send_msg(buffer, MsgFlag::Send, std::to_string(1700000000000 + i)));
    }
    EXPECT_EQ(peer.write_calls(), 0u) << "nothing leaves before the flush";
    EXPECT_EQ(buffer.gathered(), straight.output().size());

    ASSERT_TRUE(buffer.flush());
    EXPECT_EQ(peer.output(), straight.output());
    EXPECT_EQ(peer.write_calls(), 1u);
    EXPECT_EQ(buffer.gathered(), 0u);

    ASSERT_TRUE(buffer.flush());
    EXPECT_EQ(peer.write_calls(), 1u) << "an empty flush writes nothing";
}

TEST(SendBuffer, GoesOnByItselfOnceTheLimitIsGathered) {
    MemoryStream peer;
    // With a limit of 100, the first 60 bytes stay gathered. The second write brings the total to
    // 120, past the limit, so all 120 leave in one write and nothing is left behind.
    SendBuffer buffer(peer, 100);
    const std::vector<std::uint8_t> part(60, 0x41);
    ASSERT_TRUE(buffer.write_all(part));
    EXPECT_EQ(peer.write_calls(), 0u);
    ASSERT_TRUE(buffer.write_all(part));
    EXPECT_EQ(peer.write_calls(), 1u);
    EXPECT_EQ(peer.output().size(), 120u);
    EXPECT_EQ(buffer.gathered(), 0u);
}

TEST(SendBuffer, AWriteThatFailsIsReportedAndItsBytesDropped) {
    GoneStream peer;
    SendBuffer buffer(peer);
    ASSERT_TRUE(hvlib::network::send_msg(buffer, MsgFlag::Send, "1"));
    auto flushed = buffer.flush();
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error().detail, "Broken pipe (os error 32)");
    // The gathered bytes are discarded rather than kept for a retry, so the second flush below
    // does not call the stream again.
    EXPECT_EQ(buffer.gathered(), 0u);
    EXPECT_FALSE(buffer.flush());
    EXPECT_EQ(peer.write_calls(), 1u) << "nothing is sent twice";
}

// Once a write has failed, the stream's position is lost: every later write
// and flush fails at once with the same text and nothing more reaches the
// stream, so that a caller learns of the failure at its next write, not at
// the next flush.
TEST(SendBuffer, AFailureIsKeptForEveryLaterWrite) {
    GoneStream peer;
    SendBuffer buffer(peer, 100);
    // Exactly 100 bytes reach the limit of 100, so this write triggers the flush itself and
    // returns its failure.
    auto first = buffer.write_all(std::vector<std::uint8_t>(100, 0x41));
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().detail, "Broken pipe (os error 32)");

    auto written = hvlib::network::send_msg(buffer, MsgFlag::Send, "1");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().detail, "Broken pipe (os error 32)");
    EXPECT_EQ(buffer.gathered(), 0u) << "nothing is gathered after the failure";
    auto flushed = buffer.flush();
    ASSERT_FALSE(flushed.has_value());
    EXPECT_EQ(flushed.error().detail, "Broken pipe (os error 32)");
    EXPECT_EQ(peer.write_calls(), 1u);
}

TEST(SendBuffer, ReadsGoStraightToTheStream) {
    // The stream starts with input already in it, and read_exact on the buffer gets that input
    // even though nothing was flushed.
    MemoryStream peer(hvtest::bytes_of("abc"));
    SendBuffer buffer(peer);
    std::vector<std::uint8_t> got(3);
    ASSERT_TRUE(buffer.read_exact(got));
    EXPECT_EQ(got, hvtest::bytes_of("abc"));
}

} // namespace
