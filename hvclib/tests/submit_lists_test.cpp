// How a submit holds and sends the lists of its files: the compact list of
// local files gives back exactly the texts it was given, and the list of
// content identities leaves as the same bytes as the message made whole.
#include "hvclib/src/json_lists.hpp"
#include "hvclib/src/submit.hpp"
#include "hvclib/src/upload.hpp"
#include "hvlib/src/hash.hpp"
#include "hvlib/src/network.hpp"
#include "testsupport/byte_streams.hpp"
#include "testsupport/test_env.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using hvclib::submit::LocalFiles;

// Writes four real files under a temporary directory and gives LocalFiles each path and time. It
// fills in the hashes by index only after shrink_to_fit, so every value must survive the list's
// storage being trimmed after the adds.
TEST(LocalFiles, GiveBackThePathsTimesAndHashesOfRealFiles) {
    auto dir = hvtest::temp_dir();
    struct File {
        std::string name;
        std::string contents;
        // A signed stamp: the cases use a negative one, zero and a large one, and each must come
        // back unchanged.
        std::int64_t modified;
    };
    // Sizes whose hex ends the content hash in one, two and four digits.
    const std::vector<File> files = {{"empty.txt", "", 1},
                                     {"one.txt", "a", -7},
                                     {"ten/α β.txt", std::string(16, 'x'), 1700000000000},
                                     {"large.bin", std::string(0x1234, 'y'), 0}};
    LocalFiles local;
    local.reserve(files.size());
    std::vector<std::string> contents_hashes;
    std::vector<std::string> check_hashes;
    for (const File& f : files) {
        // The third name has a subdirectory and a non-ASCII name with a space, so
        // create_directories runs first, and the path text must come back byte for byte.
        const auto path = dir.path() / f.name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << f.contents;
        local.add(path.string(), f.modified);
        // value() on each hash result throws if a file cannot be hashed, so the expected hashes
        // always come from the file just written.
        contents_hashes.push_back(hvlib::hash::content_hash(path).value());
        check_hashes.push_back(hvlib::hash::file_check_hash(path).value());
    }
    local.shrink_to_fit();
    // set_hashes returns false for a text it would not give back the same, as the next test shows;
    // every real hash must be accepted here.
    for (std::size_t i = 0; i < files.size(); ++i)
        ASSERT_TRUE(local.set_hashes(i, contents_hashes[i], check_hashes[i]));

    ASSERT_EQ(local.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        EXPECT_EQ(local.local_path(i), (dir.path() / files[i].name).string());
        EXPECT_EQ(local.modified(i), files[i].modified);
        EXPECT_EQ(local.content_hash(i), contents_hashes[i]);
        EXPECT_EQ(local.check_hash(i), check_hashes[i]);
    }
}

// Taken together, the cases show which content texts are kept: 128 lower-case hex digits of
// digest, then the size in lower-case hex with no leading zero and at most 16 digits, beside a
// check text of exactly 128 hex digits. A single "0" is a valid size, as the last check shows.
TEST(LocalFiles, RefuseHashTextsThatWouldNotComeBackTheSame) {
    const std::string digest(128, 'a');
    const std::string check(128, 'b');
    struct Case {
        const char* what;
        std::string content;
        std::string check;
    };
    const std::vector<Case> cases = {
        {"no size", digest, check},
        {"a size with a leading zero", digest + "01", check},
        {"upper case in the size", digest + "1A", check},
        {"upper case in the digest", std::string(127, 'a') + "A" + "1", check},
        {"a size of 17 digits", digest + "1" + std::string(16, '0'), check},
        {"a short digest", std::string(126, 'a') + "1", check},
        {"a check text one digit short", digest + "1", std::string(127, 'b')},
        {"a check text that is not hex", digest + "1", std::string(127, 'b') + "g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh list for each case, so an earlier case cannot leave hashes in index 0.
        LocalFiles local;
        local.add("/ws/a", 0);
        EXPECT_FALSE(local.set_hashes(0, c.content, c.check));
    }
    LocalFiles local;
    local.add("/ws/a", 0);
    ASSERT_TRUE(local.set_hashes(0, digest + "0", check));
    EXPECT_EQ(local.content_hash(0), digest + "0");
}

// send_text_list gets each text through the callback by index instead of as a built list. Whatever
// pieces it writes, the bytes on the stream must equal a single send_msg of the whole JSON list
// from write_texts.
TEST(SendTextList, SendsTheBytesOfTheListSentWhole) {
    std::vector<std::string> many;
    // 3000 texts of 129 to 132 characters make a body of several hundred kilobytes.
    for (int i = 0; i < 3000; ++i)
        many.push_back(std::string(128, static_cast<char>('a' + i % 6)) + std::to_string(i));
    const std::vector<std::vector<std::string>> lists = {
        {},
        {""},
        {"one"},
        {"quote \" and backslash \\", "new\nline, tab\t", std::string("nul \0 and \x01", 11),
         "é, 漢, 🙂"},
        many,
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list.size());
        hvtest::MemoryStream whole;
        ASSERT_TRUE(hvlib::network::send_msg(whole, hvlib::proto::MsgFlag::Send,
                                             hvclib::json_lists::write_texts(list)));
        hvtest::MemoryStream pieces;
        ASSERT_TRUE(
            hvclib::upload::send_text_list(pieces, list.size(), [&](std::size_t i) { return list[i]; }));
        EXPECT_EQ(pieces.output(), whole.output());
    }
}

} // namespace
