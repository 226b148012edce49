// The test server's own codec against hand-written bytes and values computed
// by independent tools (b3sum, Python's hashlib and base64).

#include "testsupport/content.hpp"
#include "testsupport/mapping.hpp"
#include "testsupport/tests/raw_client.hpp"
#include "testsupport/wire.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <thread>

namespace {

using rawtest::Bytes;
using rawtest::bytes_of;

// b3sum -l 64 of the empty input and of "AB".
constexpr std::string_view kEmptyCheck = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"
                                         "e00f03e7b69af26b7faaf09fcd333050338ddfe085b8cc869ca98b206c08243a";
// Both check texts are 128 hex characters, which matches the 128-byte length the end frame
// carries.
constexpr std::string_view kAbCheck = "b72d7318466eca1533e3f2ed70eb9a8c67c4f08430991a05e0d018586b360425"
                                      "933d1df20f4500c4c1ed51e8ab373811b13e08f187a34ec0d2928590f8e19ff8";

// The expected bytes are a data frame and then an end frame. The data frame holds mark 0, is_end
// 0, an 8-byte big-endian length of 2 and "AB". The end frame holds mark 0, is_end 1, length 0x80
// = 128, the check text, and then the total size 2 as 8 big-endian bytes.
TEST(WireEncode, TwoByteMessageIsOneDataFrameAndTheEndFrame) {
    Bytes expected = {0x00, 0x00, 0,    0, 0, 0, 0, 0, 0, 0x02, 0x41,
                      0x42, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0,    0x80};
    rawtest::append(expected, bytes_of(kAbCheck));
    rawtest::append(expected, {0, 0, 0, 0, 0, 0, 0, 0x02});
    EXPECT_EQ(hvtest::wire::encode_transfer("AB", 0), expected);
}

// With no payload, no data frame is written at all, and the trailing total is eight zero bytes.
TEST(WireEncode, EmptyMessageIsTheEndFrameAlone) {
    Bytes expected = {0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x80};
    rawtest::append(expected, bytes_of(kEmptyCheck));
    rawtest::append(expected, Bytes(8, 0));
    EXPECT_EQ(hvtest::wire::encode_transfer("", 0), expected);
}

// Frames are cut at 8192 bytes, so 10000 bytes become 8192 + 1808. The loop steps over each frame
// by its 10-byte header plus its length, then expects the end frame at the offset it reached.
TEST(WireEncode, SplitsPayloadsIntoFramesOfAtMost8192Bytes) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> frames;
    };
    for (const Case& c : {Case{8192, {8192}}, Case{8193, {8192, 1}}, Case{10000, {8192, 1808}}}) {
        std::string payload(c.size, 'x');
        Bytes out = hvtest::wire::encode_transfer(payload, 1);
        std::size_t at = 0;
        for (std::size_t len : c.frames) {
            EXPECT_EQ(out[at], 1) << c.size;
            EXPECT_EQ(out[at + 1], 0) << c.size;
            EXPECT_EQ(rawtest::read_be64(&out[at + 2]), len) << c.size;
            at += 10 + len;
        }
        EXPECT_EQ(out[at + 1], 1) << c.size;
        EXPECT_EQ(rawtest::read_be64(&out[at + 2]), 128u) << c.size;
        // The total follows the end frame's 10-byte header and its 128-byte check text.
        EXPECT_EQ(rawtest::read_be64(&out[at + 10 + 128]), c.size) << c.size;
        EXPECT_EQ(at + 10 + 128 + 8, out.size()) << c.size;
    }
    // b3sum -l 64 of 10000 times "x".
    Bytes out = hvtest::wire::encode_transfer(std::string(10000, 'x'), 0);
    // The check text occupies the 128 bytes just before the final 8-byte total.
    EXPECT_EQ(rawtest::text_of(Bytes(out.end() - 8 - 128, out.end() - 8)),
              "064422877641941a644646f079d00dd09bf4459da9159b399539a3d3c290557e"
              "224f4e07c82e7838965d201fbc9ff79a068aae1a290cf9a096c6be7a3ec8a095");
}

