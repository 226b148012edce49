/*
 * Tests the JSON envelope of a flag and a detail text: how MsgFlag values map to names, the exact
 * compact text write_hv_msg produces, and which forms parsing accepts or refuses. Every parse in
 * these tests goes through the local parse_hv_msg wrapper, which runs the viewing and the owning
 * parser on the same text and requires them to agree on outcome, value and error text. Accepted
 * forms include reordered or extra members, an array form and a flag given as a one-member object.
 * Each refused form must give an exact description that ends in its line and column.
 */
#include "hvlib/src/proto/msg.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using hvlib::proto::HvMsg;
using hvlib::proto::MsgFlag;
using hvlib::proto::write_hv_msg;

namespace {

// Reads the text both ways, in place from a text of its own and from a view,
// which must agree whatever the text.
hvlib::Result<HvMsg> parse_hv_msg(const std::string& text) {
    // Unqualified calls to parse_hv_msg in this namespace resolve to this wrapper, so the
    // qualified names are needed here to reach the library functions instead of recursing.
    auto viewed = hvlib::proto::parse_hv_msg(text);
    auto owned = hvlib::proto::parse_owned_hv_msg(text);
    EXPECT_EQ(owned.has_value(), viewed.has_value()) << text;
    if (owned && viewed) {
        EXPECT_EQ(*owned, *viewed) << text;
    } else if (!owned && !viewed) {
        EXPECT_EQ(owned.error().detail, viewed.error().detail) << text;
    }
    // The viewed result is returned; if the two parsers differed, the mismatch has already been
    // recorded above as a test failure.
    return viewed;
}

// This is the tail of the unknown-variant error: all twelve flag names, in the order of their
// values 0xE0 to 0xEB in the table below.
constexpr const char* all_flags_text =
    "expected one of `Close`, `Debug`, `Ok`, `Error`, `Info`, `Warning`, `Recv`, "
    "`Send`, `DialogOk`, `DialogError`, `DialogInfo`, `DialogWarning`";

TEST(MsgFlag, NamesAndValuesFollowTheTable) {
    struct Row {
        MsgFlag flag;
        int value;
        const char* name;
    };
    // The values run without gaps from 0xE0 to 0xEB, which the round-trip test below relies on
    // when it casts each integer in that range to MsgFlag.
    const std::vector<Row> rows = {
        {MsgFlag::Close, 0xE0, "Close"},
        {MsgFlag::Debug, 0xE1, "Debug"},
        {MsgFlag::Ok, 0xE2, "Ok"},
        {MsgFlag::Error, 0xE3, "Error"},
        {MsgFlag::Info, 0xE4, "Info"},
        {MsgFlag::Warning, 0xE5, "Warning"},
        {MsgFlag::Recv, 0xE6, "Recv"},
        {MsgFlag::Send, 0xE7, "Send"},
        {MsgFlag::DialogOk, 0xE8, "DialogOk"},
        {MsgFlag::DialogError, 0xE9, "DialogError"},
        {MsgFlag::DialogInfo, 0xEA, "DialogInfo"},
        {MsgFlag::DialogWarning, 0xEB, "DialogWarning"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(static_cast<int>(row.flag), row.value) << row.name;
        EXPECT_EQ(hvlib::proto::msg_flag_name(row.flag), row.name);
        EXPECT_EQ(hvlib::proto::msg_flag_from_name(row.name), row.flag);
    }
    // Name lookup is an exact, case-sensitive match, so other spellings of Ok, and the empty name,
    // find no flag.
    EXPECT_EQ(hvlib::proto::msg_flag_from_name("ok"), std::nullopt);
    EXPECT_EQ(hvlib::proto::msg_flag_from_name("OK"), std::nullopt);
    EXPECT_EQ(hvlib::proto::msg_flag_from_name(""), std::nullopt);
}

TEST(WriteHvMsg, WritesCompactJsonByteForByte) {
    struct Row {
        HvMsg msg;
        std::string json;
    };
    const std::vector<Row> rows = {
        {{MsgFlag::Ok, "done"}, R"({"mf":"Ok","detail":"done"})"},
        {{MsgFlag::Send, ""}, R"({"mf":"Send","detail":""})"},
        {{MsgFlag::Error, "say \"hi\"\nnow"}, R"({"mf":"Error","detail":"say \"hi\"\nnow"})"},
        {{MsgFlag::Recv, "a\\b/c"}, R"({"mf":"Recv","detail":"a\\b/c"})"},
        {{MsgFlag::Info, std::string("\b\t\n\f\r", 5)}, R"({"mf":"Info","detail":"\b\t\n\f\r"})"},
        {{MsgFlag::Info, std::string("\x00\x01\x1f\x7f", 4)},
         std::string(R"({"mf":"Info","detail":"\u0000\u0001\u001f)") + "\x7f\"}"},
        {{MsgFlag::DialogWarning, "\xe4\xb8\xad"}, "{\"mf\":\"DialogWarning\",\"detail\":\"\xe4\xb8\xad\"}"},
        {{MsgFlag::Send, R"({"id":1})"}, R"({"mf":"Send","detail":"{\"id\":1}"})"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(write_hv_msg(row.msg), row.json);
    }
    // No spaces appear anywhere. {"mf":"Ok","detail":"done"} counts 1 for the brace, 5 for "mf":,
    // 5 for "Ok",, 9 for "detail":, 6 for "done" and 1 for the closing brace, 27 in all. With
    // "Send" and an empty detail the total is 25.
    EXPECT_EQ(write_hv_msg({MsgFlag::Ok, "done"}).size(), 27u);
    EXPECT_EQ(write_hv_msg({MsgFlag::Send, ""}).size(), 25u);
}

TEST(ParseHvMsg, ReadsWhatIsWritten) {
    for (int value = 0xE0; value <= 0xEB; ++value) {
        // The literal holds nine characters; the length 10 also takes in its closing zero byte, so
        // each escape class and a trailing NUL make the round trip for all twelve flags.
        HvMsg msg{static_cast<MsgFlag>(value), std::string("q\"\\\n\t\x01 /\x7f", 10)};
        auto parsed = parse_hv_msg(write_hv_msg(msg));
        ASSERT_TRUE(parsed) << parsed.error().detail;
        EXPECT_EQ(*parsed, msg);
    }
}

TEST(ParseHvMsg, AcceptsTheOtherForms) {
    struct Row {
        const char* name;
        std::string json;
        HvMsg expected;
    };
    const std::vector<Row> rows = {
        {"usual order", R"({"mf":"Ok","detail":"done"})", {MsgFlag::Ok, "done"}},
        {"detail first", R"({"detail":"done","mf":"Recv"})", {MsgFlag::Recv, "done"}},
        {"extra number member", R"({"mf":"Ok","n":42,"detail":"x"})", {MsgFlag::Ok, "x"}},
        {"extra members repeat", R"({"x":[{"a":[1]}],"mf":"Ok","x":null,"detail":"x"})", {MsgFlag::Ok, "x"}},
        {"white space around",
         " \t\r\n{ \"mf\" : \"Warning\" , \"detail\" : \"w\" }\n",
         {MsgFlag::Warning, "w"}},
        {"array form", R"(["Error","bad"])", {MsgFlag::Error, "bad"}},
        {"flag as object", R"({"mf":{"Info":null},"detail":"i"})", {MsgFlag::Info, "i"}},
        {"flag as object in array", R"([{"DialogOk":null},""])", {MsgFlag::DialogOk, ""}},
        {"escaped member name", R"({"\u006df":"Send","detail":"s"})", {MsgFlag::Send, "s"}},
        {"escapes in detail",
         R"({"mf":"Ok","detail":"\u4e2d\ud83d\ude00\/"})",
         {MsgFlag::Ok, "\xe4\xb8\xad\xf0\x9f\x98\x80/"}},
        {"every escape in the compact form",
         R"({"mf":"Recv","detail":"\"\\\/\b\f\n\r\t\u0000\u007F\u00e9\u4E2D\uD83D\uDE00."})",
         {MsgFlag::Recv, std::string("\"\\/\b\f\n\r\t\0\x7f\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80.", 20)}},
        {"compact with white space after", "{\"mf\":\"Ok\",\"detail\":\"x\"} \r\n\t", {MsgFlag::Ok, "x"}},
        {"compact with a flag name escaped", R"({"mf":"O\u006b","detail":"x"})", {MsgFlag::Ok, "x"}},
        {"compact form then another member", R"({"mf":"Ok","detail":"x","n":1})", {MsgFlag::Ok, "x"}},
    };
    for (const auto& row : rows) {
        auto parsed = parse_hv_msg(row.json);
        ASSERT_TRUE(parsed) << row.name << ": " << parsed.error().detail;
        EXPECT_EQ(*parsed, row.expected) << row.name;
    }
}

