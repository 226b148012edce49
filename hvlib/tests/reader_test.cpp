/*
 * Specifies read_json through records declared here: Sample has one field of each kind, Nest
 * contains itself, and Sparse has only optional fields. A record is read either from an object, by
 * member name in any order with unknown members skipped, or from an array, by field order and with
 * exact length. Parameterized tables list the accepted forms and the refused inputs with their
 * exact error text, which always ends in the line and column where reading stopped. Further tests
 * cover the 64-bit integer range, a nesting limit of 127 levels, two-element pairs, all-or-nothing
 * failure, UTF-8 checking, and a memory budget that refuses values far larger than their text and
 * presizes lists.
 */
#include "hvlib/src/proto/reader.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

// A record of each kind of field, declared only for these tests.
struct Sample {
    std::int64_t number = 0;
    std::string text;
    std::optional<std::int64_t> maybe;
    std::vector<std::string> names;
    bool flag = false;

    // The defaulted comparison lets a whole read record be checked against the expected one in a
    // single EXPECT_EQ.
    friend bool operator==(const Sample&, const Sample&) = default;
};

// A record that holds records of its own kind, to reach any nesting depth.
struct Nest {
    std::vector<Nest> kids;
};

// A record whose every field may be absent: "{}" is one.
struct Sparse {
    std::optional<std::string> text;
    std::optional<std::int64_t> number;
    std::optional<std::vector<std::string>> names;
};

} // namespace

namespace hvlib::proto::json {

// Registers Sample with the reader. The order of fields here is the order an array form must
// follow and the order in which a missing required field is chosen for the report; the def's name
// appears in type errors as "struct Sample".
template <> struct Record<Sample> {
    static constexpr FieldDef fields[] = {
        field<&Sample::number>("number"), field<&Sample::text>("text"), field<&Sample::maybe>("maybe"),
        field<&Sample::names>("names"),   field<&Sample::flag>("flag"),
    };
    static constexpr RecordDef def{"Sample", fields};
};

// Nest's single field makes its array form [kids], so successive opening brackets alternate
// between a record and its list.
template <> struct Record<Nest> {
    static constexpr FieldDef fields[] = {field<&Nest::kids>("kids")};
    static constexpr RecordDef def{"Nest", fields};
};

// With every field optional, "{}" reads as a Sparse, which the budget tests rely on.
template <> struct Record<Sparse> {
    static constexpr FieldDef fields[] = {field<&Sparse::text>("text"), field<&Sparse::number>("number"),
                                          field<&Sparse::names>("names")};
    static constexpr RecordDef def{"Sparse", fields};
};

} // namespace hvlib::proto::json

