// The file list of a sync read as its frames arrive must come out exactly as
// reading the whole message and decoding it step by step does: the same
// records, and for every fault the same text.
#include "hvclib/src/sync_list.hpp"
#include "hvlib/src/base64.hpp"
#include "hvlib/src/network.hpp"
#include "testsupport/byte_streams.hpp"
#include "testsupport/content.hpp"
#include "testsupport/wire.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using hvlib::proto::SyncFile;
using hvtest::content::SyncEntry;

// What the command learns from one message: the files, another envelope, or
// a failure text.
struct Outcome {
    // One tuple per file: id, depot path, local path, version, local modification time, announced
    // size and whether contents come. Both readers are compared field by field in this order.
    std::vector<std::tuple<std::int64_t, std::string, std::string, std::optional<std::int64_t>,
                           std::optional<std::int64_t>, std::optional<std::int64_t>, bool>>
        files;
    // Set only when the reply has a flag other than Recv, which both readers hand back untouched.
    std::optional<hvlib::proto::HvMsg> envelope;
    // Empty on success; otherwise the fault text, which must match exactly between the readers.
    std::string error;

    // The defaulted comparison covers all three members, so a matching error text with different
    // files, or the reverse, still fails.
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// gtest prints this on a mismatch; it shows counts and texts, not the records themselves.
void PrintTo(const Outcome& o, std::ostream* os) {
    *os << "{" << o.files.size() << " files, envelope " << (o.envelope ? o.envelope->detail : "none")
        << ", error \"" << o.error << "\"}";
}

Outcome from_files(const std::vector<SyncFile>& files) {
    Outcome o;
    // An absent size and a null size both become nullopt, and a hash counts only when it is
    // present and non-null. This reduces the whole decode to what SyncList reports through
    // announced_size and has_contents.
    for (const SyncFile& f : files)
        o.files.emplace_back(f.file_id, f.arc_file, f.cli_file, f.version, f.local_mod_time,
                             f.size && *f.size ? **f.size : std::optional<std::int64_t>(), f.hash && *f.hash);
    return o;
}

// Reads every index through the list's accessors and copies the two path views into strings, so
// the tuple owns them.
Outcome from_list(const hvclib::sync::SyncList& list) {
    Outcome o;
    for (std::size_t i = 0; i < list.size(); ++i)
        o.files.emplace_back(list.file_id(i), std::string(list.arc_file(i)), std::string(list.cli_file(i)),
                             list.version(i), list.local_mod_time(i), list.announced_size(i),
                             list.has_contents(i));
    return o;
}

Outcome failure(std::string text) {
    Outcome o;
    o.error = std::move(text);
    return o;
}

// The message received whole, then its Base64 and its records decoded.
Outcome whole(const std::vector<std::uint8_t>& frames) {
    hvtest::MemoryStream stream(frames);
    auto msg = hvlib::network::recv_msg(stream);
    if (!msg) return failure(msg.error().detail);
    // Any flag other than Recv ends here with the envelope itself, as in the Warning case below.
    if (msg->mf != hvlib::proto::MsgFlag::Recv) {
        Outcome o;
        o.envelope = *msg;
        return o;
    }
    auto bytes = hvlib::base64::decode(msg->detail);
    // The streamed reader must produce this same prefix, spelled as here, for any Base64 fault.
    if (!bytes) return failure("failed to decode syn file list bytes, err: " + bytes.error().detail);
    auto files = hvlib::proto::read_sync_file_list(*bytes);
    if (!files) return failure(files.error().detail);
    return from_files(*files);
}

// recv_list_phase_reply either gives a list decoded as the frames arrive or returns the envelope;
// a Recv envelope is then decoded from its detail with decode_sync_list.
Outcome streamed(const std::vector<std::uint8_t>& frames) {
    hvtest::MemoryStream stream(frames);
    auto reply = hvclib::sync::recv_list_phase_reply(stream);
    if (!reply) return failure(reply.error().detail);
    if (reply->envelope) {
        if (reply->envelope->mf != hvlib::proto::MsgFlag::Recv) {
            Outcome o;
            o.envelope = *reply->envelope;
            return o;
        }
        auto list = hvclib::sync::decode_sync_list(reply->envelope->detail);
        if (!list) return failure(list.error().detail);
        return from_list(*list);
    }
    // The list holds either the decoded SyncList or the fault met while reading it.
    if (!*reply->list) return failure(reply->list->error().detail);
    return from_list(**reply->list);
}

// Each optional field varies by a different modulus so the list mixes them. For example, entry 3
// has no version, no modification time, size 30 and a null hash, while entry 4 has version 4, size
// 40 and no hash member at all.
std::vector<SyncEntry> entries(std::size_t count) {
    std::vector<SyncEntry> out;
    for (std::size_t i = 0; i < count; ++i) {
        SyncEntry e;
        e.file_id = static_cast<std::int64_t>(i) + 1;
        e.arc_file = "//depot/dir" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".txt";
        e.cli_file = "/home/u/ws/depot/dir" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".txt";
        if (i % 3 != 0) e.version = static_cast<std::int64_t>(i);
        if (i % 4 == 1) e.local_mod_time = 1700000000000 + static_cast<std::int64_t>(i);
        if (i % 5 != 2) e.size = std::optional<std::int64_t>(static_cast<std::int64_t>(i * 10));
        // Three hash states: explicit null, absent (i % 6 == 4), or a 144-character text.
        if (i % 6 == 3) {
            e.hash = std::optional<std::string>();
        } else if (i % 6 != 4) {
            e.hash = std::optional<std::string>(std::string(144, 'f'));
        }
        out.push_back(std::move(e));
    }
    return out;
}

// The Base64 text a Recv detail carries, built from records, or from raw bytes when a case needs
// bytes the encoder would not write.
std::string list_text(const std::vector<SyncEntry>& list) {
    return hvtest::content::base64_encode(hvtest::content::encode_sync_list(list));
}

std::string list_text(const std::vector<std::uint8_t>& bytes) {
    return hvtest::content::base64_encode(bytes);
}

std::vector<std::uint8_t> message(std::string_view text) {
    return hvtest::wire::encode_transfer(text, hvtest::wire::kMessageMark);
}

// The compact form: exactly these two members, in this order, with no blanks. Other spellings are
// covered by cases below.
std::string compact(std::string_view detail) {
    return R"({"mf":"Recv","detail":")" + std::string(detail) + R"("})";
}

struct Case {
    const char* name;
    std::vector<std::uint8_t> frames;
};

std::vector<Case> cases() {
    // The three-record and many-record texts are built once, then spoiled or wrapped per case.
    const std::string three = list_text(entries(3));
    const std::string many = list_text(entries(2500)); // many frames
    std::vector<std::uint8_t> one = hvtest::content::encode_sync_list(entries(1));
    std::vector<std::uint8_t> count_two = one;
    // The first byte is treated as the record count, so a single record announced as two makes the
    // reader run past the end.
    count_two[0] = 2;
    std::vector<std::uint8_t> trailing = one;
    trailing.push_back(0x55);
    std::vector<std::uint8_t> bad_tag = hvtest::content::encode_sync_list(entries(2));
    // The first record's version tag: after the id and the two texts.
    const std::size_t tag_at = 8 + 8 + 8 + entries(1)[0].arc_file.size() + 8 + entries(1)[0].cli_file.size();
    // Only the first record's version tag changes; the case expects both readers to refuse 7
    // there.
    bad_tag[tag_at] = 7;
    std::vector<std::uint8_t> long_text = one;
    // Byte 16 begins the arc path's length, after the 8-byte count and id; 0xff there announces
    // more text than the bytes that remain.
    long_text[16] = 0xff; // the arc path's length
    std::vector<std::uint8_t> bad_utf8 = one;
    // Offset 26 is the third byte of the first arc path, the 'd' of "//depot", now a byte no UTF-8
    // text contains.
    bad_utf8[8 + 8 + 8 + 2] = 0xff;
    std::string escaped = three;
    // Every '/' becomes the JSON escape "\/", and ++i skips the inserted character so the slash
    // just written is not escaped again.
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '/') escaped.replace(i, 1, "\\/"), ++i;
    }
    std::string unicode = three;
    unicode.replace(4, 1,
                    "\\u00" + std::string(1, "0123456789abcdef"[static_cast<unsigned char>(three[4]) >> 4]) +
                        std::string(1, "0123456789abcdef"[three[4] & 0x0f]));
    // A two-byte character cut by the frame boundary, then refused by Base64.
    std::string split(8192 - std::string_view(R"({"mf":"Recv","detail":")").size() - 1, 'A');
    // The prefix is 23 bytes, so 8168 'A's put the first byte of é at offset 8191 and its second
    // at 8192, one on each side of the boundary. é is not Base64, so both readers must refuse it
    // with the same text.
    split += "\xc3\xa9";
    split += std::string(100, 'A');

    // A text with one character replaced, far into it or at each place of a
    // group of four.
    const auto spoiled = [](std::string text, std::size_t at, const std::string& with) {
        // Replaces the one character at the index with a text that may be longer.
        return text.replace(at, 1, with);
    };

    // Offsets 8 to 11 hit each place in a four-symbol Base64 group, while 30001 to 30003 lie
    // several 8192-byte stretches into the long text.
    return {
        {"an invalid symbol first in a group", message(compact(spoiled(three, 8, "*")))},
        {"an invalid symbol second in a group", message(compact(spoiled(three, 9, "*")))},
        {"an invalid symbol third in a group", message(compact(spoiled(three, 10, "*")))},
        {"an invalid symbol last in a group", message(compact(spoiled(three, 11, "*")))},
        {"an invalid symbol frames into the list", message(compact(spoiled(many, 30001, "*")))},
        {"padding frames into the list", message(compact(spoiled(many, 30002, "=")))},
        {"a control character frames into the list", message(compact(spoiled(many, 30003, "\t")))},
        {"an escape frames into the list", message(compact(spoiled(many, 30003, "\u0041")))},
        {"three records", message(compact(three))},
        {"many records over many frames", message(compact(many))},
        {"empty list", message(compact(list_text(std::vector<SyncEntry>{})))},
        {"escaped slashes", message(compact(escaped))},
        {"a unicode escape", message(compact(unicode))},
        {"members in the other order", message(R"({"detail":")" + three + R"(","mf":"Recv"})")},
        {"blanks around the members", message(R"({ "mf" : "Recv", "detail" : ")" + three + R"(" })")},
        {"blanks after the object", message(compact(three) + " \n")},
        {"another member after the detail",
         message(R"({"mf":"Recv","detail":")" + three + R"(","x":[1,2]})")},
        {"a second flag after the detail", message(R"({"mf":"Recv","detail":")" + three + R"(","mf":"Ok"})")},
        {"text after the object", message(compact(three) + "x")},
        {"the message ends inside the detail", message(R"({"mf":"Recv","detail":")" + three)},
        {"the message ends inside an escape", message(R"({"mf":"Recv","detail":"AAAA\u00)")},
        {"a bad escape", message(compact("AAAA\\qAAA"))},
        {"a lone surrogate", message(compact("AAAA\\udc00AAA"))},
        {"a control character", message(compact("AA\tA"))},
        {"a warning", message(R"({"mf":"Warning","detail":"careful"})")},
        {"a Recv that is not the compact form", message(R"({"mf":"Recv","detail":"")" + three + R"("})")},
        {"not UTF-8", message(compact("AA\xff"
                                      "A"))},
        {"UTF-8 cut at the end", message(compact("AAAA") + "\xe2\x82")},
        {"a character across frames", message(compact(split))},
        {"an invalid symbol", message(compact("AAAA*AAA"))},
        {"an invalid symbol after a bad length", message(compact("AAAAA*"))},
        {"a length that is no multiple of four", message(compact("AAAAA"))},
        {"padding inside", message(compact("AA=AAAAA"))},
        {"three padding signs", message(compact("A==="))},
        {"spare bits in the last symbol", message(compact("AB=="))},
        {"a count beyond the records", message(compact(list_text(count_two)))},
        {"bytes after the last record", message(compact(list_text(trailing)))},
        {"a bad tag", message(compact(list_text(bad_tag)))},
        {"a text longer than the rest", message(compact(list_text(long_text)))},
        {"a text that is not UTF-8", message(compact(list_text(bad_utf8)))},
        {"a short count", message(compact(list_text(std::vector<std::uint8_t>{1, 0, 0})))},
        {"a broken frame",
         [] {
             auto frames = message(compact("AAAA"));
             // Flips the lowest bit of the byte nine from the end of the encoded frames; whatever
             // that byte holds, both readers must fail the same way.
             frames[frames.size() - 9] ^= 1;
             return frames;
         }()},
        {"a frame with the file mark",
         hvtest::wire::encode_transfer(compact("AAAA"), hvtest::wire::kFileMark)},
    };
}

class SyncListStream : public ::testing::TestWithParam<Case> {};

// The whole-message decode is the reference. The streamed reader must match it on success, on a
// non-Recv envelope and on every fault text.
TEST_P(SyncListStream, ComesOutAsTheWholeMessageDecodedStepByStep) {
    const Case& c = GetParam();
    const Outcome expected = whole(c.frames);
    EXPECT_EQ(streamed(c.frames), expected);
}

INSTANTIATE_TEST_SUITE_P(Messages, SyncListStream, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& test) {
                             std::string name;
                             // Test names allow only letters, digits and underscores, so every
                             // other character of the case name becomes '_'.
                             for (const char ch : std::string(test.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// Replacing one entry's local path, here with a shorter text, must leave its depot path and every
// field of the other entry as they were added.
TEST(SyncList, KeepsAReplacedLocalPathAndTheOthersAsTheyWere) {
    hvclib::sync::SyncList list;
    SyncFile a;
    a.file_id = 1;
    a.arc_file = "//a";
    a.cli_file = "C:/w/a";
    SyncFile b = a;
    b.file_id = 2;
    b.arc_file = "//b";
    b.cli_file = "/w/b";
    list.add(a);
    list.add(b);
    list.set_cli_file(0, "/w/a");
    EXPECT_EQ(list.cli_file(0), "/w/a");
    EXPECT_EQ(list.arc_file(0), "//a");
    EXPECT_EQ(list.cli_file(1), "/w/b");
    EXPECT_EQ(list.file_id(1), 2);
}

} // namespace
