/*
 * Checks append_quoted_string in its two modes against one table. Both modes escape quotes,
 * backslashes and the named control characters alike, and both leave the slash and bytes of 0x80
 * and above as they are. Only TOML escapes DEL, and it writes hex digits in upper case. The JSON
 * target starts as "x=" to show that the function appends rather than overwrites.
 */
#include "hvlib/src/quoted_string.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using hvlib::append_quoted_string;

TEST(QuotedString, JsonAndTomlDifferOnlyInDeleteAndHexCase) {
    struct Row {
        std::string text;
        std::string json;
        std::string toml;
    };
    // Strings holding NUL are built with an explicit length so the embedded zero byte is kept.
    const std::vector<Row> rows = {
        {"", R"("")", R"("")"},
        {"say \"hi\" \\ /", R"("say \"hi\" \\ /")", R"("say \"hi\" \\ /")"},
        {std::string("\b\t\n\f\r", 5), R"("\b\t\n\f\r")", R"("\b\t\n\f\r")"},
        {std::string("\x00\x1b\x1f", 3), R"("\u0000\u001b\u001f")", R"("\u0000\u001B\u001F")"},
        {"a\x7f", "\"a\x7f\"", R"("a\u007F")"},
        {"\xe4\xb8\xad\xff", "\"\xe4\xb8\xad\xff\"", "\"\xe4\xb8\xad\xff\""},
    };
    for (const auto& row : rows) {
        std::string json = "x=";
        append_quoted_string(json, row.text, hvlib::json_quoted);
        EXPECT_EQ(json, "x=" + row.json);
        std::string toml;
        append_quoted_string(toml, row.text, hvlib::toml_quoted);
        EXPECT_EQ(toml, row.toml);
    }
}

} // namespace