TEST(ParseHvMsg, RefusesWithThePositionedDescription) {
    struct Row {
        const char* name;
        std::string json;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"flag in lower case", R"({"mf":"ok","detail":"x"})",
         std::string("unknown variant `ok`, ") + all_flags_text + " at line 1 column 10"},
        {"flag as object with unknown name", R"({"mf":{"OK":null},"detail":"x"})",
         std::string("unknown variant `OK`, ") + all_flags_text + " at line 1 column 11"},
        {"flag as number", R"({"mf":3,"detail":"x"})",
         "invalid type: integer `3`, expected variant identifier at line 1 column 7"},
        {"flag object with a value", R"({"mf":{"Ok":1},"detail":"x"})",
         "invalid type: integer `1`, expected unit at line 1 column 13"},
        {"flag object with two names", R"({"mf":{"Ok":null,"Info":null},"detail":"x"})",
         "invalid type: map with more than one member, expected variant identifier at line 1 column 23"},
        {"empty flag object", R"({"mf":{},"detail":"x"})",
         "invalid type: empty map, expected variant identifier at line 1 column 8"},
        {"missing detail", R"({"mf":"Ok"})", "missing field `detail` at line 1 column 11"},
        {"missing both", R"({})", "missing field `mf` at line 1 column 2"},
        {"detail twice", R"({"mf":"Ok","detail":"a","detail":"a"})",
         "duplicate field `detail` at line 1 column 32"},
        {"mf twice", R"({"mf":"Ok","mf":"Ok","detail":""})", "duplicate field `mf` at line 1 column 15"},
        {"detail not a string", R"({"mf":"Ok","detail":5})",
         "invalid type: integer `5`, expected a string at line 1 column 21"},
        {"detail null", R"({"mf":"Ok","detail":null})",
         "invalid type: null, expected a string at line 1 column 24"},
        {"trailing character", "{\"mf\":\"Ok\",\"detail\":\"\"}x", "trailing characters at line 1 column 24"},
        {"second value", "{\"mf\":\"Ok\",\"detail\":\"\"}\n{}", "trailing characters at line 2 column 1"},
        {"short array", R"(["Ok"])",
         "invalid length 1, expected struct HvMsg with 2 elements at line 1 column 6"},
        {"long array", R"(["Ok","a","b"])",
         "invalid length: more than 2 elements, expected struct HvMsg with 2 elements at line 1 column 13"},
        {"string instead of envelope", R"("Ok")",
         "invalid type: string \"Ok\", expected struct HvMsg at line 1 column 4"},
        {"null instead of envelope", "null", "invalid type: null, expected struct HvMsg at line 1 column 4"},
        {"lone low surrogate", R"({"mf":"Ok","detail":"\udc00"})",
         "syntax error while parsing value - invalid string: surrogate U+DC00..U+DFFF must follow "
         "U+D800..U+DBFF; last read: '\"\\udc00' at line 1 column 27"},
        {"high surrogate alone", R"({"mf":"Ok","detail":"\ud800x"})",
         "syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by "
         "U+DC00..U+DFFF; last read: '\"\\ud800x' at line 1 column 28"},
        {"unknown escape", R"({"mf":"Ok","detail":"\x"})",
         "syntax error while parsing value - invalid string: forbidden character after backslash; last "
         "read: '\"\\x' at line 1 column 23"},
        {"detail never closed", R"({"mf":"Ok","detail":"abc)",
         "syntax error while parsing value - invalid string: missing closing quote; last read: '\"abc' at "
         "line 1 column 24"},
        {"raw line break in detail", "{\"mf\":\"Ok\",\"detail\":\"a\nb\"}",
         "syntax error while parsing value - invalid string: control character U+000A (LF) must be escaped "
         "to \\u000A or \\n; last read: "
         "'\"a<U+000A>' at line 2 column 0"},
    };
    for (const auto& row : rows) {
        auto parsed = parse_hv_msg(row.json);
        ASSERT_FALSE(parsed) << row.name;
        EXPECT_EQ(parsed.error().detail, row.error) << row.name;
    }
}

