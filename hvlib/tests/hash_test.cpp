/*
 * Checks the two file hashes against the standard tools and against fixed digests. The expected
 * content hash is rebuilt with sha512sum from a prefixed copy of the bytes, and the expected check
 * hash comes from b3sum asked for 64 bytes. Cases run through the path-based functions and through
 * one reused FileHasher that reads an open descriptor once for both digests. Further tests cover
 * rehashing from the start without moving the offset, refusing a file whose length differs from
 * the size expected, failures carrying the system text, and an interrupt that ends the reads of a
 * large file.
 */
#include "hvlib/src/hash.hpp"
#include "hvlib/src/platform/unique_fd.hpp"
#include "testsupport/test_env.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using hvtest::temp_dir;
using hvtest::TempDir;

namespace fs = std::filesystem;
using hvlib::hash::content_hash;
using hvlib::hash::file_check_hash;

// Writes the bytes as given, zero bytes included, and returns the path so a case can write and
// name its file in one expression.
fs::path write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

// A fixed seed gives the same bytes on every run, so a failing case can be repeated exactly; each
// char keeps the low byte of the 32-bit draw.
std::string random_bytes(std::size_t size, std::uint32_t seed) {
    std::string out(size, '\0');
    std::mt19937 gen(seed);
    for (char& c : out)
        c = static_cast<char>(gen());
    return out;
}

// The first word of what a standard tool prints for the file.
std::string tool_digest(const std::string& command, const fs::path& file) {
    // The path is put in single quotes so spaces in the temporary folder survive the shell.
    const std::string line = command + " '" + file.string() + "'";
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr)
        out += buf;
    // pclose gives the wait status, so any nonzero exit, a missing tool among them, throws instead
    // of yielding an empty digest.
    if (::pclose(pipe) != 0) throw std::runtime_error(command + " failed; is it installed?");
    // Keeps the text before the first space or newline: sha512sum prints the digest and then the
    // name, and b3sum with --no-names prints the digest and a newline.
    return out.substr(0, out.find_first_of(" \n"));
}

// What the server expects, built with sha512sum: the digest of "kx <size>\0"
// and the contents, then the size in hex.
std::string reference_content_hash(const fs::path& dir, const std::string& contents) {
    // For "abc" the file holds "kx 3", one zero byte and then "abc"; std::string(1, '\0') is
    // needed because a literal would end at the zero.
    const auto prefixed = write_file(dir / "prefixed", "kx " + std::to_string(contents.size()) +
                                                           std::string(1, '\0') + contents);
    char size_hex[32];
    // %zx writes lowercase hex with no leading zeros: 300 bytes give "12c" and 8193 give "2001",
    // the suffixes the cases expect.
    std::snprintf(size_hex, sizeof size_hex, "%zx", contents.size());
    return tool_digest("sha512sum", prefixed) + size_hex;
}

std::string reference_check_hash(const fs::path& file) {
    // A length of 64 bytes prints as 128 hex characters, the size the check hash is held to.
    return tool_digest("b3sum --no-names --length 64", file);
}

hvlib::platform::UniqueFd open_file(const fs::path& path) {
    return hvlib::platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

TEST(FileHashes, AgreeWithTheStandardTools) {
    struct Case {
        const char* name;
        std::string contents;
        std::string suffix;
    };
    // Each suffix is the size in hex, so a content hash is 128 digest characters followed by it;
    // the sizes run from empty through 8193 bytes to over five megabytes.
    const std::vector<Case> cases = {
        {"empty", "", "0"},
        {"three letters", "abc", "3"},
        {"300 bytes", random_bytes(300, 1), "12c"},
        {"4096 bytes", random_bytes(4096, 2), "1000"},
        {"one read and one byte", random_bytes(8193, 3), "2001"},
        {"several megabytes", random_bytes(5 * 1024 * 1024 + 123, 4), "50007b"},
    };
    const TempDir dir = temp_dir();
    // One hasher for every file, as a command uses it.
    auto hasher = hvlib::hash::FileHasher::create();
    ASSERT_TRUE(hasher) << hasher.error().detail;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case rewrites the same file, so each hash sees only that case's bytes.
        const auto file = write_file(dir.path() / "file", c.contents);

        auto content = content_hash(file);
        ASSERT_TRUE(content) << content.error().detail;
        EXPECT_EQ(*content, reference_content_hash(dir.path(), c.contents));
        EXPECT_EQ(content->size(), 128 + c.suffix.size());
        EXPECT_TRUE(content->ends_with(c.suffix)) << *content;

        auto check = file_check_hash(file);
        ASSERT_TRUE(check) << check.error().detail;
        EXPECT_EQ(*check, reference_check_hash(file));
        EXPECT_EQ(check->size(), 128u);

        // Both from one read of the open file.
        auto digests = hasher->digests(open_file(file).get());
        ASSERT_TRUE(digests) << digests.error().detail;
        EXPECT_EQ(digests->size, c.contents.size());
        // The raw digests give the same texts as the path functions; the content text also needs
        // the byte count the hasher read.
        EXPECT_EQ(hvlib::hash::content_hash_text(digests->content, digests->size), *content);
        EXPECT_EQ(hvlib::hash::check_hash_text(digests->check), *check);
        // Each open_file call makes its own descriptor, which closes at the end of the statement,
        // so this call starts at offset 0 and not where digests left off.
        EXPECT_EQ(hasher->check_hash(open_file(file).get()), hvlib::Result<std::string>(*check));
    }
}

