/*
 * Builds the preferences window against a CSS provider and a temporary config folder, then drives
 * its font button as a user would. A pick goes through the store the window loaded when it was
 * built. The full name is saved to preference.db, and the provider's rule is replaced with one for
 * the family alone. A failed save is logged once and the font is still applied.
 */
#include "hvlib/src/platform/system.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/pref/preferences_window.hpp"
#include "hvui/tests/config_home.hpp"
#include "pump.hpp"
#include "testsupport/log_capture.hpp"

#include <fstream>
#include <glib-object.h>
#include <gtest/gtest.h>
#include <sstream>

namespace hvui::pref {
namespace {

namespace fs = std::filesystem;
using hvui::test::pump_pending;
using hvui::test::TempConfigHome;

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Saves the current locale and restores it when the test ends, so a test that switches language
// leaves the next test's locale alone.
class LocaleGuard {
  public:
    LocaleGuard() : m_saved(i18n::current_locale()) {}
    ~LocaleGuard() { i18n::set_current_locale(m_saved); }
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;

  private:
    std::string m_saved;
};

// The user picks a font in the font button's dialog.
void pick_font(PreferencesWindow& window, const std::string& font_name) {
    // Setting the name alone does not emit font-set, the signal GTK sends when a user chooses a
    // font, so the test emits it by hand below.
    window.font_button().set_font_name(font_name);
    g_signal_emit_by_name(window.font_button().gobj(), "font-set");
}

TEST(PreferencesWindow, ShowsItsOnePageInTheCurrentLanguage) {
    TempConfigHome home;
    LocaleGuard locale;
    // Each language builds its own window, and its title and the page title follow the locale
    // current at build time.
    for (const auto& [lang, title, page] :
         {std::tuple{"en", "Preferences", "Font"}, std::tuple{"zh", "偏好", "字体"}}) {
        i18n::set_current_locale(lang);
        auto window = build_preferences_window(Gtk::CssProvider::create());
        window->show_all();
        pump_pending();
        EXPECT_EQ(window->get_title(), title);
        int width = 0, height = 0;
        window->get_default_size(width, height);
        EXPECT_EQ(width, 480);
        EXPECT_EQ(height, 300);
        auto* page_widget = window->stack().get_child_by_name("set_font");
        ASSERT_NE(page_widget, nullptr);
        EXPECT_EQ(window->stack().child_property_title(*page_widget).get_value(), page);
        EXPECT_EQ(window->stack().get_children().size(), 1u);
        EXPECT_EQ(window->stack().get_transition_type(), Gtk::STACK_TRANSITION_TYPE_SLIDE_UP_DOWN);
    }
}

TEST(PreferencesWindow, ButtonShowsTheStoredFont) {
    TempConfigHome home;
    fs::create_directories(home.store_dir());
    std::ofstream(home.store_dir() / "preference.db") << "font = \"Serif Italic 13\"\n";
    auto window = build_preferences_window(Gtk::CssProvider::create());
    EXPECT_EQ(window->font_button().get_font_name(), "Serif Italic 13");
}

TEST(PreferencesWindow, PickingAFontSavesItAndRestylesAtOnce) {
    TempConfigHome home;
    fs::create_directories(home.store_dir());
    const auto file = home.store_dir() / "preference.db";
    // The file has an extra key, which the first save drops.
    std::ofstream(file) << "language = \"zh\"\nextra = true\n";

    auto provider = Gtk::CssProvider::create();
    auto window = build_preferences_window(provider);
    window->show_all();
    pump_pending();

    pick_font(*window, "DejaVu Sans Mono Bold 14");
    EXPECT_EQ(read_text(file), "language = \"zh\"\nfont = \"DejaVu Sans Mono Bold 14\"\n");
    std::string css = provider->to_string();
    EXPECT_NE(css.find("font-family: \"DejaVu Sans Mono\";"), std::string::npos) << css;

    // A second pick replaces both the file line and the rule.
    pick_font(*window, "Serif 9");
    EXPECT_EQ(read_text(file), "language = \"zh\"\nfont = \"Serif 9\"\n");
    css = provider->to_string();
    EXPECT_NE(css.find("font-family: \"Serif\";"), std::string::npos) << css;
    // The old family is gone: the rule was replaced, not added to.
    EXPECT_EQ(css.find("DejaVu"), std::string::npos) << css;
    EXPECT_EQ(window->store().preferences.font, "Serif 9");
}

TEST(PreferencesWindow, KeepsTheStoreItLoadedWhileOpen) {
    TempConfigHome home;
    const auto file = home.store_dir() / "preference.db";
    auto window = build_preferences_window(Gtk::CssProvider::create());
    // Another user of the file changes the language after the window was built.
    std::ofstream(file) << "language = \"zh\"\n";
    pick_font(*window, "Sans 10");
    // The window saves from the store it loaded while the file was missing, so the language
    // written in the meantime is overwritten.
    EXPECT_EQ(read_text(file), "font = \"Sans 10\"\n");
}

TEST(PreferencesWindow, UnwritableFileLogsOneErrorAndStillRestyles) {
    TempConfigHome home;
    fs::create_directories(home.store_dir() / "preference.db"); // cannot be written as a file
    auto provider = Gtk::CssProvider::create();
    auto window = build_preferences_window(provider);
    hvtest::LogCapture log;

    pick_font(*window, "Serif 12");

    // Exactly one record is expected: error level, under the dialog's logger name, holding the
    // system text for EISDIR.
    EXPECT_EQ(log.records(),
              (std::vector<hvtest::LogRecord>{{"hvui::ui::dialog::preferences", spdlog::level::err,
                                               hvlib::platform::os_error_text(EISDIR)}}));
    const std::string css = provider->to_string();
    EXPECT_NE(css.find("font-family: \"Serif\";"), std::string::npos) << css;
}

} // namespace
} // namespace hvui::pref