// Only white space may follow the value; a dot after a line break, or a comma, fails as trailing
// text.
TEST(ParseHvMsg, FollowingLineBreakIsAcceptedButNotOtherText) {
    EXPECT_TRUE(parse_hv_msg("{\"mf\":\"Ok\",\"detail\":\"\"}\n"));
    EXPECT_TRUE(parse_hv_msg("{\"mf\":\"Ok\",\"detail\":\"\"}\r\n\t "));
    EXPECT_FALSE(parse_hv_msg("{\"mf\":\"Ok\",\"detail\":\"\"}\n."));
    EXPECT_FALSE(parse_hv_msg("{\"mf\":\"Ok\",\"detail\":\"\"},"));
}

TEST(ParseHvMsg, MalformedTextGivesTheLineAndColumn) {
    // Only the position suffix is checked, not the wording. The texts cover empty or blank input,
    // cut objects, trailing commas, a missing comma, a lone 0xff byte and single quotes.
    const std::vector<std::string> texts = {"",
                                            " ",
                                            "{",
                                            "{\"mf\"",
                                            "{\"mf\":\"Ok\",}",
                                            "[\"Ok\",\"x\",]",
                                            "{\"mf\":\"Ok\" \"detail\":\"\"}",
                                            "\xff",
                                            "{'mf':1}"};
    for (const auto& text : texts) {
        auto parsed = parse_hv_msg(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_NE(parsed.error().detail.find(" at line 1 column "), std::string::npos)
            << parsed.error().detail;
    }
}

} // namespace
