#include "hvclib/src/zstd_stream.hpp"
#include "hvclib/tests/transfer_support.hpp"
#include "hvlib/src/platform/unique_fd.hpp"
#include "testsupport/wire.hpp"

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>
#include <zstd.h>

namespace {

using hvclib::zstd::CompressingFileReader;
using hvclib::zstd::Compressor;
using hvclib::zstd::DecompressingWriter;
using hvlib::network::MemoryChunkWriter;
using hvtest::from_hex;
using hvtransfer::ScratchFolder;

// A frame written by hand: magic, a single-segment header with a one-byte
// content size of 5, one raw last block of 5 bytes, "hello".
const char* const hello_frame = "28 b5 2f fd  20 05  29 00 00  68 65 6c 6c 6f";

std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

hvlib::Result<std::string> decode_in_pieces(const std::vector<std::uint8_t>& input, std::size_t piece) {
    MemoryChunkWriter sink;
    auto writer = DecompressingWriter::create(sink).value();
    for (std::size_t at = 0; at < input.size(); at += piece) {
        const std::size_t n = std::min(piece, input.size() - at);
        if (auto r = writer.write(std::span(input).subspan(at, n)); !r) return std::unexpected(r.error());
    }
    if (auto r = writer.finish(); !r) return std::unexpected(r.error());
    return as_text(sink.bytes());
}

struct DecodeCase {
    const char* name;
    std::string hex;
    std::size_t piece;
    hvlib::Result<std::string> expected;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, DecodesHandWrittenFrames) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(decode_in_pieces(from_hex(c.hex), c.piece), c.expected);
}

const std::string two_frames = std::string(hello_frame) + " 28 b5 2f fd 20 01 09 00 00 21";
const std::string incomplete(hvclib::zstd::incomplete_text);

INSTANTIATE_TEST_SUITE_P(
    Frames, DecodeTest,
    ::testing::Values(
        DecodeCase{"whole", hello_frame, 100, std::string("hello")},
        DecodeCase{"byte_by_byte", hello_frame, 1, std::string("hello")},
        DecodeCase{"two_frames", two_frames, 3, std::string("hello!")},
        DecodeCase{"nothing_is_an_empty_file", "", 1, std::string()},
        DecodeCase{"cut_in_the_block", "28 b5 2f fd 20 05 29 00 00 68 65", 100, hvlib::fail(incomplete)},
        DecodeCase{"cut_after_the_header", "28 b5 2f fd 20 05", 100, hvlib::fail(incomplete)},
        DecodeCase{"cut_in_the_second_frame", two_frames.substr(0, two_frames.size() - 3), 4,
                   hvlib::fail(incomplete)},
        DecodeCase{"not_zstd", "00 11 22 33 44 55", 100, hvlib::fail("Unknown frame descriptor")}),
    [](const auto& test) { return std::string(test.param.name); });

// What a reader offers, chunk by chunk, until its end.
struct Drained {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> sizes;
};

hvlib::Result<Drained> drain(CompressingFileReader& reader) {
    Drained out;
    for (;;) {
        auto chunk = reader.fill();
        if (!chunk) return std::unexpected(chunk.error());
        if (chunk->empty()) return out;
        out.sizes.push_back(chunk->size());
        out.bytes.insert(out.bytes.end(), chunk->begin(), chunk->end());
        reader.consume(chunk->size());
    }
}

// The reader's chunks fill whole frames, and what they carry is one zstd
// stream that the library itself and the writer decode to the file: the
// bytes the test server's compressor makes of the file.
class RoundTripTest : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RoundTripTest, CompressedChunksDecodeToTheFile) {
    ScratchFolder folder;
    const std::string contents = hvtransfer::sample_contents(GetParam());
    hvtransfer::write_file(folder / "f", contents);

    auto reader = CompressingFileReader::open(folder / "f").value();
    auto drained = drain(reader);
    ASSERT_TRUE(drained.has_value()) << drained.error().detail;
    const std::vector<std::uint8_t>& compressed = drained->bytes;
    const std::vector<std::size_t>& sizes = drained->sizes;
    ASSERT_FALSE(sizes.empty());
    for (std::size_t i = 0; i + 1 < sizes.size(); ++i)
        EXPECT_EQ(sizes[i], hvclib::zstd::chunk_size) << "chunk " << i;
    EXPECT_LE(sizes.back(), hvclib::zstd::chunk_size);

    std::string plain(contents.size() + 1, '\0');
    const std::size_t n = ZSTD_decompress(plain.data(), plain.size(), compressed.data(), compressed.size());
    ASSERT_FALSE(ZSTD_isError(n)) << ZSTD_getErrorName(n);
    plain.resize(n);
    EXPECT_TRUE(plain == contents) << "the library decodes other contents";

    auto decoded = decode_in_pieces(compressed, 8192);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().detail;
    EXPECT_TRUE(*decoded == contents) << "the writer decodes " << decoded->size() << " other bytes";