// Feeds hand-written bytes into the server's frame reader through a socket pair.
class ReadTransfer : public ::testing::Test {
  protected:
    // The bytes are written from a second thread so that a large input cannot block against the
    // reader. The writer shuts down its sending side so that the reader sees end of stream rather
    // than waiting forever. The thread is joined before the descriptors close.
    hvlib::Result<Bytes> read(const Bytes& bytes, std::uint8_t mark) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        hvtest::UniqueFd reader(fds[0]);
        hvtest::UniqueFd writer(fds[1]);
        std::thread feed([&] {
            (void)hvtest::write_all(writer.get(), bytes);
            ::shutdown(writer.get(), SHUT_WR);
        });
        auto result = hvtest::wire::read_transfer(reader.get(), mark);
        feed.join();
        return result;
    }
};

// An empty data frame ahead of the real transfer is accepted and adds nothing to the result.
TEST_F(ReadTransfer, AcceptsAWellFormedTransferAndAnEmptyDataFrame) {
    Bytes bytes = rawtest::data_frame(0, {});
    rawtest::append(bytes, rawtest::transfer(bytes_of("AB")));
    auto got = read(bytes, 0);
    ASSERT_TRUE(got.has_value()) << got.error().detail;
    EXPECT_EQ(*got, bytes_of("AB"));
}

// The upper-cased copy of the check text must be refused, which shows the check text is compared
// case-sensitively.
TEST_F(ReadTransfer, RefusesEveryBrokenFrameWithItsText) {
    auto upper = std::string(kAbCheck);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // This header claims 8193 bytes but carries no payload. The expected "invalid size." shows the
    // length is checked before any payload is read; otherwise the reader would hit the end of
    // stream.
    Bytes oversize = {0, 1};
    rawtest::append(oversize, rawtest::be64(8193));
    Bytes bad_is_end = {0, 2};
    rawtest::append(bad_is_end, rawtest::be64(10));
    // Both the total (3 against 2 bytes) and the check text are wrong here. The expected "nonequal
    // size." shows the size is compared before the hash.
    Bytes wrong_total = rawtest::data_frame(0, bytes_of("AB"));
    rawtest::append(wrong_total, rawtest::end_frame(0, "0", 3));
    Bytes upper_check = rawtest::data_frame(0, bytes_of("AB"));
    rawtest::append(upper_check, rawtest::end_frame(0, upper, 2));
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint8_t mark;
        const char* text;
    };
    const Case cases[] = {
        {"body frame where a message is expected", rawtest::transfer(bytes_of("AB"), 1), 0,
         "content mark error."},
        {"message where a body is expected", rawtest::transfer(bytes_of("AB"), 0), 1, "content mark error."},
        {"length above 8192", oversize, 0, "invalid size."},
        {"is_end 2", bad_is_end, 0, "unknown is_end value."},
        {"total off, check text off too", wrong_total, 0, "nonequal size."},
        {"check text in upper case", upper_check, 0, "nonequal file hash."},
        {"stream ends inside a header", Bytes{0, 0, 0, 0, 0}, 0, "connection closed"},
    };
    for (const Case& c : cases) {
        auto got = read(c.bytes, c.mark);
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(got.error().detail, c.text) << c.name;
    }
}

