/*
 * Tests read_sync_file_list, which decodes a binary list of SyncFile records. The input is a
 * little-endian 64-bit count, then for each record a 64-bit file id, two length-prefixed UTF-8
 * texts, and four optional fields, each led by a tag byte. The tag is 0 for absent and 1 for
 * present, and size and hash carry a second, inner tag of the same kind. The helpers cat, le64 and
 * text build inputs from parts, so each case shows its own layout. The tests cover well-formed
 * lists, input that ends early, bad tags and lengths, and the UTF-8 check on every text field.
 */
#include "hvlib/src/proto/sync_file.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using hvlib::proto::read_sync_file_list;
using hvlib::proto::SyncFile;
using Bytes = std::vector<std::uint8_t>;

// Joins the parts in order into one byte vector.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Encodes v as eight bytes, least significant first, so 3 becomes 03 followed by seven zero bytes.
// Negative values are passed in after a cast, which gives their two's-complement bytes.
Bytes le64(std::uint64_t v) {
    Bytes out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

// Builds a text field: its byte length as le64, then the raw bytes, so text("ab") is ten bytes
// long.
Bytes text(const std::string& s) {
    return cat({le64(s.size()), Bytes(s.begin(), s.end())});
}

// One record with file_id 5, arc_file "//a", cli_file "C:/w/a", version 3,
// local_mod_time absent, size 4, hash absent, preceded by its count.
const Bytes kWorkedExample = {
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                                     // count
    0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                                     // file_id
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2F, 0x2F, 0x61,                   // arc_file
    0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x43, 0x3A, 0x2F, 0x77, 0x2F, 0x61, // cli_file
    0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                               // version
    0x00,                                                                               // local_mod_time
    0x01, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                         // size
    0x00,                                                                               // hash
};

// Field order follows the byte layout: file_id, arc_file, cli_file, version, local_mod_time, size,
// hash.
const SyncFile kWorkedRecord{5,           "//a", "C:/w/a", 3, std::nullopt, std::optional<std::int64_t>{4},
                             std::nullopt};

// A record's fields from `version` on, every optional absent.
const Bytes kAllAbsent = {0x00, 0x00, 0x00, 0x00};

TEST(SyncFileList, ReadsWellFormedLists) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<SyncFile> expected;
    };
    // In the fourth case, version is built from 0x8000000000000000 and so reads as INT64_MIN. The
    // size bytes 01 00 mean present without a value, and the hash bytes 01 01 followed by a text
    // mean present with a value.
    const Case cases[] = {
        {"eight zero bytes are an empty list", le64(0), {}},
        {"the worked example", kWorkedExample, {kWorkedRecord}},
        {"bytes after the last record are not examined", cat({kWorkedExample, {0xFF}}), {kWorkedRecord}},
        {"size present without a value, hash present with a text, negative numbers",
         cat({le64(1),
              le64(static_cast<std::uint64_t>(-7)),
              text(""),
              text("\xc3\xa9/x"),
              {0x01},
              le64(0x8000000000000000ULL),
              {0x01},
              le64(static_cast<std::uint64_t>(-1)),
              {0x01, 0x00},
              {0x01, 0x01},
              text("abc")}),
         {SyncFile{-7, "", "\xc3\xa9/x", INT64_MIN, -1, std::optional<std::int64_t>{},
                   std::optional<std::string>{"abc"}}}},
        {"hash present without a value, size absent",
         cat({le64(1), le64(9), text("//b"), text("b"), {0x00, 0x00, 0x00}, {0x01, 0x00}}),
         {SyncFile{9, "//b", "b", std::nullopt, std::nullopt, std::nullopt, std::optional<std::string>{}}}},
        {"two records in order",
         cat({le64(2), le64(1), text("//1"), text("1"), kAllAbsent, le64(2), text("//2"), text("2"),
              kAllAbsent}),
         {SyncFile{1, "//1", "1", {}, {}, {}, {}}, SyncFile{2, "//2", "2", {}, {}, {}, {}}}},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE attaches the case name to any failure inside this iteration.
        SCOPED_TRACE(c.name);
        auto got = read_sync_file_list(c.bytes);
        ASSERT_TRUE(got) << got.error().detail;
        EXPECT_EQ(*got, c.expected);
    }

    // The two levels of absence are distinct values.
    SyncFile absent = kWorkedRecord;
    // Outer tag 0 gives nullopt, while outer tag 1 with inner tag 0 gives an empty inner optional.
    // The two must not compare equal.
    absent.size = std::nullopt;
    SyncFile empty = kWorkedRecord;
    empty.size = std::optional<std::int64_t>{};
    EXPECT_NE(absent, empty);
}

