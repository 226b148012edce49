/*
 * Tests of downloading one file body. framed_body builds the frames a server sends for compressed
 * bytes, and ReplayStream plays them back to the code under test. Download::begin picks a
 * temporary name beside the target, receive writes the body into it, make_readonly sets the
 * attribute, and install puts it in place of the target. find_free_name picks the temporary name
 * by trying a counter suffix. The broken-body cases check that any failure leaves the old file as
 * it was and no temporary file behind, and discard_body is checked to leave the stream at the next
 * message.
 */
#include "hvclib/src/download.hpp"
#include "hvclib/src/zstd_stream.hpp"
#include "hvclib/tests/transfer_support.hpp"
#include "hvlib/src/network.hpp"
#include "hvlib/src/platform/system.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zstd.h>

namespace {

using hvclib::download::Download;
using hvtransfer::ReplayStream;
using hvtransfer::ScratchFolder;

// The frames a server sends for a body made of these (already compressed) bytes.
std::vector<std::uint8_t> framed_body(const std::vector<std::uint8_t>& body) {
    // send_file writes the reader's bytes as frames into out; out's output is then the wire bytes
    // that receive and discard_body read in these tests.
    ReplayStream out;
    hvlib::network::MemoryChunkReader reader(body);
    EXPECT_TRUE(hvlib::network::send_file(out, reader, hvlib::network::file_mark).has_value());
    return out.output();
}

std::vector<std::uint8_t> compress(std::string_view text) {
    std::vector<std::uint8_t> out(ZSTD_compressBound(text.size()));
    // ZSTD_compressBound gives room for the worst case, and the buffer is then shrunk to the size
    // ZSTD_compress returns, at compression level 1.
    out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 1));
    return out;
}

TEST(FindFreeNameTest, SkipsTakenNamesAndAdvancesTheCounter) {
    ScratchFolder folder;
    // base and base + "0" are both taken, so base + "1" is the first free name, and counter is
    // left one past it, at 2.
    const std::string base = folder / "a.txt.hvt";
    hvtransfer::write_file(base, "x");
    hvtransfer::write_file(base + "0", "x");
    std::int32_t counter = 0;
    EXPECT_EQ(hvclib::sync::find_free_name(base, counter), base + "1");
    EXPECT_EQ(counter, 2);
}

TEST(FindFreeNameTest, ADanglingLinkCountsAsTaken) {
    ScratchFolder folder;
    const std::string base = folder / "a.hvt";
    // The link's target does not exist, but the link itself occupies base + "0", so that name is
    // skipped.
    std::filesystem::create_symlink(folder / "nowhere", base + "0");
    std::int32_t counter = 0;
    EXPECT_EQ(hvclib::sync::find_free_name(base, counter), base + "1");
}

TEST(DownloadTest, TemporaryNameFollowsTheTargetAndAvoidsTakenNames) {
    ScratchFolder folder;
    const std::string target = folder / "sub/deeper/a.txt";
    {
        // Each live Download keeps its temporary name, so the next begin moves on. The names go
        // .hvt, then .hvt0, then past the foreign .hvt1 to .hvt2.
        auto first = Download::begin(target).value();
        EXPECT_EQ(first.temp_path(), target + ".hvt");
        auto second = Download::begin(target).value();
        EXPECT_EQ(second.temp_path(), target + ".hvt0");
        hvtransfer::write_file(target + ".hvt1", "someone else's");
        auto third = Download::begin(target).value();
        EXPECT_EQ(third.temp_path(), target + ".hvt2");
    }
    // Nothing installed: every temporary file of ours went with its owner.
    EXPECT_EQ(folder.listing(), (std::vector<std::string>{"sub", "sub/deeper", "sub/deeper/a.txt.hvt1"}));
}