TEST(FileHashes, KnownValuesOfSmallFiles) {
    const TempDir dir = temp_dir();
    const auto empty = write_file(dir.path() / "empty", "");
    // The published BLAKE3 digest of empty input, continued to 64 bytes.
    EXPECT_EQ(file_check_hash(empty),
              hvlib::Result<std::string>("af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"
                                         "e00f03e7b69af26b7faaf09fcd333050338ddfe085b8cc869ca98b206c08243a"));
    // The hex texts end in the size in hex: "0" for the empty file and "3" for "abc".
    EXPECT_EQ(content_hash(empty), hvlib::Result<std::string>(
                                       "71aa9714733999a3395ab26aa3807c0cc55a346844f97ab946ca3ab2558c1169"
                                       "debbf461f2c73de24d9e7b6224b154edb54f39e142fe2b9e77fc7f58c987a51d0"));
    const auto abc = write_file(dir.path() / "abc", "abc");
    EXPECT_EQ(content_hash(abc), hvlib::Result<std::string>(
                                     "14a3258636a5bdad87d1c97856b18c6cd7fcb71c6e87a3ce54487c71666813f4"
                                     "3b17c818ec997ed75f1b8fc8e6c248c710b598ac9e5ee863f465ff9726a40cf43"));
}

TEST(FileHashes, DependOnTheBytesOnly) {
    const TempDir dir = temp_dir();
    const auto contents = random_bytes(20000, 9);
    const auto a = write_file(dir.path() / "a.bin", contents);
    const auto b = write_file(dir.path() / "other name.txt", contents);
    // The second file gets another name and a write time two days earlier, and both hashes are
    // unchanged.
    fs::last_write_time(b, fs::last_write_time(a) - std::chrono::hours(48));
    EXPECT_EQ(content_hash(a), content_hash(b));
    EXPECT_EQ(file_check_hash(a), file_check_hash(b));

    auto changed = contents;
    // Flipping the lowest bit of one byte in the middle changes both hashes.
    changed[10000] = static_cast<char>(changed[10000] ^ 1);
    const auto c = write_file(dir.path() / "c", changed);
    EXPECT_NE(content_hash(a), content_hash(c));
    EXPECT_NE(file_check_hash(a), file_check_hash(c));
}

