/*
 * Tests the message catalogue. It checks that the built catalogue holds the same keys and
 * placeholders for en and zh, and that the Chinese texts avoid full-width punctuation. It also
 * checks how translate and tr look a key up and fall back, which locales are offered, and how
 * fill_placeholders substitutes %{name} patterns. Catalogue entries are keyed as the locale, a dot
 * and the key, and the helpers here split them apart. Tests that change the process-wide locale
 * hold a LocaleGuard, so later tests see the old locale.
 */
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/i18n/message_table.hpp"

#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>

namespace hvui::i18n {
namespace {

// Restores the process-wide locale after a test that changes it.
class LocaleGuard {
  public:
    // Saves the locale on construction and restores it in the destructor, so it comes back even
    // when an ASSERT ends the test early; copying is deleted so the restore happens once.
    LocaleGuard() : m_saved(current_locale()) {}
    ~LocaleGuard() { set_current_locale(m_saved); }
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;

  private:
    std::string m_saved;
};

// Collects one locale's keys by stripping the "locale." prefix. With locale "en", the entry
// "en.login" gives "login", while "enx.login" does not match because the dot is part of the
// prefix.
std::set<std::string> keys_of(const MessageCatalogue& cat, const std::string& locale) {
    std::set<std::string> keys;
    const std::string prefix = locale + ".";
    for (const auto& [entry, text] : cat.translations) {
        if (entry.starts_with(prefix)) keys.insert(entry.substr(prefix.size()));
    }
    return keys;
}

// Finds each %{...} pattern in a text. The multiset keeps duplicates, so a key that uses %{a}
// twice in one locale and once in the other is told apart. The pattern stops at the first closing
// brace, so "%{a}}" yields "%{a}".
std::multiset<std::string> placeholders_of(const std::string& text) {
    static const std::regex pattern(R"(%\{[^}]*\})");
    std::multiset<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
         ++it) {
        found.insert(it->str());
    }
    return found;
}

TEST(MessageCatalogue, BothLocalesHoldTheSameKeysWithTheSamePlaceholders) {
    const auto cat = build_catalogue();
    // Between them, 616 entries and 308 equal English and Chinese keys account for every entry, so
    // no entry belongs to a third locale.
    EXPECT_EQ(cat.translations.size(), 616u);
    EXPECT_EQ(builtin_message_table().size(), 616u);
    const auto en = keys_of(cat, "en");
    const auto zh = keys_of(cat, "zh");
    EXPECT_EQ(en.size(), 308u);
    EXPECT_EQ(en, zh);
    int with_placeholders = 0;
    for (const auto& key : en) {
        const auto& en_text = cat.translations.at("en." + key);
        const auto& zh_text = cat.translations.at("zh." + key);
        EXPECT_FALSE(zh_text.empty()) << key;
        EXPECT_EQ(placeholders_of(en_text), placeholders_of(zh_text)) << key;
        if (!placeholders_of(en_text).empty()) ++with_placeholders;
    }
    // The count of 13 catches placeholders dropped from both locales at once, which the per-key
    // comparison above would not see.
    EXPECT_EQ(with_placeholders, 13);
}

TEST(MessageCatalogue, ChineseTextsUseAsciiPunctuationOnly) {
    const auto cat = build_catalogue();
    // CJK symbols and punctuation (U+3000..U+303F) and the full-width forms
    // (U+FF00..U+FFEF) are encoded as E3 80..80 BF and EF BC..BF in UTF-8.
    for (const auto& [entry, text] : cat.translations) {
        if (!entry.starts_with("zh.")) continue;
        // The bound i + 1 < size makes each step read a byte pair; the last byte is only checked
        // as the second of a pair.
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            const auto b0 = static_cast<unsigned char>(text[i]);
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            EXPECT_FALSE(b0 == 0xE3 && b1 == 0x80) << entry << ": " << text;
            EXPECT_FALSE(b0 == 0xEF && (b1 == 0xBC || b1 == 0xBD || b1 == 0xBE || b1 == 0xBF))
                << entry << ": " << text;
        }
    }
}

struct LookupCase {
    const char* locale;
    const char* key;
    const char* expected;
};

class Translate : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Translate, GivesTheTextOrTheFallback) {
    const auto& c = GetParam();
    EXPECT_EQ(translate(c.locale, c.key), c.expected);
}

// "Ok" and "ok" find the same text but "OK" does not, and it falls back to "locale.key". For an
// unknown locale such as "fr" or "", a known key gives the English text and an unknown key gives
// the locale-prefixed key.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, Translate,
    ::testing::Values(LookupCase{"en", "login", "Login"}, LookupCase{"zh", "login", "登录"},
                      LookupCase{"en", "Ok", "Ok"}, LookupCase{"en", "ok", "Ok"},
                      LookupCase{"zh", "Ok", "确定"}, LookupCase{"zh", "ok", "确定"},
                      LookupCase{"en", "OK", "en.OK"}, LookupCase{"zh", "no_such_key", "zh.no_such_key"},
                      LookupCase{"fr", "login", "Login"}, LookupCase{"fr", "no_such_key", "fr.no_such_key"},
                      LookupCase{"", "login", "Login"}, LookupCase{"en", "menus.file", "File"},
                      LookupCase{"zh", "menus.file", "文件"},
                      LookupCase{"en", "erase_files__", "Erase Files"},
                      LookupCase{"en", "type_workspace_and_press_enter", "type workspace and press Enter"},
                      LookupCase{"en", "path_should_be_start_with_slash", "path should be start with '//'"},
                      LookupCase{"en", "type_server_e_g", "Type server. e.g. 0.0.0.0:7000"},
                      LookupCase{"zh", "type_server_e_g", "输入服务器,例如:0.0.0.0:7000"},
                      LookupCase{"en", "reverting_path_", "Reverting Path\n%{path_list}"},
                      LookupCase{"zh", "reverting_path_", "正在还原路径\n%{path_list}"},
                      LookupCase{"zh", "halvern_version_control_system", "Halvern版本控制系统"},
                      LookupCase{"zh", "contains_files_", "包含文件:%{count}"}));

