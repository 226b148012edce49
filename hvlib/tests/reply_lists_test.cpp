/*
 * Checks the list readers, which turn a JSON reply text into typed vectors and pairs. Each reader
 * returns a hvlib::Result that holds either the value or an error, and the error's detail text is
 * compared word for word. One test reads a well-formed sample of every shape. Another covers empty
 * arrays and a top-level null. A table then collects element-level faults, each with the exact
 * message and column the reader reports.
 */
#include "hvlib/src/proto/reply_lists.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace hvlib::proto;

// Flattens a Result into one comparable string. Any success becomes the fixed marker "<read>", so
// a fault row that parses after all shows up as that marker rather than as an empty detail.
template <class T> std::string error_text(const hvlib::Result<T>& result) {
    return result ? std::string("<read>") : result.error().detail;
}

// Each reader gets one good sample. ASSERT stops the test before a failed Result is dereferenced
// and prints its detail.
TEST(ReplyLists, ReadTheirShapes) {
    auto texts = parse_text_list(R"(["//a", "b\n", ""])");
    ASSERT_TRUE(texts) << texts.error().detail;
    EXPECT_EQ(*texts, (TextList{"//a", "b\n", ""}));

    // The third element is the int64 maximum, so the integer reader must keep the full signed
    // 64-bit range exactly.
    auto numbers = parse_integer_list("[1,-2,9223372036854775807]");
    ASSERT_TRUE(numbers) << numbers.error().detail;
    EXPECT_EQ(*numbers, (std::vector<std::int64_t>{1, -2, INT64_MAX}));

    auto flags = parse_bool_list("[true,false,true]");
    ASSERT_TRUE(flags) << flags.error().detail;
    EXPECT_EQ(*flags, (std::vector<bool>{true, false, true}));

    // In the optional readers a null becomes nullopt in its place, so element positions are kept.
    // The plain readers reject null instead, as ElementFaults shows.
    auto maybe_flags = parse_optional_bool_list("[true,null,false]");
    ASSERT_TRUE(maybe_flags) << maybe_flags.error().detail;
    EXPECT_EQ(*maybe_flags, (std::vector<std::optional<bool>>{true, std::nullopt, false}));

    auto maybe_texts = parse_optional_text_list(R"([null,"locked by u"])");
    ASSERT_TRUE(maybe_texts) << maybe_texts.error().detail;
    EXPECT_EQ(*maybe_texts, (std::vector<std::optional<std::string>>{std::nullopt, "locked by u"}));

    auto shelved = parse_text_list_list(R"([["//a","//b"],[]])");
    ASSERT_TRUE(shelved) << shelved.error().detail;
    EXPECT_EQ(*shelved, (std::vector<TextList>{{"//a", "//b"}, {}}));

    // Each element is itself a two-element JSON array: a text, then its text list. An empty inner
    // array stays an empty list.
    auto listing = parse_text_with_texts_list(R"([["//a/",["x","y/"]],["//b/",[]]])");
    ASSERT_TRUE(listing) << listing.error().detail;
    EXPECT_EQ(*listing, (std::vector<TextWithTexts>{{"//a/", {"x", "y/"}}, {"//b/", {}}}));

    auto reverted = parse_text_with_optional_text_list(R"([["//a",null],["//b","not opened"]])");
    ASSERT_TRUE(reverted) << reverted.error().detail;
    EXPECT_EQ(*reverted, (std::vector<TextWithOptionalText>{{"//a", std::nullopt}, {"//b", "not opened"}}));

    // This reply is a single pair, not a list of them: an integer array followed by one text.
    auto numbered = parse_integers_with_text(R"([[3,4],"done"])");
    ASSERT_TRUE(numbered) << numbered.error().detail;
    EXPECT_EQ(*numbered, (IntegersWithText{{3, 4}, "done"}));
}

// Blanks around the brackets are accepted. A bare null is not read as an empty list but fails, and
// column 4 is where the null ends.
TEST(ReplyLists, EmptyListsAreEmptyAndNullIsNoList) {
    EXPECT_TRUE(parse_text_list("[]").value().empty());
    EXPECT_TRUE(parse_integer_list(" [ ] ").value().empty());
    EXPECT_TRUE(parse_bool_list("[]").value().empty());
    EXPECT_EQ(error_text(parse_text_list("null")),
              "invalid type: null, expected a sequence at line 1 column 4");
    EXPECT_EQ(error_text(parse_bool_list("null")),
              "invalid type: null, expected a sequence at line 1 column 4");
}

// Each row runs its bad input while the table is built, so the loop only compares. Reported
// columns mark the end of the offending token: in ["a",null] the null spans columns 6 to 9, so 9
// is cited.
TEST(ReplyLists, ElementFaults) {
    struct Row {
        const char* name;
        std::string error;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"text list with a number", error_text(parse_text_list(R"(["a",1])")),
         "invalid type: integer `1`, expected a string at line 1 column 6"},
        {"text list with null", error_text(parse_text_list(R"(["a",null])")),
         "invalid type: null, expected a string at line 1 column 9"},
        {"integer list with -0", error_text(parse_integer_list("[1,-0]")),
         "invalid number `-0`, expected i64 at line 1 column 5"},
        {"integer list with a fraction", error_text(parse_integer_list("[1.5]")),
         "invalid type: floating point `1.5`, expected i64 at line 1 column 4"},
        {"flag list with null", error_text(parse_bool_list("[true,null]")),
         "invalid type: null, expected a boolean at line 1 column 10"},
        {"flag list with a number", error_text(parse_optional_bool_list("[0]")),
         "invalid type: integer `0`, expected a boolean at line 1 column 2"},
        {"pair too short", error_text(parse_text_with_texts_list(R"([["//a"]])")),
         "invalid length 1, expected a tuple of size 2 at line 1 column 8"},
        {"pair list null", error_text(parse_text_with_texts_list(R"([["//a",null]])")),
         "invalid type: null, expected a sequence at line 1 column 12"},
        {"trailing comma", error_text(parse_text_list(R"(["a",])")),
         "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal at line 1 "
         "column 6"},
        {"trailing text", error_text(parse_text_list(R"(["a"] "b")")),
         "trailing characters at line 1 column 7"},
    };
    // A mismatch prints the row's name, so the failing input can be told apart.
    for (const auto& row : rows) {
        EXPECT_EQ(row.error, row.expected) << row.name;
    }
}

} // namespace
