/*
 * Builds the preferences window and handles its font pick. The window gets its own loaded store;
 * each time the font button reports a choice, on_font_set reads the name, and apply_font_choice
 * stores and saves it. When the name has a family, apply_font_choice also loads the matching CSS
 * rule into the provider the window was given. Errors are only logged.
 */
#include "hvui/src/pref/preferences_window.hpp"

#include "hvlib/src/log.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/pref/font_rule.hpp"

namespace hvui::pref {

PreferencesWindow::PreferencesWindow(Glib::RefPtr<Gtk::CssProvider> provider, PreferenceStore store)
    : m_provider(std::move(provider)), m_store(std::make_shared<PreferenceStore>(std::move(store))) {
    set_title(i18n::tr("preferences"));
    set_default_size(480, 300);

    m_stack.set_transition_type(Gtk::STACK_TRANSITION_TYPE_SLIDE_UP_DOWN);
    m_sidebar.set_stack(m_stack);
    m_paned.pack1(m_sidebar, false, false);
    m_paned.pack2(m_stack, true, true);

    // Without a stored font, the button keeps its own default font name.
    if (auto font = get_preference(*m_store, PreferenceKey::Font)) m_font_button.set_font_name(*font);
    m_font_page.pack_start(m_font_button, Gtk::PACK_SHRINK);
    m_stack.add(m_font_page, "set_font", i18n::tr("font"));

    add(m_paned);
    m_font_button.signal_font_set().connect(
        sigc::mem_fun(*this, &PreferencesWindow::on_font_button_font_set));
}

void PreferencesWindow::on_font_button_font_set() {
    ui::dialog::preferences::on_font_set(m_font_button, *m_store, m_provider);
}

std::unique_ptr<PreferencesWindow> build_preferences_window(const Glib::RefPtr<Gtk::CssProvider>& provider) {
    // The store is loaded anew on each build, so a new window sees what earlier windows saved
    // before it was built.
    return std::make_unique<PreferencesWindow>(provider, load_preferences());
}

} // namespace hvui::pref

namespace hvui::ui::dialog::preferences {

namespace {

constexpr std::string_view k_target = "hvui::ui::dialog::preferences";

} // namespace

FontSetOutcome apply_font_choice(pref::PreferenceStore& store, const Glib::RefPtr<Gtk::CssProvider>& provider,
                                 const std::optional<std::string>& font_name) {
    FontSetOutcome outcome;
    pref::set_preference(store, pref::PreferenceKey::Font, font_name);
    if (auto saved = pref::save_preferences(store); !saved) outcome.save_error = saved.error().detail;

    // Unsetting the font only saves: the provider keeps whatever rule it last loaded, so the
    // widgets keep the old font for now.
    if (!font_name) return outcome;
    auto family = pref::font_family_of(*font_name);
    if (!family) return outcome;
    if (auto loaded = pref::load_font_rule(provider, *family, pref::FontRuleLayout::PreferencesWindow);
        !loaded) {
        outcome.css_error = loaded.error().detail;
    } else {
        outcome.rule_loaded = true;
    }
    return outcome;
}

void on_font_set(Gtk::FontButton& button, pref::PreferenceStore& store,
                 const Glib::RefPtr<Gtk::CssProvider>& provider) {
    std::optional<std::string> font_name;
    // An empty name from the button counts as no choice and unsets the stored font.
    if (auto name = button.get_font_name(); !name.empty()) font_name = name.raw();
    auto outcome = apply_font_choice(store, provider, font_name);
    // The two errors are logged separately, the save error first.
    if (outcome.save_error) hvlib::log::error(k_target, *outcome.save_error);
    if (outcome.css_error) hvlib::log::error(k_target, *outcome.css_error);
}

} // namespace hvui::ui::dialog::preferences