namespace {

using hvlib::proto::json::read_json;

struct Accepted {
    const char* name;
    std::string json;
    Sample expected;
};

class ReaderAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(ReaderAccepts, ReadsTheRecord) {
    const auto& row = GetParam();
    auto read = read_json<Sample>(row.json);
    // The streamed error text is evaluated only when the assertion fails, so error() is never
    // called on a successful read.
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(*read, row.expected);
}

// Rows show that members may come in any order, and that an optional field may be absent or null.
// Unknown members of any type, even repeated, are skipped. Names are matched after their escapes
// are decoded and are case-sensitive, so "Number" is just another unknown member. The array form
// takes the fields by position, with null for the optional. Texts decode every escape, including a
// surrogate pair into a single four-byte sequence, and keep an escaped NUL, raw multi-byte UTF-8
// and DEL.
INSTANTIATE_TEST_SUITE_P(
    Forms, ReaderAccepts,
    testing::Values(
        Accepted{"field order",
                 R"({"number":1,"text":"t","maybe":2,"names":["a"],"flag":true})",
                 {1, "t", 2, {"a"}, true}},
        Accepted{"reversed order",
                 R"({"flag":true,"names":["a"],"maybe":2,"text":"t","number":1})",
                 {1, "t", 2, {"a"}, true}},
        Accepted{"optional missing",
                 R"({"number":1,"text":"t","names":[],"flag":false})",
                 {1, "t", std::nullopt, {}, false}},
        Accepted{"optional null",
                 R"({"number":1,"text":"t","maybe":null,"names":[],"flag":false})",
                 {1, "t", std::nullopt, {}, false}},
        Accepted{"unknown members of every kind, repeated",
                 R"({"x":{"a":[1,{"b":null}]},"number":1,"x":[[]],"text":"t","y":-0,"z":1.5e3,"w":"s",)"
                 R"("v":true,"names":[],"x":null,"flag":false})",
                 {1, "t", std::nullopt, {}, false}},
        Accepted{"name with escapes",
                 R"({"n\u0075mber":1,"\u0074ext":"t","names":[],"fl\u0061g":false})",
                 {1, "t", std::nullopt, {}, false}},
        Accepted{"name in other case is another member",
                 R"({"Number":9,"number":1,"TEXT":"x","text":"t","names":[],"flag":false})",
                 {1, "t", std::nullopt, {}, false}},
        Accepted{"array form", R"([1,"t",null,["a","b"],true])", {1, "t", std::nullopt, {"a", "b"}, true}},
        Accepted{"white space everywhere",
                 " \n\t\r[ 1 ,\n\"t\" , 3 , [ ] , false ] \r\n\t ",
                 {1, "t", 3, {}, false}},
        Accepted{"escapes in texts",
                 R"([1,"\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00",null,[],true])",
                 {1, "\"\\/\b\f\n\r\tA\xc3\xa9\xf0\x9f\x98\x80", std::nullopt, {}, true}},
        Accepted{"escaped NUL in a text",
                 R"([1,"a\u0000b",null,[],true])",
                 {1, std::string("a\0b", 3), std::nullopt, {}, true}},
        Accepted{"raw UTF-8 and DEL in a text",
                 "[1,\"\xe4\xb8\xad\x7f\",null,[],true]",
                 {1, "\xe4\xb8\xad\x7f", std::nullopt, {}, true}}),
    [](const auto& param_info) {
        // gtest parameter names may hold only letters, digits and underscores, so every other
        // character, spaces included, becomes '_'.
        std::string name = param_info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

struct Refused {
    const char* name;
    std::string json;
    std::string error;
};

class ReaderRefuses : public testing::TestWithParam<Refused> {};

TEST_P(ReaderRefuses, WithTheDescription) {
    const auto& row = GetParam();
    auto read = read_json<Sample>(row.json);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().detail, row.error);
}

// Columns count bytes from 1. In {"flag":true,"names":[]} the closing brace is byte 24, so a
// missing field is only reported at the object's end. A scalar of the wrong type is placed at its
// last byte, as {"flag":1} gives column 9, while a map is placed at its opening brace. A duplicate
// is placed at the closing quote of its second name and is refused even when the values are equal
// or the name is spelled through an escape. An empty text reports column 0.
INSTANTIATE_TEST_SUITE_P(
    Faults, ReaderRefuses,
    testing::Values(
        Refused{"missing required names the first in field order", R"({"flag":true,"names":[]})",
                "missing field `number` at line 1 column 24"},
        Refused{"missing required after others given", R"({"number":1,"flag":true,"names":[]})",
                "missing field `text` at line 1 column 35"},
        Refused{"duplicate field with equal values", R"({"number":1,"number":1})",
                "duplicate field `number` at line 1 column 20"},
        Refused{"duplicate optional given null twice", R"({"maybe":null,"maybe":null})",
                "duplicate field `maybe` at line 1 column 21"},
        Refused{"duplicate given through an escape", R"({"number":1,"\u006eumber":2})",
                "duplicate field `number` at line 1 column 25"},
        Refused{"required text null", R"({"number":1,"text":null})",
                "invalid type: null, expected a string at line 1 column 23"},
        Refused{"required list null", R"({"number":1,"text":"","names":null})",
                "invalid type: null, expected a sequence at line 1 column 34"},
        Refused{"list element null", R"({"number":1,"text":"","names":["a",null]})",
                "invalid type: null, expected a string at line 1 column 39"},
        Refused{"boolean as number", R"({"flag":1})",
                "invalid type: integer `1`, expected a boolean at line 1 column 9"},
        Refused{"boolean as text", R"({"flag":"true"})",
                "invalid type: string \"true\", expected a boolean at line 1 column 14"},
        Refused{"text as number", R"({"text":5})",
                "invalid type: integer `5`, expected a string at line 1 column 9"},
        Refused{"text as object", R"({"text":{}})",
                "invalid type: map, expected a string at line 1 column 9"},
        Refused{"raw control character in a text", "{\"text\":\"a\tb\"}",
                "syntax error while parsing value - invalid string: control character U+0009 (HT) must be "
                "escaped to \\u0009 or \\t; last read: '\"a<U+0009>' at line 1 column 11"},
        Refused{"record as string", R"("x")",
                "invalid type: string \"x\", expected struct Sample at line 1 column 3"},
        Refused{"record as number", "12",
                "invalid type: integer `12`, expected struct Sample at line 1 column 2"},
        Refused{"record as true", "true",
                "invalid type: boolean `true`, expected struct Sample at line 1 column 4"},
        Refused{"record as null", "null", "invalid type: null, expected struct Sample at line 1 column 4"},
        Refused{"short array", R"([1,"t"])",
                "invalid length 2, expected struct Sample with 5 elements at line 1 column 7"},
        Refused{"empty array", "[]",
                "invalid length 0, expected struct Sample with 5 elements at line 1 column 2"},
        Refused{"long array", R"([1,"t",null,[],true,0])",
                "invalid length: more than 5 elements, expected struct Sample with 5 elements at line 1 "
                "column 21"},
        Refused{
            "trailing comma in array", R"([1,"t",null,[],true,])",
            "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal at line 1 "
            "column 21"},
        Refused{"trailing comma in object", R"({"number":1,})",
                "syntax error while parsing object key - unexpected '}'; expected string literal at line 1 "
                "column 13"},
        Refused{"trailing text", R"([1,"t",null,[],true] x)", "trailing characters at line 1 column 22"},
        Refused{"second value", "[1,\"t\",null,[],true]\n[]", "trailing characters at line 2 column 1"},
        Refused{
            "empty text", "",
            "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at "
            "line 1 column 0"},
        Refused{
            "only white space", " \n ",
            "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at "
            "line 2 column 1"},
        Refused{"cut short", R"({"number":1,)",
                "syntax error while parsing object key - unexpected end of input; expected string literal at "
                "line 1 column 12"},
        Refused{"error on a later line", "{\n  \"number\": 1,\n  \"text\": 2\n}",
                "invalid type: integer `2`, expected a string at line 3 column 11"}),
    [](const auto& param_info) {
        // Same renaming as for the accepted rows.
        std::string name = param_info.param.name;
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

struct IntegerCase {
    std::string json;
    std::optional<std::int64_t> value; // none: refused
    std::string error;                 // when read as the whole text
};

TEST(ReaderIntegers, AcceptOnlyWholeNumbersInRange) {
    // The int64 limits are accepted exactly, while one past either end is out of range, reported
    // at the last digit. Text too large for any number, such as 1e400 or 400 nines, is an overflow
    // instead. A fraction or exponent makes a floating point even when the value is whole, and -0
    // is refused on its own. A leading zero ends the number after the 0, so "007" fails as
    // trailing characters at column 2. A leading plus is not a literal at all.
    const std::vector<IntegerCase> cases = {
        {"-9223372036854775808", INT64_MIN, ""},
        {"9223372036854775807", INT64_MAX, ""},
        {"0", 0, ""},
        {"-1", -1, ""},
        {"42", 42, ""},
        {"9223372036854775808", std::nullopt, "number out of range at line 1 column 19"},
        {"-9223372036854775809", std::nullopt, "number out of range at line 1 column 20"},
        {"18446744073709551616", std::nullopt, "number out of range at line 1 column 20"},
        {"1e400", std::nullopt, "number overflow parsing '1e400' at line 1 column 5"},
        {std::string(400, '9'), std::nullopt,
         "number overflow parsing '" + std::string(400, '9') + "' at line 1 column 400"},
        {"1.0", std::nullopt, "invalid type: floating point `1.0`, expected i64 at line 1 column 3"},
        {"2e3", std::nullopt, "invalid type: floating point `2e3`, expected i64 at line 1 column 3"},
        {"1E2", std::nullopt, "invalid type: floating point `1E2`, expected i64 at line 1 column 3"},
        {"-0", std::nullopt, "invalid number `-0`, expected i64 at line 1 column 2"},
        {"-0.0", std::nullopt, "invalid type: floating point `-0.0`, expected i64 at line 1 column 4"},
        {"007", std::nullopt, "trailing characters at line 1 column 2"},
        {"\"5\"", std::nullopt, "invalid type: string \"5\", expected i64 at line 1 column 3"},
        {"null", std::nullopt, "invalid type: null, expected i64 at line 1 column 4"},
        {"true", std::nullopt, "invalid type: boolean `true`, expected i64 at line 1 column 4"},
        {"[1]", std::nullopt, "invalid type: sequence, expected i64 at line 1 column 1"},
        {"+1", std::nullopt,
         "syntax error while parsing value - invalid literal; last read: '+' at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto alone = read_json<std::int64_t>(c.json);
        // Also as a record's field, first and last, so that the value's end
        // is seen before a comma and before a brace.
        auto first = read_json<Sample>(R"({"number":)" + c.json + R"(,"text":"","names":[],"flag":true})");
        auto last = read_json<Sample>(R"({"text":"","names":[],"flag":true,"number":)" + c.json + "}");
        if (c.value) {
            ASSERT_TRUE(alone) << c.json << ": " << alone.error().detail;
            EXPECT_EQ(*alone, *c.value);
            ASSERT_TRUE(first) << c.json << ": " << first.error().detail;
            EXPECT_EQ(first->number, *c.value);
            ASSERT_TRUE(last) << c.json << ": " << last.error().detail;
            EXPECT_EQ(last->number, *c.value);
        } else {
            // For the record forms only the failure itself is checked, since the surrounding text
            // shifts their error columns.
            ASSERT_FALSE(alone) << c.json;
            EXPECT_EQ(alone.error().detail, c.error);
            EXPECT_FALSE(first) << c.json;
            EXPECT_FALSE(last) << c.json;
        }
    }
}

TEST(ReaderIntegers, RefusedIntegerIsReportedWhereItEnds) {
    // "2.5" spans columns 4 to 6, and the error names column 6, where the value ends.
    auto at_end = read_json<std::vector<std::int64_t>>("[1,2.5]");
    ASSERT_FALSE(at_end);
    EXPECT_EQ(at_end.error().detail, "invalid type: floating point `2.5`, expected i64 at line 1 column 6");
    auto last = read_json<std::int64_t>("-0");
    ASSERT_FALSE(last);
    EXPECT_EQ(last.error().detail, "invalid number `-0`, expected i64 at line 1 column 2");
}

// Gives depth opening brackets followed by as many closing ones; 2 gives "[[]]".
std::string nested_lists(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ReaderNesting, AllowsOneHundredTwentySevenLevels) {
    // Lists and records alternate: a list of Nest is a list, each Nest in
    // array form a record, its kids again a list.
    auto list_root = read_json<std::vector<Nest>>(nested_lists(127));
    ASSERT_TRUE(list_root) << list_root.error().detail;
    auto record_root = read_json<Nest>(nested_lists(126));
    ASSERT_TRUE(record_root) << record_root.error().detail;

    // The walk starts at 1 for the outer list, and each step passes one Nest and its kids list,
    // adding 2. Reaching the empty list at 127 confirms every level was built with exactly one
    // element.
    std::size_t depth = 1;
    const std::vector<Nest>* level = &*list_root;
    while (!level->empty()) {
        ASSERT_EQ(level->size(), 1u);
        level = &level->front().kids;
        depth += 2;
    }
    EXPECT_EQ(depth, 127u);
}

TEST(ReaderNesting, RefusesTheHundredTwentyEighthLevel) {
    // Whether the 128th bracket would open a record or a list, it is refused as soon as it is
    // read, at column 128.
    auto record_root = read_json<Nest>(nested_lists(128));
    ASSERT_FALSE(record_root);
    EXPECT_EQ(record_root.error().detail, "recursion limit exceeded at line 1 column 128");

    auto list_root = read_json<std::vector<Nest>>(nested_lists(129));
    ASSERT_FALSE(list_root);
    EXPECT_EQ(list_root.error().detail, "recursion limit exceeded at line 1 column 128");

    // Object form: each {"kids":[ opens two levels.
    std::string objects;
    for (int i = 0; i < 64; ++i)
        objects += R"({"kids":[)";
    for (int i = 0; i < 64; ++i)
        objects += "]}";
    // Sixty-four openings of nine bytes each give 128 levels, and the error falls on the last '[',
    // at 64 × 9 = 576.
    auto object_form = read_json<Nest>(objects);
    ASSERT_FALSE(object_form);
    EXPECT_EQ(object_form.error().detail, "recursion limit exceeded at line 1 column 576");
    // Without the outermost record and its list: 126 levels.
    auto allowed = read_json<Nest>(objects.substr(9, objects.size() - 11));
    EXPECT_TRUE(allowed) << allowed.error().detail;
}

TEST(ReaderNesting, SkippedMembersDoNotCountTowardsTheLimit) {
    const std::string deep = nested_lists(500);
    // A member that no field claims is skipped however deep, here 500 nested lists, and the read
    // still succeeds.
    auto read = read_json<Sample>(R"({"other":)" + deep + R"(,"number":1,"text":"","names":[],"flag":true})");
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(read->number, 1);

    // ... but a malformed skipped value still fails the read.
    auto broken = read_json<Sample>(R"({"other":[1,}],"number":1,"text":"","names":[],"flag":true})");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().detail, "syntax error while parsing value - unexpected '}'; expected '[', '{', "
                                     "or a literal at line 1 column 13");
}

TEST(ReaderPairs, ReadTwoElementArraysOnly) {
    using Pair = std::pair<std::string, std::optional<std::string>>;
    auto good = read_json<std::vector<Pair>>(R"([["a",null],["b","why"]])");
    ASSERT_TRUE(good) << good.error().detail;
    EXPECT_EQ(*good, (std::vector<Pair>{{"a", std::nullopt}, {"b", "why"}}));

    const std::vector<std::pair<std::string, std::string>> faults = {
        {R"([["a"]])", "invalid length 1, expected a tuple of size 2 at line 1 column 6"},
        {R"([["a",null,1]])",
         "invalid length: more than 2 elements, expected a tuple of size 2 at line 1 column 12"},
        {R"([{"0":"a","1":null}])", "invalid type: map, expected a tuple of size 2 at line 1 column 2"},
        {R"([[1,null]])", "invalid type: integer `1`, expected a string at line 1 column 3"},
    };
    for (const auto& [json, error] : faults) {
        auto read = read_json<std::vector<Pair>>(json);
        ASSERT_FALSE(read) << json;
        EXPECT_EQ(read.error().detail, error) << json;
    }
}

TEST(ReaderFailure, ReturnsNothingPartlyRead) {
    // One bad element fails the whole list.
    auto read = read_json<std::vector<Sample>>(R"([[1,"a",null,[],true],[2,"b",null,[],"no"]])");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().detail, "invalid type: string \"no\", expected a boolean at line 1 column 41");
}

TEST(ReaderFailure, InvalidUtf8IsRefused) {
    // 0xff is not a valid UTF-8 byte. Only a fragment of the message and the position, the bad
    // byte's column, are checked.
    auto read = read_json<std::string>("\"a\xff\"");
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().detail.find("ill-formed UTF-8 byte"), std::string::npos) << read.error().detail;
    EXPECT_NE(read.error().detail.find(" at line 1 column 3"), std::string::npos) << read.error().detail;
}

// ---- the memory a text may make ----

std::string list_of(std::string_view element, std::size_t count) {
    // Joins count copies of element with commas inside brackets; a count of 0 gives "[]".
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ',';
        text += element;
    }
    return text + "]";
}

// Values that would take more than twice their text (and a few MiB) are
// refused before the memory is taken; values of the same text that fit are
// read, however long the list.
template <class T> hvlib::Result<void> read_as(const std::string& text) {
    // The value is dropped so that readers of different types share one function-pointer type in
    // the table below.
    auto read = read_json<T>(text);
    if (!read) return std::unexpected(read.error());
    return {};
}

TEST(ReaderBudget, RefusesValuesFarLargerThanTheirText) {
    struct Case {
        const char* name;
        std::string text;
        hvlib::Result<void> (*read)(const std::string&);
        bool fits;
    };
    using Texts = std::vector<std::string>;
    // 2^20, about a million elements, which takes the refused rows well past a few MiB.
    const std::size_t many = std::size_t{1} << 20;
    // An empty text costs 3 bytes of text (two quotes and a comma), and so does each inner one
    // nested a level deeper; both rows are refused, as are 2-byte empty records. The 131072 texts
    // of 60 characters, 63 bytes of text each, fit. So do 1000 empty records, because that list
    // stays small in total.
    const std::vector<Case> cases = {
        {"empty texts: 3 bytes of text, 32 of value", list_of(R"("")", many), read_as<Texts>, false},
        {"long texts", list_of('"' + std::string(60, 'x') + '"', many / 8), read_as<Texts>, true},
        {"empty records", list_of("{}", many), read_as<std::vector<Sparse>>, false},
        {"lists of empty texts inside a list", "[" + list_of(R"("")", many) + "]",
         read_as<std::vector<Texts>>, false},
        {"a small list of empty records", list_of("{}", 1000), read_as<std::vector<Sparse>>, true},
    };
    for (const auto& c : cases) {
        // Tags any failure below with the row's name.
        SCOPED_TRACE(c.name);
        auto read = c.read(c.text);
        if (c.fits) {
            EXPECT_TRUE(read.has_value()) << read.error().detail;
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_TRUE(
                read.error().detail.starts_with("reply too large to decode: its values would take more "
                                                "than "))
                << read.error().detail;
            // Only the presence of a position is checked, since the column depends on the row's
            // text.
            EXPECT_NE(read.error().detail.find(" at line 1 column "), std::string::npos);
        }
    }
}

// A list is sized from the text before it is read; a list whose
// text is broken still reads to the parser's own fault.
TEST(ReaderBudget, AListSizedFromItsTextStillReadsExactly) {
    // Commas, brackets and escaped quotes inside strings must not count as separators when the
    // list is sized, so the capacity is exactly three.
    auto strings = read_json<std::vector<std::string>>(R"(["a,b", "c]d", "e\"f"])");
    ASSERT_TRUE(strings) << strings.error().detail;
    EXPECT_EQ(*strings, (std::vector<std::string>{"a,b", "c]d", "e\"f"}));
    EXPECT_EQ(strings->capacity(), 3u);
    // Every list at this depth is sized from its text: the outer one to 3 and the first inner one
    // to 2.
    auto lists = read_json<std::vector<std::vector<std::string>>>(R"([["x","y"],[],["z"]])");
    ASSERT_TRUE(lists) << lists.error().detail;
    EXPECT_EQ(*lists, (std::vector<std::vector<std::string>>{{"x", "y"}, {}, {"z"}}));
    EXPECT_EQ(lists->capacity(), 3u);
    EXPECT_EQ(lists->front().capacity(), 2u);
    // An empty list reserves nothing.
    EXPECT_EQ(read_json<std::vector<std::string>>("[]").value().capacity(), 0u);
    // A list inside a record, as the lists of the replies' records are.
    auto sample = read_json<Sample>(R"({"number":1,"text":"t","names":["a","b","c","d","e"],"flag":true})");
    ASSERT_TRUE(sample) << sample.error().detail;
    EXPECT_EQ(sample->names.capacity(), 5u);
    // Lists deeper than that grow as they are read, to the same values.
    auto deep = read_json<std::vector<std::vector<std::vector<std::vector<std::string>>>>>(
        R"([[[["a","b"],[]],[]],[[["c"]]]])");
    ASSERT_TRUE(deep) << deep.error().detail;
    // Only the values are compared here, not capacities.
    EXPECT_EQ(deep->at(1).at(0).at(0), std::vector<std::string>{"c"});
    EXPECT_EQ(deep->at(0).at(0).at(0), (std::vector<std::string>{"a", "b"}));

    // Cut off before ']', the read fails with the parser's own end-of-input error at column 8, the
    // closing quote of "b", rather than with a sizing error.
    auto broken = read_json<std::vector<std::string>>(R"(["a","b")");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().detail,
              "syntax error while parsing array - unexpected end of input; expected ']' at line 1 column 8");
}

} // namespace