    EXPECT_TRUE(compressed == hvtransfer::streamed_zstd(contents))
        << "other bytes than the stream compression";
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoundTripTest,
                         ::testing::Values(0, 1, 8191, 8192, 8193, 32768, 100000, std::size_t{3} << 20));

struct BorrowedCase {
    const char* name;
    std::size_t size;
    std::size_t read_size;
    CompressingFileReader::Check check;
};

class BorrowedCompressorTest : public ::testing::TestWithParam<BorrowedCase> {};

// However large the reads of a reader that borrows its compressor, the body
// is the stream compression of the bytes it read: the whole file without a
// size to go by, or with its size or a larger one, and one byte past a
// smaller size, never the rest of a file longer than it was told. With the
// check asked for, its digest and count are those of the very bytes the body
// holds.
TEST_P(BorrowedCompressorTest, TheBodyHoldsTheBytesReadAndTheirCheck) {
    const BorrowedCase& c = GetParam();
    ScratchFolder folder;
    const std::string contents = hvtransfer::random_contents(c.size);
    hvtransfer::write_file(folder / "f", contents);
    auto compressor = Compressor::create(c.read_size).value();
    for (const std::optional<std::uint64_t> size :
         {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(c.size),
          std::optional<std::uint64_t>(c.size / 2), std::optional<std::uint64_t>(c.size + 1)}) {
        SCOPED_TRACE(size ? std::to_string(*size) : "no size");
        const std::string read = contents.substr(0, size && *size < c.size ? *size + 1 : c.size);
        const hvlib::platform::UniqueFd fd(::open((folder / "f").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_GE(fd.get(), 0);

        CompressingFileReader reader(fd.get(), compressor, size, c.check);
        auto drained = drain(reader);

        ASSERT_TRUE(drained.has_value()) << drained.error().detail;
        EXPECT_TRUE(drained->bytes == hvtransfer::streamed_zstd(read))
            << "other bytes than the stream compression of the " << read.size() << " bytes read";
        const auto checked = reader.read_check();
        if (c.check == CompressingFileReader::Check::Off) {
            EXPECT_EQ(checked, std::nullopt);
            continue;
        }
        ASSERT_TRUE(checked.has_value());
        EXPECT_EQ(hvlib::hash::to_hex(checked->check), hvtest::wire::check_text(read));
        EXPECT_EQ(checked->count, read.size());
    }
}

using Check = CompressingFileReader::Check;
constexpr std::size_t block = hvclib::zstd::read_block;
constexpr std::size_t chunk = hvclib::zstd::chunk_size;

INSTANTIATE_TEST_SUITE_P(
    Reads, BorrowedCompressorTest,
    ::testing::Values(BorrowedCase{"empty", 0, block, Check::On},
                      BorrowedCase{"small", 100000, block, Check::On},
                      BorrowedCase{"one_full_block", block, block, Check::On},
                      BorrowedCase{"a_byte_past_the_block", block + 1, block, Check::On},
                      BorrowedCase{"one_chunk_in_reads_of_a_chunk", chunk, chunk, Check::On},
                      BorrowedCase{"small_in_reads_of_a_chunk", 100000, chunk, Check::On},
                      BorrowedCase{"large_in_reads_of_a_chunk", (1 << 20) + 3, chunk, Check::On},
                      BorrowedCase{"large", (std::size_t{3} << 20) + 5, block, Check::On},
                      BorrowedCase{"not_asked", 100000, block, Check::Off}),
    [](const auto& test) { return std::string(test.param.name); });

// A file that is edited while the reader reads it: grown, cut short (as an
// editor that writes the file anew truncates it first), or changed behind the
// reader. The reader's check tells the bytes it read, so a body that differs
// from the file as hashed is known, whatever the file holds afterwards.
struct EditedCase {
    const char* name;
    std::function<void(const std::string& path, std::size_t size)> edit;
    std::size_t count; // the bytes read once the edit came after the first read
};

class EditedWhileReadTest : public ::testing::TestWithParam<EditedCase> {};

TEST_P(EditedWhileReadTest, TheCheckIsOfTheBytesRead) {
    const EditedCase& c = GetParam();
    constexpr std::size_t size = std::size_t{1} << 20;
    ScratchFolder folder;
    const std::string path = folder / "f";
    const std::string contents = hvtransfer::random_contents(size, 3);
    hvtransfer::write_file(path, contents);
    const hvlib::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    auto compressor = Compressor::create().value();
    CompressingFileReader reader(fd.get(), compressor, size, Check::On);
    // The first chunk out means the first read of a block is in.
    auto first = reader.fill();
    ASSERT_TRUE(first.has_value()) << first.error().detail;
    ASSERT_EQ(reader.read_check()->count, block);
    c.edit(path, size);
    std::vector<std::uint8_t> body(first->begin(), first->end());
    reader.consume(first->size());
    auto rest = drain(reader);
    ASSERT_TRUE(rest.has_value()) << rest.error().detail;
    // Put back as it was: only the reader's own check can tell now.
    hvtransfer::write_file(path, contents);

    const auto checked = reader.read_check();
    ASSERT_TRUE(checked.has_value());
    EXPECT_EQ(checked->count, c.count);
    EXPECT_NE(hvlib::hash::to_hex(checked->check), hvtest::wire::check_text(contents));
}

INSTANTIATE_TEST_SUITE_P(Edits, EditedWhileReadTest,
                         ::testing::Values(EditedCase{"cut_short",
                                                      [](const std::string& path, std::size_t) {
                                                          std::filesystem::resize_file(path, 0);
                                                      },
                                                      block},
                                           EditedCase{"grown",
                                                      [](const std::string& path, std::size_t size) {
                                                          std::filesystem::resize_file(
                                                              path, size + (std::size_t{64} << 20));
                                                      },
                                                      (std::size_t{1} << 20) + 1},
                                           EditedCase{"changed_behind_the_reader",
                                                      [](const std::string& path, std::size_t size) {
                                                          hvtransfer::write_file(
                                                              path, hvtransfer::random_contents(size, 4));
                                                      },
                                                      std::size_t{1} << 20}),
                         [](const auto& test) { return std::string(test.param.name); });

// Stop, asked between the reads of a large file: the reader ends within a
// read of it with the interrupt's text, and reads no further.
TEST(CompressingFileReaderTest, AnInterruptEndsTheReadsWithinARead) {
    ScratchFolder folder;
    const std::string path = folder / "sparse";
    constexpr std::uint64_t size = std::uint64_t{1} << 30;
    hvtransfer::write_file(path, "");
    std::filesystem::resize_file(path, size);
    const hvlib::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    int asked = 0;
    const hvlib::platform::Interrupt interrupt{[&asked] { return ++asked > 3; }, "get stop signal"};
    auto compressor = Compressor::create().value();
    CompressingFileReader reader(fd.get(), compressor, size, Check::On, &interrupt);

    auto drained = drain(reader);

    ASSERT_FALSE(drained.has_value());
    EXPECT_EQ(drained.error().detail, "get stop signal");
    EXPECT_EQ(reader.read_check()->count, 4 * block);
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), static_cast<off_t>(4 * block));
}