// tr reads the current locale on each call, so switching between calls changes the result. A
// locale with no texts, here "de", falls back to English as translate does for "fr".
TEST(MessageCatalogue, LookupFollowsTheCurrentLocale) {
    LocaleGuard guard;
    set_current_locale("en");
    EXPECT_EQ(tr("preferences"), "Preferences");
    set_current_locale("zh");
    EXPECT_EQ(current_locale(), "zh");
    EXPECT_EQ(tr("preferences"), "偏好");
    EXPECT_EQ(tr("missing_key_here"), "zh.missing_key_here");
    set_current_locale("de");
    EXPECT_EQ(tr("preferences"), "Preferences");
}

TEST(MessageCatalogue, OffersItsLocalesInByteOrder) {
    // The locales come sorted by their bytes.
    EXPECT_EQ(available_locales(), (std::vector<std::string>{"en", "zh"}));
}

struct FillCase {
    const char* name;
    std::string text;
    // PlaceholderValue holds either text or an integer, and integers such as 12 or -3 are written
    // as decimal text.
    std::vector<std::pair<std::string, PlaceholderValue>> values;
    std::string expected;
};

class FillPlaceholders : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillPlaceholders, ReplacesEveryOccurrenceInOrder) {
    const auto& c = GetParam();
    EXPECT_EQ(fill_placeholders(c.text, c.values), c.expected);
}

// Substitution makes one pass per name, in the order given. A pattern inside a value is filled
// only if a later name matches it. With b="%{a}" and then a="1", "%{b} %{a}" becomes "%{a} %{a}"
// and then "1 1". In the reversed case the inserted "%{b}" stays, because b was already done.
// Unnamed and malformed patterns are left as they are.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, FillPlaceholders,
    ::testing::Values(
        FillCase{"at_start", translate("zh", "failed_to_update_"), {{"name", "bob"}}, "bob 更新失败"},
        FillCase{"integer", translate("en", "contains_files_"), {{"count", 12}}, "Contains files: 12"},
        FillCase{"negative_integer", "%{n}", {{"n", std::int64_t{-3}}}, "-3"},
        FillCase{"four_names",
                 translate("zh", "edited_by__in_pending___"),
                 {{"user", "amy"}, {"pending", 7}, {"workspace", "ws"}, {"host", "pc1"}},
                 "amy 在待定 7 中编辑, ws, pc1"},
        FillCase{"every_occurrence", "%{a}-%{a}-%{a}", {{"a", "x"}}, "x-x-x"},
        FillCase{"unnamed_stays", "%{a} %{b}", {{"a", "1"}}, "1 %{b}"},
        FillCase{"value_with_pattern_then_filled",
                 translate("en", "locked_by__in_pending___"),
                 {{"user", "%{host}"}, {"pending", 1}, {"workspace", "w"}, {"host", "h"}},
                 "Locked by h in Pending 1, w, h"},
        FillCase{"value_pattern_filled_by_later_name", "%{b} %{a}", {{"b", "%{a}"}, {"a", "1"}}, "1 1"},
        FillCase{"value_with_pattern_of_later_name_unfilled", "%{a}", {{"b", "2"}, {"a", "%{b}"}}, "%{b}"},
        FillCase{"self_reference_not_recursive", "%{a}", {{"a", "%{a}%{a}"}}, "%{a}%{a}"},
        FillCase{"path_list_with_line_breaks",
                 translate("en", "reverting_path_"),
                 {{"path_list", "//a/b\n//a/c"}},
                 "Reverting Path\n//a/b\n//a/c"},
        FillCase{"no_placeholder_in_text", "plain", {{"x", "y"}}, "plain"},
        FillCase{"broken_pattern_untouched", "%{a %a} {a}", {{"a", "1"}}, "%{a %a} {a}"}),
    [](const ::testing::TestParamInfo<FillCase>& param_info) { return std::string(param_info.param.name); });

// tr with values translates first and then fills, so the same value lands in each locale's
// wording.
TEST(MessageCatalogue, TrFillsPlaceholdersInTheCurrentLocale) {
    LocaleGuard guard;
    set_current_locale("zh");
    EXPECT_EQ(tr("failed_to_connect_", {{"port", "1.2.3.4:7000"}}), "未能连接 1.2.3.4:7000");
    set_current_locale("en");
    EXPECT_EQ(tr("failed_to_connect_", {{"port", "1.2.3.4:7000"}}), "Failed to connect 1.2.3.4:7000");
}

} // namespace
} // namespace hvui::i18n