TEST(Envelope, IsWrittenCompactWithTheFlagFirst) {
    struct Case {
        hvtest::wire::Flag flag;
        std::string detail;
        std::string text;
    };
    const Case cases[] = {
        {hvtest::wire::Flag::Ok, "done", R"({"mf":"Ok","detail":"done"})"},
        {hvtest::wire::Flag::Send, "", R"({"mf":"Send","detail":""})"},
        {hvtest::wire::Flag::DialogWarning, "a\"b\\c\n\x01/\x7f",
         "{\"mf\":\"DialogWarning\",\"detail\":\"a\\\"b\\\\c\\n\\u0001/\x7f\"}"},
        {hvtest::wire::Flag::Recv, "\xe4\xb8\xad", "{\"mf\":\"Recv\",\"detail\":\"\xe4\xb8\xad\"}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hvtest::wire::encode_envelope(c.flag, c.detail), c.text);
    // {"mf":"Ok","detail":"done"} is 27 characters, so any added whitespace would fail this check.
    EXPECT_EQ(hvtest::wire::encode_envelope(hvtest::wire::Flag::Ok, "done").size(), 27u);
}

// Parsing accepts only an object with exactly the keys mf and detail, a flag spelled with its
// exact case, and a string detail. Arrays and truncated text fail.
TEST(Envelope, ReadsOnlyWhatAClientMaySend) {
    auto good = hvtest::wire::parse_envelope(R"({"mf":"Send","detail":"x\"y"})");
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(good->flag, hvtest::wire::Flag::Send);
    EXPECT_EQ(good->detail, "x\"y");
    for (const char* bad :
         {R"({"mf":"send","detail":""})", R"({"mf":"Send"})", R"({"mf":"Send","detail":"","x":1})",
          R"({"mf":"Send","detail":7})", R"(["Send",""])", "{"}) {
        EXPECT_FALSE(hvtest::wire::parse_envelope(bad).has_value()) << bad;
    }
}

// The size is appended as lower-case hex without padding: 300 gives "12c" and 4096 gives "1000".
TEST(ContentHash, MatchesSha512OfTheHeaderAndBytesFollowedByTheHexSize) {
    // python3: hashlib.sha512(b'kx 3\x00abc').hexdigest() + '3'
    EXPECT_EQ(
        hvtest::content::content_hash("abc"),
        "14a3258636a5bdad87d1c97856b18c6cd7fcb71c6e87a3ce54487c71666813f43b17c818ec997ed75f1b8fc8e6c248c"
        "710b598ac9e5ee863f465ff9726a40cf43");
    EXPECT_EQ(
        hvtest::content::content_hash(""),
        "71aa9714733999a3395ab26aa3807c0cc55a346844f97ab946ca3ab2558c1169debbf461f2c73de24d9e7b6224b154e"
        "db54f39e142fe2b9e77fc7f58c987a51d0");
    EXPECT_TRUE(hvtest::content::content_hash(std::string(300, 'a')).ends_with("12c"));
    EXPECT_TRUE(hvtest::content::content_hash(std::string(4096, 'a')).ends_with("1000"));
}

// The case 0xfb 0xff → "+/8=" shows that the standard alphabet with '+' and '/' is used, and that
// padding is kept.
TEST(Base64, EncodesWithPadding) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"hello world!?", "aGVsbG8gd29ybGQhPw=="}};
    for (const auto& [plain, coded] : cases)
        EXPECT_EQ(hvtest::content::base64_encode(bytes_of(plain)), coded);
    EXPECT_EQ(hvtest::content::base64_encode(Bytes{0xfb, 0xff}), "+/8=");
}

TEST(SyncList, EncodesTheWorkedExampleByteForByte) {
    hvtest::content::SyncEntry e;
    e.file_id = 5;
    e.arc_file = "//a";
    e.cli_file = "C:/w/a";
    e.version = 3;
    e.size = std::optional<std::int64_t>(4);
    Bytes expected = {1, 0, 0, 0,    0,    0,    0,    0,    5,    0,    0,    0, 0, 0, 0, 0,
                      3, 0, 0, 0,    0,    0,    0,    0,    0x2f, 0x2f, 0x61, 6, 0, 0, 0, 0,
                      0, 0, 0, 0x43, 0x3a, 0x2f, 0x77, 0x2f, 0x61, 1,    3,    0, 0, 0, 0, 0,
                      0, 0, 0, 1,    1,    4,    0,    0,    0,    0,    0,    0, 0, 0};
    // The size is checked first so that a miscounted expected table fails on its own assertion.
    EXPECT_EQ(expected.size(), 62u);
    EXPECT_EQ(hvtest::content::encode_sync_list({e}), expected);
}

