/*
 * Parses a signed 64-bit decimal integer by hand. Each digit is range-checked before it is added,
 * so that an overflow is reported as a failure instead of wrapping.
 */
#include "hvclib/src/integer.hpp"

#include <limits>

namespace hvclib::integer {

hvlib::Result<std::int64_t> parse_i64(std::string_view text) {
    if (text.empty()) return hvlib::fail("cannot parse integer from empty string");
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
        // A sign with no digits after it counts as an invalid digit, not as an empty string.
        if (text.empty()) return hvlib::fail("invalid digit found in string");
    }
    // Accumulated towards the sign, so that the smallest value fits too.
    std::int64_t value = 0;
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    for (const char c : text) {
        if (c < '0' || c > '9') return hvlib::fail("invalid digit found in string");
        const int digit = c - '0';
        if (negative) {
            // Example: with value -922337203685477580 and digit 8, (min + 8) / 10 is
            // -922337203685477580, so the check passes and the step yields min; digit 9 gives
            // -922337203685477579 and fails.
            if (value < (min + digit) / 10) return hvlib::fail("number too small to fit in target type");
            value = value * 10 - digit;
        } else {
            if (value > (max - digit) / 10) return hvlib::fail("number too large to fit in target type");
            value = value * 10 + digit;
        }
    }
    return value;
}

} // namespace hvclib::integer
