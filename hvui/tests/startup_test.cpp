/*
 * Checks which font the program styles widgets with at start-up, for each of several preference
 * files. Each case gives the test its own configuration home, writes the preference file if the
 * case has one, and installs the font provider. The test then reads the family a freshly shown
 * label is drawn with, and reads the provider's CSS text. A case that names a family expects that
 * family and CSS carrying only font-family; any other case expects the toolkit's default family
 * and no font-family rule.
 */
#include "hvui/src/startup.hpp"
#include "hvui/tests/config_home.hpp"
#include "hvui/tests/pump.hpp"

#include <filesystem>
#include <fstream>
#include <gdkmm/screen.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// A per-user configuration folder of the test's own, with a preference file.
class PreferenceFolder {
  public:
    // m_home is built before this body runs, so store_dir() already names the test's own folder.
    // The file is written only when text is given, which leaves NoPreferenceFile with no file at
    // all.
    explicit PreferenceFolder(const std::optional<std::string>& preference_text) {
        fs::create_directories(m_home.store_dir());
        if (preference_text) std::ofstream(m_home.store_dir() / "preference.db") << *preference_text;
    }

  private:
    hvui::test::TempConfigHome m_home;
};

// The font family a widget is drawn with once the provider is in place.
std::string family_of_a_label() {
    // The label is put in a shown window and the loop is pumped, so its style context has been
    // computed when the font is read.
    Gtk::Window window;
    Gtk::Label label("text");
    window.add(label);
    window.show_all();
    hvui::test::pump_pending();
    const auto font = label.get_style_context()->get_font();
    return font.get_family();
}

struct ProviderCase {
    const char* name;
    std::optional<std::string> preference;
    // The family the label is expected to be drawn with.
    std::optional<std::string> family; // nothing: the toolkit's default stays
};

class FontAtStartUp : public ::testing::TestWithParam<ProviderCase> {};

TEST_P(FontAtStartUp, StylesEveryWidgetWithTheFamilyAlone) {
    // The default is read before any preference folder or provider exists, so it is the toolkit's
    // own default.
    const std::string default_family = family_of_a_label();
    PreferenceFolder folder(GetParam().preference);
    auto provider = hvui::install_font_provider();
    ASSERT_TRUE(provider);
    const std::string css = provider->to_string();
    const std::string family = family_of_a_label();
    // The provider is removed from the screen so that the next case starts from the default again.
    Gtk::StyleContext::remove_provider_for_screen(Gdk::Screen::get_default(), provider);

    if (GetParam().family) {
        EXPECT_EQ(family, *GetParam().family);
        EXPECT_NE(css.find("font-family"), std::string::npos) << css;
        // Size and weight in the preference are dropped; only the family goes into the CSS.
        EXPECT_EQ(css.find("font-size"), std::string::npos) << css;
        EXPECT_EQ(css.find("font-weight"), std::string::npos) << css;
    } else {
        EXPECT_EQ(family, default_family);
        EXPECT_EQ(css.find("font-family"), std::string::npos) << css;
    }
}

// QuoteInTheFamily keeps the apostrophe and drops the comma and the size after it; NotToml falls
// back to the default the same way a missing font key does.
INSTANTIATE_TEST_SUITE_P(
    Preferences, FontAtStartUp,
    ::testing::Values(ProviderCase{"FamilyWeightAndSize", "font = \"DejaVu Serif Bold 14\"\n",
                                   "DejaVu Serif"},
                      ProviderCase{"FamilyOnly", "font = \"DejaVu Sans Mono\"\n", "DejaVu Sans Mono"},
                      ProviderCase{"QuoteInTheFamily", "font = \"Bob's Font, 12\"\n", "Bob's Font"},
                      ProviderCase{"NoFontSet", "language = \"zh\"\n", std::nullopt},
                      ProviderCase{"NoPreferenceFile", std::nullopt, std::nullopt},
                      ProviderCase{"NotToml", "font = = =", std::nullopt}),
    [](const ::testing::TestParamInfo<ProviderCase>& p) { return std::string(p.param.name); });

} // namespace
