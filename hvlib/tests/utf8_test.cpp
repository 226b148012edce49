/*
 * Checks that first_fault finds the first malformed UTF-8 sequence and reports its start and
 * length, or no length when the input ends inside a sequence. It also checks that describe words
 * such a fault and that to_valid puts one replacement character in place of each malformed run.
 */
#include "hvlib/src/utf8.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using hvlib::utf8::Fault;

TEST(Utf8, FindsAndDescribesTheFirstBadSequence) {
    // When fault is empty the input is valid, and text is left blank because describe is never
    // called for it.
    struct Case {
        std::string bytes;
        std::optional<Fault> fault;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt, ""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xed\x9f\xbf \xf4\x8f\xbf\xbf", std::nullopt, ""},
        {"A\xff"
         "B",
         Fault{1, 1}, "invalid utf-8 sequence of 1 bytes from index 1"},
        {"\xe2\x82"
         "A",
         Fault{0, 2}, "invalid utf-8 sequence of 2 bytes from index 0"},
        {"x\xf0\x9f\x98"
         "A",
         Fault{1, 3}, "invalid utf-8 sequence of 3 bytes from index 1"},
        {"\xed\xa0\x80", Fault{0, 1}, "invalid utf-8 sequence of 1 bytes from index 0"}, // surrogate
        {"ab\xe2\x82", Fault{2, std::nullopt}, "incomplete utf-8 byte sequence from index 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing the optionals needs Fault to be comparable, so a wrong index, a wrong length
        // or an unexpected fault all fail here.
        const auto fault = hvlib::utf8::first_fault(c.bytes);
        EXPECT_EQ(fault, c.fault);
        if (fault) {
            EXPECT_EQ(hvlib::utf8::describe(*fault), c.text);
        }
    }
}

TEST(Utf8, ToValidReplacesEachBadSequenceOnce) {
    // The replacement character is kept as raw bytes so that each expected output can be built by
    // joining strings.
    const std::string fffd = "\xef\xbf\xbd";
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"host-1.example", "host-1.example"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"a\xff"
         "b",
         "a" + fffd + "b"},
        {"\xff\xfe", fffd + fffd},
        // A sequence that breaks off after two good bytes is one replacement.
        {"\xe2\x82"
         "A",
         fffd + "A"},
        {"x\xf0\x9f\x98"
         "y\x80",
         "x" + fffd + "y" + fffd},
        {"end\xe2\x82", "end" + fffd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(hvlib::utf8::to_valid(c.in), c.out);
    }
}

} // namespace
