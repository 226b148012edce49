/*
 * Tests base64::decode and encode on the standard alphabet with padding. Known texts must decode
 * to their bytes, and encoded texts must decode back to the input. Any text that is not in
 * canonical form is refused with an exact message naming the byte's decimal value or the length,
 * and the offset.
 */
#include "hvlib/src/base64.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using hvlib::base64::decode;

TEST(Base64, DecodesStandardText) {
    struct Case {
        std::string text;
        std::vector<std::uint8_t> bytes;
    };
    // Example: in "Zg==", Z is 25 and g is 32; the bits 011001 100000 give the byte 01100110, 'f',
    // and four left-over bits that must all be zero.
    const Case cases[] = {
        {"", {}},
        {"Zg==", {'f'}},
        {"Zm8=", {'f', 'o'}},
        {"Zm9v", {'f', 'o', 'o'}},
        {"Zm9vYmFy", {'f', 'o', 'o', 'b', 'a', 'r'}},
        {"+/+/", {0xFB, 0xFF, 0xBF}},
        {"AAAA", {0x00, 0x00, 0x00}},
        {"////", {0xFF, 0xFF, 0xFF}},
        {"AQAAAAAAAAAFAAAAAAAAAAMAAAAAAAAALy9hBgAAAAAAAABDOi93L2EBAwAAAAAAAAAAAQEEAAAAAAAAAAA=",
         {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2F, 0x2F, 0x61, 0x06, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x43, 0x3A, 0x2F, 0x77, 0x2F, 0x61, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x00, 0x00, 0x01, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = decode(c.text);
        ASSERT_TRUE(got) << got.error().detail;
        EXPECT_EQ(*got, c.bytes);
    }
}

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
        {"//depot/a b/", "Ly9kZXBvdC9hIGIv"},
    };
    for (const auto& [bytes, text] : cases) {
        SCOPED_TRACE(text);
        // Both directions are checked for each case, so encode must pad to the same form that
        // decode demands.
        EXPECT_EQ(hvlib::base64::encode(bytes), text);
        auto back = decode(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(std::string(back->begin(), back->end()), bytes);
    }
}

TEST(Base64, RefusesAnythingButCanonicalText) {
    struct Case {
        std::string text;
        std::string error;
    };
    // Offsets count from 0 and symbols are given as decimal byte values: "!" is 33 at offset 4,
    // and the non-ASCII byte 0xC3 is reported as 195. Lengths 2, 3 and 5 fail on the length alone,
    // even "Zg=" whose padding has begun.
    const Case cases[] = {
        {"Zm9v!mFy", "invalid symbol 33 at offset 4"},
        {"Zm9v YmFy", "invalid symbol 32 at offset 4"},
        {"Zm9v\n", "invalid symbol 10 at offset 4"},
        {"Zm9-", "invalid symbol 45 at offset 3"}, // the URL-safe alphabet is not accepted
        {"Zm9_", "invalid symbol 95 at offset 3"},
        {std::string("Zm\0v", 4), "invalid symbol 0 at offset 2"},
        {"Zm9\xC3\xA9", "invalid symbol 195 at offset 3"},
        {"Zg", "invalid input length 2"},
        {"Zm8", "invalid input length 3"},
        {"Zm9vY", "invalid input length 5"},
        {"Zg=", "invalid input length 3"},
        {"Z===", "invalid padding at offset 1"},
        {"====", "invalid padding at offset 0"},
        {"Zg==Zm9v", "invalid padding at offset 2"},
        {"Z=g=", "invalid padding at offset 1"},
        {"Zh==", "invalid last symbol 104 at offset 1"}, // left-over bits 0001
        {"Zm9=", "invalid last symbol 57 at offset 2"},  // left-over bits 01
        {"Zm+=", "invalid last symbol 43 at offset 2"},
    };
    // Padding may only close the text: "Zg==Zm9v" fails at offset 2, the first "=" that is
    // followed by more data.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = decode(c.text);
        // ASSERT_FALSE stops the case before error() would be read from a successful decode.
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().detail, c.error);
    }
}

} // namespace