TEST(FileHashes, FailWithTheSystemText) {
    const TempDir dir = temp_dir();
    struct Case {
        fs::path path;
        std::string error;
    };
    // Each text is the system message followed by "(os error N)"; a path below a missing folder
    // gives the same text as the missing file itself.
    const std::vector<Case> cases = {
        {dir.path() / "missing", "No such file or directory (os error 2)"},
        {dir.path(), "Is a directory (os error 21)"},
        {dir.path() / "missing" / "below", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(content_hash(c.path).error().detail, c.error);
        EXPECT_EQ(file_check_hash(c.path).error().detail, c.error);
    }
    // Linux opens a folder for reading.
    auto hasher = hvlib::hash::FileHasher::create().value();
    const auto folder = open_file(dir.path());
    ASSERT_GE(folder.get(), 0);
    // The folder descriptor opens, yet both descriptor calls still fail with the same directory
    // text.
    EXPECT_EQ(hasher.digests(folder.get()).error().detail, "Is a directory (os error 21)");
    EXPECT_EQ(hasher.check_hash(folder.get()).error().detail, "Is a directory (os error 21)");
}

TEST(FileHashes, RefuseAFileWhoseLengthDiffersFromWhatWasRead) {
    // The kernel reports a length of 0 for this file yet serves bytes from it,
    // as a file that grows while it is read would.
    const fs::path growing = "/proc/self/status";
    // The two path functions report this with different texts: the content hash says "failed to
    // read all file's bytes", the check hash only "failed".
    EXPECT_EQ(content_hash(growing).error().detail, "failed to read all file's bytes");
    EXPECT_EQ(file_check_hash(growing).error().detail, "failed");
    auto hasher = hvlib::hash::FileHasher::create().value();
    EXPECT_EQ(hasher.digests(open_file(growing).get()).error().detail, "failed to read all file's bytes");
    EXPECT_EQ(hasher.check_hash(open_file(growing).get()).error().detail, "failed");
}

// Hashed again from its start, a file gives the check hash and the count of
// its bytes up to one past the size expected, and its offset stays where it
// was: a file longer than expected is not read to its end, and is told apart
// by its count, as one shorter is.
TEST(FileHashes, HashAgainFromTheStartWithoutMovingTheOffset) {
    const TempDir dir = temp_dir();
    auto hasher = hvlib::hash::FileHasher::create().value();
    // Sizes bracket 256 KiB, the read size the interrupt test counts by, and run past it to
    // 700000.
    for (const std::size_t size : {std::size_t{0}, std::size_t{5000}, std::size_t{256} << 10,
                                   (std::size_t{256} << 10) + 1, std::size_t{700000}}) {
        SCOPED_TRACE(size);
        const std::string bytes = random_bytes(size, 5);
        const auto file = write_file(dir.path() / std::to_string(size), bytes);
        for (const std::uint64_t expected :
             {std::uint64_t{size}, std::uint64_t{size / 2}, std::uint64_t{size + 1}}) {
            SCOPED_TRACE(expected);
            // At most one byte past the expected size is read: for 5000 bytes, expected 2500 reads
            // 2501 and expected 5001 reads all 5000.
            const std::size_t read = std::min<std::size_t>(size, expected + 1);
            hvlib::hash::CheckHasher first_read;
            first_read.update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), read));
            const auto fd = open_file(file);
            // The offset is moved to 7 first so that leaving it unchanged can be told apart from
            // rewinding it to 0.
            ASSERT_EQ(::lseek(fd.get(), 7, SEEK_SET), 7);
            auto again = hasher.check_from_start(fd.get(), expected);
            ASSERT_TRUE(again) << again.error().detail;
            EXPECT_EQ(hvlib::hash::check_hash_text(again->check), first_read.hex());
            EXPECT_EQ(again->count, read);
            EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 7);
            // The size read before the bytes must be the count read.
            auto digests = hasher.digests(open_file(file).get(), expected);
            // With 5000 bytes, expected 2500 reads 2501 and expected 5001 reads 5000; only an
            // expected size equal to the file's gives a count that matches it.
            if (expected == size) {
                ASSERT_TRUE(digests) << digests.error().detail;
                EXPECT_EQ(hvlib::hash::check_hash_text(digests->check), file_check_hash(file).value());
            } else {
                ASSERT_FALSE(digests);
                EXPECT_EQ(digests.error().detail, "failed to read all file's bytes");
            }
        }
    }
}

// Stop, asked between the reads of a file of any size, ends the hashing
// within a read with the interrupt's text, the first hash and the second look
// alike: a file of a gigabyte is not read to its end first.
TEST(FileHashes, AnInterruptEndsTheReadsOfALargeFile) {
    const TempDir dir = temp_dir();
    // resize_file extends the empty file to one gigabyte of zeros without the test writing them.
    const auto file = write_file(dir.path() / "sparse", "");
    constexpr std::uint64_t size = std::uint64_t{1} << 30;
    fs::resize_file(file, size);
    constexpr std::uint64_t read_size = std::uint64_t{256} << 10;
    int asked = 0;
    // The interrupt says stop on every fourth ask. Asked before each read but the first, digests
    // makes four reads while asks 1 to 3 say go and stops on ask 4, leaving the offset at 4 × 256
    // KiB; check_from_start answers asks 5 to 8 the same way, so asked ends at 8.
    auto hasher =
        hvlib::hash::FileHasher::create({[&asked] { return ++asked % 4 == 0; }, "get stop signal"}).value();

    const auto hashed_fd = open_file(file);
    auto hashed = hasher.digests(hashed_fd.get(), size);
    ASSERT_FALSE(hashed.has_value());
    EXPECT_EQ(hashed.error().detail, "get stop signal");
    EXPECT_EQ(::lseek(hashed_fd.get(), 0, SEEK_CUR), static_cast<off_t>(4 * read_size));

    auto again = hasher.check_from_start(open_file(file).get(), size);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().detail, "get stop signal");
    EXPECT_EQ(asked, 8);
}

TEST(CheckHasher, GivesTheSameTextWhateverTheSplitOfTheInput) {
    const auto data = random_bytes(70000, 11);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    hvlib::hash::CheckHasher whole;
    whole.update(std::span(bytes, data.size()));
    // Where the step does not divide 70000 the last part is short: step 63 leaves 7 bytes and 8192
    // leaves 4464.
    for (const std::size_t step : {1u, 63u, 1024u, 8192u, 65536u}) {
        SCOPED_TRACE(step);
        hvlib::hash::CheckHasher parts;
        for (std::size_t at = 0; at < data.size(); at += step)
            parts.update(std::span(bytes + at, std::min(step, data.size() - at)));
        EXPECT_EQ(parts.hex(), whole.hex());
    }
}

TEST(ToHex, WritesLowercaseDigitsHighNibbleFirst) {
    // 0x00 and 0x0f keep their leading zero, and 0xa5 shows that the high nibble comes first.
    const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa5, 0xff, 0x10};
    EXPECT_EQ(hvlib::hash::to_hex(bytes), "000fa5ff10");
}

} // namespace
