/*
 * Checks that parse_i64 accepts only an optional sign followed by digits, and reports each refusal
 * with a fixed text. Overflow beyond 64-bit signed range is found while reading from the left,
 * before any later bad character is seen.
 */
#include "hvclib/src/integer.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

struct IntegerCase {
    std::string text;
    // `value` is checked only when `error` is empty; otherwise the parse must fail.
    std::int64_t value; // when error is empty
    std::string error;
};

// For example, "9223372036854775808" is the maximum plus one and is refused as too large, while
// "-0" parses to 0.
TEST(ParseI64, AcceptsASignAndDigitsOnly) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const std::vector<IntegerCase> cases = {
        {"0", 0, ""},
        {"42", 42, ""},
        {"+42", 42, ""},
        {"-42", -42, ""},
        {"007", 7, ""},
        {"-0", 0, ""},
        {"9223372036854775807", max, ""},
        {"-9223372036854775808", min, ""},
        {"", 0, "cannot parse integer from empty string"},
        {"+", 0, "invalid digit found in string"},
        {"-", 0, "invalid digit found in string"},
        {" 1", 0, "invalid digit found in string"},
        {"1 ", 0, "invalid digit found in string"},
        {"1\n", 0, "invalid digit found in string"},
        {"--1", 0, "invalid digit found in string"},
        {"1.0", 0, "invalid digit found in string"},
        {"1e3", 0, "invalid digit found in string"},
        {"0x10", 0, "invalid digit found in string"},
        {"\"5\"", 0, "invalid digit found in string"},
        {"9223372036854775808", 0, "number too large to fit in target type"},
        {"99999999999999999999", 0, "number too large to fit in target type"},
        {"-9223372036854775809", 0, "number too small to fit in target type"},
        // Read from the left: the overflow comes before the bad character.
        {"99999999999999999999x", 0, "number too large to fit in target type"},
        {"9x99999999999999999999", 0, "invalid digit found in string"},
    };
    for (const auto& c : cases) {
        const auto got = hvclib::integer::parse_i64(c.text);
        // An empty `error` marks a case that must parse to `value`.
        if (c.error.empty()) {
            ASSERT_TRUE(got) << c.text << ": " << got.error().detail;
            EXPECT_EQ(*got, c.value) << c.text;
        } else {
            ASSERT_FALSE(got) << c.text;
            EXPECT_EQ(got.error().detail, c.error) << c.text;
        }
    }
}

} // namespace
