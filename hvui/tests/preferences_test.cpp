/*
 * Tests the preference file and the font CSS rule. parse_preferences and format_preferences turn
 * TOML text into a Preferences of an optional language and font, and back again. load_preferences,
 * load_preferences_from and save_preferences tie that text to preference.db, and get_preference
 * and set_preference pick a field by key. font_family_of, escape_css_string, font_css_rule and
 * load_font_rule turn a font name into a CSS rule on a provider. apply_font_choice does both
 * steps: it saves the whole name and loads a rule for the family alone.
 */
#include "hvlib/src/platform/system.hpp"
#include "hvui/src/pref/font_rule.hpp"
#include "hvui/src/pref/preferences.hpp"
#include "hvui/src/pref/preferences_window.hpp"
#include "hvui/tests/config_home.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace hvui::pref {
namespace {

namespace fs = std::filesystem;
using hvui::test::TempConfigHome;

// Reads the file as raw bytes, so tests compare exact output, line ends included; a file that
// cannot be opened reads as an empty string.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Truncates first, so after the call the file holds exactly text.
void write_text(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

struct ParseCase {
    const char* name;
    std::string text;
    Preferences expected;
};

class ParsePreferences : public ::testing::TestWithParam<ParseCase> {};

// A key of the wrong type, a repeated key, a key below a table or text that is not TOML empties
// both fields. In font_is_number, the valid language is lost too. An unrelated key is skipped and
// the rest is kept.
TEST_P(ParsePreferences, ReadsBothKeysOrNothing) {
    EXPECT_EQ(parse_preferences(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Preferences, ParsePreferences,
    ::testing::Values(
        ParseCase{"empty", "", {}},
        ParseCase{
            "both", "language = \"zh\"\nfont = \"DejaVu Sans Bold 11\"\n", {"zh", "DejaVu Sans Bold 11"}},
        ParseCase{"font_first", "font = 'Serif 9'\nlanguage = 'en'\n", {"en", "Serif 9"}},
        ParseCase{"unrelated_key_skipped", "language = \"zh\"\ntheme = 3\n", {"zh", std::nullopt}},
        ParseCase{"escapes", "font = \"A \\\"B\\\" \\\\ C\"\n", {std::nullopt, "A \"B\" \\ C"}},
        ParseCase{"font_is_number", "language = \"zh\"\nfont = 12\n", {}},
        ParseCase{"language_is_array", "language = [\"zh\"]\n", {}},
        ParseCase{"language_is_table", "[language]\nname = \"zh\"\n", {}},
        ParseCase{"key_twice", "language = \"zh\"\nlanguage = \"en\"\n", {}},
        ParseCase{"not_toml", "language: zh\n", {}},
        ParseCase{"unterminated_string", "language = \"zh\n", {}},
        ParseCase{"invalid_utf8", "language = \"zh\"\nfont = \"\xff\xfe\"\n", {}},
        ParseCase{"keys_below_a_table_are_not_ours", "[other]\nlanguage = \"zh\"\n", {}}),
    [](const ::testing::TestParamInfo<ParseCase>& param_info) { return std::string(param_info.param.name); });

struct FormatCase {
    const char* name;
    Preferences preferences;
    std::string expected;
};

class FormatPreferences : public ::testing::TestWithParam<FormatCase> {};

// Each formatted text must parse back to the same Preferences, so for every listed case the writer
// emits only what the reader accepts.
TEST_P(FormatPreferences, WritesLanguageThenFontAndReadsBack) {
    const auto& c = GetParam();
    auto text = format_preferences(c.preferences);
    ASSERT_TRUE(text.has_value()) << text.error().detail;
    EXPECT_EQ(*text, c.expected);
    EXPECT_EQ(parse_preferences(*text), c.preferences);
}

INSTANTIATE_TEST_SUITE_P(
    Preferences, FormatPreferences,
    ::testing::Values(
        FormatCase{"nothing_set", {}, ""},
        FormatCase{"language_only", {"zh", std::nullopt}, "language = \"zh\"\n"},
        FormatCase{"font_only", {std::nullopt, "Sans 10"}, "font = \"Sans 10\"\n"},
        FormatCase{"both",
                   {"en", "Noto Sans CJK SC Bold 12"},
                   "language = \"en\"\nfont = \"Noto Sans CJK SC Bold 12\"\n"},
        FormatCase{"quotes_and_backslash",
                   {std::nullopt, "It's \"odd\" \\ font"},
                   "font = \"It's \\\"odd\\\" \\\\ font\"\n"},
        FormatCase{"control_characters", {std::nullopt, "a\tb\nc\x01"}, "font = \"a\\tb\\nc\\u0001\"\n"},
        FormatCase{"chinese", {std::nullopt, "文泉驿 12"}, "font = \"文泉驿 12\"\n"}),
    [](const ::testing::TestParamInfo<FormatCase>& param_info) {
        return std::string(param_info.param.name);
    });

// Formatting refuses a font that is not valid UTF-8 and returns the error instead of text.
TEST(Preferences, InvalidUtf8CannotBeWritten) {
    auto text = format_preferences({std::nullopt, "bad \xff"});
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().detail, "invalid UTF-8 in the font preference");
}

// Clearing the font with nullopt leaves the language as it was.
TEST(Preferences, GetAndSetSelectTheirField) {
    PreferenceStore store{fs::path("unused"), {}};
    set_preference(store, PreferenceKey::Language, "zh");
    set_preference(store, PreferenceKey::Font, "Serif 8");
    EXPECT_EQ(get_preference(store, PreferenceKey::Language), "zh");
    EXPECT_EQ(get_preference(store, PreferenceKey::Font), "Serif 8");
    set_preference(store, PreferenceKey::Font, std::nullopt);
    EXPECT_EQ(get_preference(store, PreferenceKey::Font), std::nullopt);
    EXPECT_EQ(get_preference(store, PreferenceKey::Language), "zh");
    // These pin the enum's numeric values: Font is 0 and Language is 1.
    EXPECT_EQ(static_cast<int>(PreferenceKey::Font), 0);
    EXPECT_EQ(static_cast<int>(PreferenceKey::Language), 1);
}

// With no file yet, loading gives the path store_dir()/preference.db and both fields unset, and it
// does not create the file.
TEST(PreferenceFile, LivesInTheConfigFolderAndStartsUnset) {
    TempConfigHome home;
    auto store = load_preferences();
    ASSERT_TRUE(store.path.has_value()) << store.path.error().detail;
    EXPECT_EQ(*store.path, home.store_dir() / "preference.db");
    EXPECT_EQ(store.preferences, Preferences{});
    EXPECT_FALSE(fs::exists(*store.path));
}

// Save writes from the store in memory, so the colour key read from disk is gone after the first
// save.
TEST(PreferenceFile, SaveReplacesTheWholeFileAndDropsUnknownKeys) {
    TempConfigHome home;
    fs::create_directories(home.store_dir());
    write_text(home.store_dir() / "preference.db", "language = \"zh\"\ncolour = \"blue\"\n");

    auto store = load_preferences();
    EXPECT_EQ(store.preferences, (Preferences{"zh", std::nullopt}));
    ASSERT_TRUE(save_preferences(store).has_value());
    EXPECT_EQ(read_text(home.store_dir() / "preference.db"), "language = \"zh\"\n");

    set_preference(store, PreferenceKey::Font, "Monospace 9");
    ASSERT_TRUE(save_preferences(store).has_value());
    EXPECT_EQ(read_text(home.store_dir() / "preference.db"), "language = \"zh\"\nfont = \"Monospace 9\"\n");
    EXPECT_EQ(load_preferences().preferences, store.preferences);

    // Nothing set writes an empty file.
    PreferenceStore empty{store.path, {}};
    // With both fields unset, a save still succeeds and leaves a zero-length file.
    ASSERT_TRUE(save_preferences(empty).has_value());
    EXPECT_EQ(read_text(home.store_dir() / "preference.db"), "");
    // The first entry the folder lists is the preference file; a temporary file left beside it
    // could be listed here instead.
    EXPECT_EQ(fs::directory_iterator(home.store_dir())->path().filename(), "preference.db");
}

// The font is a number, so the file loads as both unset and its language zh is dropped. The save
// then writes only what the store holds, here language en.
TEST(PreferenceFile, InvalidFileLoadsUnsetAndIsOverwrittenBySave) {
    const auto dir = hvtest::temp_dir("hvui_test");
    const auto file = dir.path() / "preference.db";
    write_text(file, "font = 3\nlanguage = \"zh\"\n");
    auto store = load_preferences_from(file);
    EXPECT_EQ(store.preferences, Preferences{});
    set_preference(store, PreferenceKey::Language, "en");
    ASSERT_TRUE(save_preferences(store).has_value());
    EXPECT_EQ(read_text(file), "language = \"en\"\n");
}

struct SaveFailureCase {
    const char* name;
    int expected_errno;
};

class SaveFailure : public ::testing::TestWithParam<SaveFailureCase> {};

// The write fails in two ways: the path is a non-empty folder, or the folder it should go in does
// not exist. The error text is the system's text for the expected errno.
TEST_P(SaveFailure, ReportsTheSystemTextAndKeepsWhatWasThere) {
    const auto dir = hvtest::temp_dir("hvui_test");
    fs::path file;
    if (GetParam().expected_errno == EISDIR) {
        file = dir.path() / "preference.db";
        fs::create_directories(file / "inside");
    } else {
        file = dir.path() / "missing" / "preference.db";
    }
    PreferenceStore store{file, {"zh", "Sans 10"}};
    auto saved = save_preferences(store);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().detail, hvlib::platform::os_error_text(GetParam().expected_errno));
    // No temporary file is left behind.
    std::size_t entries = 0;
    for (auto it = fs::recursive_directory_iterator(dir.path()); it != fs::recursive_directory_iterator();
         ++it) {
        ++entries;
    }
    // Everything under the temporary folder is counted. The folder case holds exactly
    // preference.db and inside, two entries; the missing case holds none. So neither failure left
    // a temporary file.
    EXPECT_EQ(entries, GetParam().expected_errno == EISDIR ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Preferences, SaveFailure,
                         ::testing::Values(SaveFailureCase{"path_is_a_folder", EISDIR},
                                           SaveFailureCase{"folder_missing", ENOENT}),
                         [](const ::testing::TestParamInfo<SaveFailureCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

TEST(PreferenceFile, ReadOnlyFileIsNotReplaced) {
    // The superuser's writes are not stopped by permission bits, so EACCES would never come.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write read-only files";
    const auto dir = hvtest::temp_dir("hvui_test");
    const auto file = dir.path() / "preference.db";
    write_text(file, "language = \"zh\"\n");
    // Only the owner-read bit is left, so the save must fail with EACCES and the old text must
    // survive.
    fs::permissions(file, fs::perms::owner_read);
    PreferenceStore store{file, {"en", "Sans 10"}};
    auto saved = save_preferences(store);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().detail, hvlib::platform::os_error_text(EACCES));
    EXPECT_EQ(read_text(file), "language = \"zh\"\n");
}

TEST(PreferenceFile, UnknownLocationFailsToSaveWithItsReason) {
    // The store's path is itself an error; save returns that error's detail unchanged and writes
    // nothing.
    PreferenceStore store{std::unexpected(hvlib::HvError("failed to get config dir")), {"zh", std::nullopt}};
    auto saved = save_preferences(store);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().detail, "failed to get config dir");
}

TEST(FontRule, HasTheFixedLayoutOfEachSite) {
    // Each layout has fixed indents. StartUp puts 24 spaces before the selector, 28 before the
    // declaration, 24 before the closing brace and 20 after it. The preferences window's layout is
    // four spaces deeper at each of these.
    EXPECT_EQ(font_css_rule("DejaVu Sans", FontRuleLayout::StartUp),
              "\n" + std::string(24, ' ') + "* {\n" + std::string(28, ' ') + "font-family: 'DejaVu Sans';\n" +
                  std::string(24, ' ') + "}\n" + std::string(20, ' '));
    EXPECT_EQ(font_css_rule("DejaVu Sans", FontRuleLayout::PreferencesWindow),
              "\n" + std::string(28, ' ') + "* {\n" + std::string(32, ' ') + "font-family: 'DejaVu Sans';\n" +
                  std::string(28, ' ') + "}\n" + std::string(24, ' '));
}

struct EscapeCase {
    std::string family;
    std::string escaped;
};

class EscapeCss : public ::testing::TestWithParam<EscapeCase> {};

// The family goes inside a single-quoted CSS string. Only single quotes, backslashes and control
// characters change. A control character becomes a backslash, its code in hex and a space that
// ends the escape, so a newline gives \a and 0x1f gives \1f. Double quotes, braces and semicolons
// stay as they are.
TEST_P(EscapeCss, KeepsTheFamilyInsideItsString) {
    EXPECT_EQ(escape_css_string(GetParam().family), GetParam().escaped);
}

INSTANTIATE_TEST_SUITE_P(
    FontRule, EscapeCss,
    ::testing::Values(EscapeCase{"DejaVu Sans", "DejaVu Sans"}, EscapeCase{"文泉驿微米黑", "文泉驿微米黑"},
                      EscapeCase{"O'Brien", "O\\'Brien"}, EscapeCase{"back\\slash", "back\\\\slash"},
                      EscapeCase{"a\nb", "a\\a b"}, EscapeCase{"x\x1f", "x\\1f "},
                      EscapeCase{"\"double\" {}; ", "\"double\" {}; "}, EscapeCase{"", ""}));

TEST(FontRule, HostileFamilyStaysOneDeclaration) {
    auto provider = Gtk::CssProvider::create();
    // The name has a single quote that would end the string, followed by text shaped like another
    // declaration.
    auto loaded =
        load_font_rule(provider, "x'; color: red; font-family: 'y", FontRuleLayout::PreferencesWindow);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().detail;
    // The provider writes the value back in double quotes, with the whole name inside.
    const std::string css = provider->to_string();
    // The provider read back one declaration whose value is the whole name.
    EXPECT_NE(css.find("font-family: \"x'; color: red; font-family: 'y\";"), std::string::npos) << css;
    // Three colons are expected: one after font-family and two inside the name. Any more would
    // mean a second declaration got into the rule.
    EXPECT_EQ(std::count(css.begin(), css.end(), ':'), 3) << css;
}

struct FamilyCase {
    const char* font_name;
    std::optional<std::string> family;
};

class FontFamily : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(FontFamily, TakesTheFamilyAlone) {
    EXPECT_EQ(font_family_of(GetParam().font_name), GetParam().family);
}

// The family is what is left once trailing style words and a size are dropped, so DejaVu Sans Bold
// Italic 11 gives DejaVu Sans. A name made of only a size, or a style and a size, or an empty
// name, has no family.
INSTANTIATE_TEST_SUITE_P(FontRule, FontFamily,
                         ::testing::Values(FamilyCase{"DejaVu Sans Bold Italic 11", "DejaVu Sans"},
                                           FamilyCase{"Sans 12", "Sans"},
                                           FamilyCase{"Monospace", "Monospace"},
                                           FamilyCase{"12", std::nullopt}, FamilyCase{"", std::nullopt},
                                           FamilyCase{"Bold 12", std::nullopt}));

} // namespace
} // namespace hvui::pref

namespace hvui::ui::dialog::preferences {
namespace {

namespace fs = std::filesystem;

TEST(FontChoice, SavesTheWholeNameAndAppliesTheFamily) {
    const auto dir = hvtest::temp_dir("hvui_test");
    const auto file = dir.path() / "preference.db";
    pref::PreferenceStore store{file, {"zh", std::nullopt}};
    auto provider = Gtk::CssProvider::create();

    // The whole name is saved next to the existing language. The rule gets only the family, so
    // neither Bold nor 11 appears in the CSS.
    auto outcome = apply_font_choice(store, provider, "DejaVu Sans Bold 11");
    EXPECT_FALSE(outcome.save_error);
    EXPECT_FALSE(outcome.css_error);
    EXPECT_TRUE(outcome.rule_loaded);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "language = \"zh\"\nfont = \"DejaVu Sans Bold 11\"\n");
    const std::string css = provider->to_string();
    EXPECT_NE(css.find("DejaVu Sans"), std::string::npos) << css;
    EXPECT_EQ(css.find("Bold"), std::string::npos) << css;
    EXPECT_EQ(css.find("11"), std::string::npos) << css;
}

TEST(FontChoice, SaveFailureStillAppliesTheFont) {
    const auto dir = hvtest::temp_dir("hvui_test");
    // The store's path is the temporary folder itself, so the save fails with EISDIR, yet the rule
    // is still loaded.
    pref::PreferenceStore store{dir.path(), {}}; // a folder cannot be written as a file
    auto provider = Gtk::CssProvider::create();
    auto outcome = apply_font_choice(store, provider, "Serif 10");
    ASSERT_TRUE(outcome.save_error);
    EXPECT_EQ(*outcome.save_error, hvlib::platform::os_error_text(EISDIR));
    EXPECT_TRUE(outcome.rule_loaded);
    EXPECT_NE(std::string(provider->to_string()).find("Serif"), std::string::npos);
}

TEST(FontChoice, NoFamilyLeavesTheCssAsItWas) {
    const auto dir = hvtest::temp_dir("hvui_test");
    const auto file = dir.path() / "preference.db";
    auto provider = Gtk::CssProvider::create();
    // A rule is loaded first, so the test can see that a choice without a family leaves the CSS
    // unchanged.
    ASSERT_TRUE(pref::load_font_rule(provider, "Serif", pref::FontRuleLayout::StartUp).has_value());
    const std::string before = provider->to_string();

    // A size alone and no name at all both have no family.
    for (const std::optional<std::string>& name :
         {std::optional<std::string>{"14"}, std::optional<std::string>{}}) {
        pref::PreferenceStore store{file, {"en", "Serif 10"}};
        auto outcome = apply_font_choice(store, provider, name);
        EXPECT_FALSE(outcome.save_error);
        EXPECT_FALSE(outcome.rule_loaded);
        EXPECT_EQ(std::string(provider->to_string()), before);
        // The file still records the choice: 14 is saved as the font, and no name clears it, while
        // language en stays.
        EXPECT_EQ(pref::load_preferences_from(file).preferences, (pref::Preferences{"en", name}));
    }
}

} // namespace
} // namespace hvui::ui::dialog::preferences