TEST(SyncFileList, RejectsMalformedLists) {
    const std::string eof = "io error: unexpected end of file";
    // A count of 1 followed by file id 5, so each case below varies only what comes after the id.
    const Bytes record_head = cat({le64(1), le64(5)});
    struct Case {
        const char* name;
        Bytes bytes;
        std::string error;
    };
    // Every input that ends inside a fixed-width field or a tag gives the same end-of-file text,
    // and so do the huge counts of 2^40 and 2^64-1. A declared text length longer than the bytes
    // left gives the bare "io error: " text instead. A tag other than 0 or 1 names the byte it
    // found.
    const Case cases[] = {
        {"nothing at all", {}, eof},
        {"the input ends inside the count", {0x01, 0x00, 0x00, 0x00}, eof},
        {"a count with no records", le64(1), eof},
        {"a count of 2 with one complete record",
         cat({le64(2), Bytes(kWorkedExample.begin() + 8, kWorkedExample.end())}), eof},
        {"a count of 2^40 and no records", le64(1ULL << 40), eof},
        {"a count of 2^64-1 and a few bytes", cat({le64(~0ULL), Bytes(40, 0x00)}), eof},
        {"the input ends inside the file id", cat({le64(1), {0x05, 0x00}}), eof},
        {"the input ends inside a length", cat({record_head, {0x03, 0x00, 0x00}}), eof},
        {"the input ends before a tag", cat({record_head, text("//a"), text("a")}), eof},
        {"the input ends inside a version", cat({record_head, text("//a"), text("a"), {0x01, 0x03}}), eof},
        {"the input ends before the inner size tag",
         cat({record_head, text("//a"), text("a"), {0x00, 0x00, 0x01}}), eof},
        {"a text longer than what is left", cat({record_head, le64(100), Bytes(10, 'a')}), "io error: "},
        {"a text length of 2^64-1", cat({record_head, le64(~0ULL), Bytes(10, 'a')}), "io error: "},
        {"a hash text longer than what is left",
         cat({record_head, text("//a"), text("a"), {0x00, 0x00, 0x00, 0x01, 0x01}, le64(4), {'a', 'b'}}),
         "io error: "},
        {"a version tag of 2", cat({record_head, text("//a"), text("a"), {0x02}}),
         "tag for enum is not valid, found 2"},
        {"a local_mod_time tag of 255", cat({record_head, text("//a"), text("a"), {0x00, 0xFF}}),
         "tag for enum is not valid, found 255"},
        {"an inner size tag of 2", cat({record_head, text("//a"), text("a"), {0x00, 0x00, 0x01, 0x02}}),
         "tag for enum is not valid, found 2"},
        {"an outer hash tag of 3", cat({record_head, text("//a"), text("a"), {0x00, 0x00, 0x00, 0x03}}),
         "tag for enum is not valid, found 3"},
        {"a hash with outer tag 1 and inner tag 7",
         cat({record_head, text("//a"), text("a"), {0x00, 0x00, 0x00, 0x01, 0x07}}),
         "tag for enum is not valid, found 7"},
        {"a second record fails after a good one",
         cat({le64(2),
              Bytes(kWorkedExample.begin() + 8, kWorkedExample.end()),
              le64(6),
              text("//b"),
              text("b"),
              {0x09}}),
         "tag for enum is not valid, found 9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = read_sync_file_list(c.bytes);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().detail, c.error);
    }
}

TEST(SyncFileList, TextsMustBeUtf8) {
    const std::string prefix = "string is not valid utf8: ";
    struct Case {
        std::string bytes;
        std::string error;
    };
    // Each bad sequence is tried in all three text fields. The expected text gives the length of
    // the invalid sequence and where it starts, counted within the text rather than the whole
    // input, or reports an incomplete sequence when the text ends in the middle of one.
    const Case cases[] = {
        {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"}, // overlong
        {"\xC3\x28", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"x\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 1"}, // overlong
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
        {"\xE2\x82\x28", "invalid utf-8 sequence of 2 bytes from index 0"},
        {"\xF0\x90\x80\x28", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"}, // above U+10FFFF
        {"\xF5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"ok \xC3", "incomplete utf-8 byte sequence from index 3"},
        {"\xE2\x82", "incomplete utf-8 byte sequence from index 0"},
        {"\xC3\xA9\xF0\x9F\x98", "incomplete utf-8 byte sequence from index 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // In arc_file, in cli_file and in the hash text alike.
        const Bytes in_arc = cat({le64(1), le64(1), text(c.bytes), text("a"), kAllAbsent});
        const Bytes in_cli = cat({le64(1), le64(1), text("//a"), text(c.bytes), kAllAbsent});
        const Bytes in_hash =
            cat({le64(1), le64(1), text("//a"), text("a"), {0x00, 0x00, 0x00, 0x01, 0x01}, text(c.bytes)});
        for (const Bytes& bytes : {in_arc, in_cli, in_hash}) {
            auto got = read_sync_file_list(bytes);
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().detail, prefix + c.error);
        }
    }
    // Valid multi-byte texts at the edges of each range.
    const std::string good =
        "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF";
    // cli_file is empty, which is accepted, so the only text being checked is arc_file.
    auto got = read_sync_file_list(cat({le64(1), le64(1), text(good), text(""), kAllAbsent}));
    ASSERT_TRUE(got) << got.error().detail;
    EXPECT_EQ(got->at(0).arc_file, good);
}

} // namespace