TEST(DownloadTest, CompleteBodyReplacesTheOldFileInOneStep) {
    ScratchFolder folder;
    const std::string target = folder / "a.txt";
    hvtransfer::write_file(target, "old");
    // The old file is read-only, so install has to replace a read-only target.
    ASSERT_TRUE(hvlib::platform::set_readonly(target, true).has_value());
    struct stat before {};
    ASSERT_EQ(::stat(target.c_str(), &before), 0);

    auto download = Download::begin(target).value();
    ReplayStream stream(framed_body(compress("new contents")));
    // receive writes only to the temporary file; the target keeps reading "old".
    ASSERT_TRUE(download.receive(stream).has_value());
    EXPECT_EQ(hvtransfer::read_file(target), "old") << "the old file stays until the install";
    // make_readonly before install is what leaves the installed file read-only.
    ASSERT_TRUE(download.make_readonly().has_value());
    ASSERT_TRUE(download.install().has_value());

    EXPECT_EQ(hvtransfer::read_file(target), "new contents");
    EXPECT_TRUE(hvlib::platform::is_readonly(target).value());
    EXPECT_EQ(folder.listing(), std::vector<std::string>{"a.txt"});
}

struct BrokenBody {
    const char* name;
    std::vector<std::uint8_t> wire;
    std::string error;
};

class BrokenDownloadTest : public ::testing::TestWithParam<BrokenBody> {};

// Whatever goes wrong, the old file stays as it was and no temporary file is left.
TEST_P(BrokenDownloadTest, LeavesTheOldFileAndNoTemporaryFile) {
    ScratchFolder folder;
    const std::string target = folder / "a.txt";
    hvtransfer::write_file(target, "old");
    {
        // The download's temporary file goes away with the download at the end of the block, which
        // the listing then checks. install after a failed receive fails as well.
        auto download = Download::begin(target).value();
        ReplayStream stream(GetParam().wire);
        auto received = download.receive(stream);
        ASSERT_FALSE(received.has_value());
        EXPECT_EQ(received.error().detail, GetParam().error);
        EXPECT_FALSE(download.install().has_value());
    }
    EXPECT_EQ(hvtransfer::read_file(target), "old");
    EXPECT_EQ(folder.listing(), std::vector<std::string>{"a.txt"});
}

std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t keep) {
    // Keeping all but the last 20 bytes ends the stream partway through a frame, so the read comes
    // up short.
    bytes.resize(keep);
    return bytes;
}

std::vector<std::uint8_t> flip_check_digit(std::vector<std::uint8_t> wire) {
    // The end frame's payload is 128 hex digits and 8 bytes of total.
    wire[wire.size() - 8 - 128] ^= 1;
    return wire;
}

// These are built during static initialization, before any test runs. good is the base for the cut
// and flipped cases.
const std::vector<std::uint8_t> good = framed_body(compress("new contents"));
// half_frame is the compressed bytes without frames. Dropping its last 4 bytes before framing
// gives correct frames around incomplete zstd data.
const std::vector<std::uint8_t> half_frame = compress("new contents");

INSTANTIATE_TEST_SUITE_P(
    Bodies, BrokenDownloadTest,
    ::testing::Values(
        BrokenBody{"connection_closes", cut(good, good.size() - 20), "failed to fill whole buffer"},
        BrokenBody{"check_text_differs", flip_check_digit(good), "nonequal file hash."},
        BrokenBody{"compressed_stream_cut",
                   framed_body(std::vector<std::uint8_t>(half_frame.begin(), half_frame.end() - 4)),
                   std::string(hvclib::zstd::incomplete_text)},
        BrokenBody{"not_compressed", framed_body(hvtransfer::bytes_of("plain text")),
                   "Unknown frame descriptor"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(DownloadTest, DiscardedBodyLeavesTheStreamAtTheNextMessage) {
    // One more text message follows the skipped body on the wire. discard_body must consume
    // exactly the body's frames for recv_text to read "next".
    std::vector<std::uint8_t> wire = framed_body(compress("skipped"));
    ReplayStream out;
    ASSERT_TRUE(hvlib::network::send_bytes(out, std::string_view("next")).has_value());
    wire.insert(wire.end(), out.output().begin(), out.output().end());
    ReplayStream stream(wire);
    ASSERT_TRUE(hvclib::download::discard_body(stream).has_value());
    EXPECT_EQ(hvlib::network::recv_text(stream).value(), "next");
}

} // namespace