// A body that ended halfway (a send that failed) leaves the shared compressor
// inside its frame; the next reader still sends a frame of its own.
TEST(BorrowedCompressorTest, AReaderLeftHalfwayDoesNotSpoilTheNext) {
    ScratchFolder folder;
    hvtransfer::write_file(folder / "big", hvtransfer::random_contents(std::size_t{1} << 20));
    const std::string contents = hvtransfer::sample_contents(100000);
    hvtransfer::write_file(folder / "small", contents);
    const hvlib::platform::UniqueFd big(::open((folder / "big").c_str(), O_RDONLY | O_CLOEXEC));
    const hvlib::platform::UniqueFd small(::open((folder / "small").c_str(), O_RDONLY | O_CLOEXEC));
    auto compressor = Compressor::create().value();
    {
        CompressingFileReader left(big.get(), compressor);
        auto first = left.fill();
        ASSERT_TRUE(first.has_value()) << first.error().detail;
        left.consume(first->size());
        ASSERT_FALSE(left.fill().value().empty());
    }

    CompressingFileReader next(small.get(), compressor);
    auto drained = drain(next);

    ASSERT_TRUE(drained.has_value()) << drained.error().detail;
    EXPECT_TRUE(drained->bytes == hvtransfer::streamed_zstd(contents))
        << "other bytes than the stream compression";
}

TEST(CompressingFileReaderTest, MissingFileFailsWithTheSystemText) {
    ScratchFolder folder;
    auto reader = CompressingFileReader::open(folder / "missing");
    ASSERT_FALSE(reader.has_value());
    EXPECT_EQ(reader.error().detail, "No such file or directory (os error 2)");
}

// A file that expands a thousandfold goes out in pieces of the output
// buffer; the sink never sees more than that at once.
TEST(DecompressingWriterTest, LargeOutputReachesTheSinkInBoundedPieces) {
    const std::string zeros(std::size_t{4} << 20, '\0');
    std::vector<std::uint8_t> compressed(ZSTD_compressBound(zeros.size()));
    compressed.resize(ZSTD_compress(compressed.data(), compressed.size(), zeros.data(), zeros.size(), 1));

    class CountingSink final : public hvlib::network::ChunkWriter {
      public:
        hvlib::Result<void> write(std::span<const std::uint8_t> bytes) override {
            largest = std::max(largest, bytes.size());
            total += bytes.size();
            return {};
        }
        hvlib::Result<void> flush() override { return {}; }
        std::size_t largest = 0;
        std::size_t total = 0;
    } sink;
    auto writer = DecompressingWriter::create(sink).value();
    ASSERT_TRUE(writer.write(compressed).has_value());
    ASSERT_TRUE(writer.finish().has_value());
    EXPECT_EQ(sink.total, zeros.size());
    EXPECT_LE(sink.largest, hvclib::zstd::decode_buffer_size);
}

} // namespace
