// A file is read by the size read before its bytes: the last read asks for
// one byte past it, so a file that ends there takes no further read, one that
// grew is read a byte past its size rather than to its new end, and one that
// shrank ends early; the count tells the caller which.
#include "hvlib/src/platform/file_reads.hpp"
#include "hvlib/src/platform/unique_fd.hpp"
#include "testsupport/test_env.hpp"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

using hvlib::platform::FileReads;

struct ReadsCase {
    const char* name;
    std::size_t file;                  // bytes on disk
    std::optional<std::uint64_t> size; // the size the reads go by
    std::size_t buffer;
    std::vector<std::size_t> chunks; // what each read gave, the last read that gave 0 left out
    std::size_t reads;               // read calls made, those that gave 0 included
};

class FileReadsTest : public ::testing::TestWithParam<ReadsCase> {};

TEST_P(FileReadsTest, ReadsGoByTheSize) {
    const ReadsCase& c = GetParam();
    const hvtest::TempDir dir = hvtest::temp_dir();
    const auto path = dir.path() / "f";
    std::ofstream(path, std::ios::binary) << std::string(c.file, 'x');
    for (const auto from : {FileReads::From::Offset, FileReads::From::Start}) {
        SCOPED_TRACE(from == FileReads::From::Offset ? "from the offset" : "from the start");
        const hvlib::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_GE(fd.get(), 0);
        FileReads reads(fd.get(), c.size, nullptr, from);
        std::vector<std::uint8_t> buffer(c.buffer);
        std::vector<std::size_t> chunks;
        std::size_t calls = 0;
        for (;;) {
            const bool done = reads.done();
            auto chunk = reads.next(buffer);
            ASSERT_TRUE(chunk.has_value()) << chunk.error().detail;
            if (!done) ++calls;
            if (chunk->empty()) break;
            chunks.push_back(chunk->size());
        }
        EXPECT_EQ(chunks, c.chunks);
        EXPECT_EQ(calls, c.reads);
        std::size_t count = 0;
        for (const std::size_t n : chunks)
            count += n;
        EXPECT_EQ(reads.count(), count);
        EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR),
                  from == FileReads::From::Offset ? static_cast<off_t>(count) : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FileReadsTest,
    ::testing::Values(ReadsCase{"smaller_than_a_read", 10, 10, 64, {10}, 1},
                      ReadsCase{"empty", 0, 0, 64, {}, 1},
                      ReadsCase{"ends_inside_the_last_read", 10, 10, 4, {4, 4, 2}, 3},
                      ReadsCase{"a_whole_number_of_reads_takes_one_more", 8, 8, 4, {4, 4}, 3},
                      ReadsCase{"grown_is_read_one_byte_past_the_size", 100, 10, 64, {11}, 1},
                      ReadsCase{"grown_in_later_reads", 100, 10, 4, {4, 4, 3}, 3},
                      ReadsCase{"grown_from_empty", 100, 0, 64, {1}, 1},
                      ReadsCase{"shrunk_ends_early", 6, 10, 4, {4, 2}, 3},
                      ReadsCase{"without_a_size_to_its_end", 10, std::nullopt, 4, {4, 4, 2}, 4}),
    [](const auto& test) { return std::string(test.param.name); });

// The interrupt is asked before every read but the first; once asked for, the
// next read fails with its text and nothing more is read.
TEST(FileReadsTest, AnInterruptEndsTheReadsBetweenTwoReads) {
    const hvtest::TempDir dir = hvtest::temp_dir();
    const auto path = dir.path() / "f";
    std::ofstream(path, std::ios::binary) << std::string(100, 'x');
    const hvlib::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    int asked = 0;
    const hvlib::platform::Interrupt interrupt{[&asked] { return ++asked >= 2; }, "get stop signal"};
    FileReads reads(fd.get(), 100, &interrupt);
    std::vector<std::uint8_t> buffer(10);

    ASSERT_EQ(reads.next(buffer).value().size(), 10u);
    ASSERT_EQ(reads.next(buffer).value().size(), 10u);
    auto stopped = reads.next(buffer);

    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().detail, "get stop signal");
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(reads.count(), 20u);
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 20);
}

} // namespace