TEST(SyncList, EncodesBothLevelsOfAbsence) {
    hvtest::content::SyncEntry e;
    e.file_id = -1;
    e.local_mod_time = 258;
    e.size = std::optional<std::int64_t>();
    e.hash = std::optional<std::string>("h");
    Bytes expected = {1, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    rawtest::append(expected, Bytes(16, 0)); // two empty texts
    rawtest::append(expected, {0, 1, 2, 1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 'h'});
    EXPECT_EQ(hvtest::content::encode_sync_list({e}), expected);
    // An empty list still encodes to eight zero bytes rather than to nothing.
    EXPECT_EQ(hvtest::content::encode_sync_list({}), Bytes(8, 0));
}

// Compression is checked both ways against the independent rawtest codec. Garbage, empty input and
// a stream missing its last 3 bytes must all be refused rather than yield partial text.
TEST(Zstd, DecompressesWhatIndependentCompressionMadeAndRefusesGarbage) {
    std::string text(20000, 'q');
    auto back = hvtest::content::zstd_decompress(rawtest::zstd(text));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, text);
    EXPECT_EQ(rawtest::unzstd(hvtest::content::zstd_compress(text)), text);
    EXPECT_FALSE(hvtest::content::zstd_decompress(bytes_of("not zstd")).has_value());
    EXPECT_FALSE(hvtest::content::zstd_decompress(Bytes{}).has_value());
    Bytes cut = rawtest::zstd(text);
    cut.resize(cut.size() - 3);
    EXPECT_FALSE(hvtest::content::zstd_decompress(cut).has_value());
}

// Parsing ignores CRLF endings, leading spaces, blank lines and '#' lines, and drops the line with
// two arrows. That leaves 3 rules, which is why "//a" is not mapped. The later keep/ rule
// overrides the earlier tmp/ exclusion. Mapping back from local accepts backslashes and still maps
// the excluded path, so the exclusion does not apply in that direction.
TEST(Mapping, LaterLinesWinAndExclusionsDecideTheirDirection) {
    auto rules = hvtest::parse_mapping("D:/ws/", "//depot/ --> ./\r\n  -//depot/tmp/\n\n# note\n"
                                                 "//depot/tmp/keep/ --> ./keep/\n//a --> ./b --> ./c\n");
    ASSERT_EQ(rules.size(), 3u);
    struct Case {
        std::string path;
        hvtest::MapKind kind;
        std::string mapped;
    };
    const Case to_local[] = {
        {"//depot/tmp/keep/a.txt", hvtest::MapKind::Mapped, "D:/ws/keep/a.txt"},
        {"//depot/tmp/b.txt", hvtest::MapKind::Excluded, ""},
        {"//depot/x.txt", hvtest::MapKind::Mapped, "D:/ws/x.txt"},
        {"//other/y.txt", hvtest::MapKind::NotMapped, ""},
        {"//a", hvtest::MapKind::NotMapped, ""},
    };
    for (const Case& c : to_local) {
        auto got = hvtest::map_arc_to_local(c.path, rules);
        EXPECT_EQ(got.kind, c.kind) << c.path;
        EXPECT_EQ(got.path, c.mapped) << c.path;
    }
    auto back = hvtest::map_local_to_arc("D:\\ws\\tmp\\b.txt", rules);
    EXPECT_EQ(back.kind, hvtest::MapKind::Mapped);
    EXPECT_EQ(back.path, "//depot/tmp/b.txt");
}

// Any number of spaces may surround the arrow. Doubled slashes inside a path are kept as they are
// rather than collapsed.
TEST(Mapping, DefaultTextMapsTheWholeArcOntoTheRoot) {
    auto rules = hvtest::parse_mapping("/home/u/ws/", "//    -->     ./");
    EXPECT_EQ(hvtest::map_arc_to_local("//depot/a.txt", rules).path, "/home/u/ws/depot/a.txt");
    EXPECT_EQ(hvtest::map_local_to_arc("/home/u/ws/depot/a.txt", rules).path, "//depot/a.txt");
    EXPECT_EQ(hvtest::map_arc_to_local("//a//b.txt", rules).path, "/home/u/ws/a//b.txt");
}

} // namespace
