#pragma once

#include "hvui/src/pref/preferences.hpp"

#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/fontbutton.h>
#include <gtkmm/paned.h>
#include <gtkmm/stack.h>
#include <gtkmm/stacksidebar.h>
#include <gtkmm/window.h>
#include <memory>
#include <optional>
#include <string>

namespace hvui::pref {

// The preferences window: a sidebar and one page, "set_font", with a font
// button. Each font pick is saved and applied at once; there is no apply or
// cancel. Several may be open, each with the store it loaded when built.
class PreferencesWindow : public Gtk::Window {
  public:
    PreferencesWindow(Glib::RefPtr<Gtk::CssProvider> provider, PreferenceStore store);

    Gtk::FontButton& font_button() { return m_font_button; }
    Gtk::Stack& stack() { return m_stack; }
    const PreferenceStore& store() const { return *m_store; }

  private:
    void on_font_button_font_set();

    Glib::RefPtr<Gtk::CssProvider> m_provider;
    std::shared_ptr<PreferenceStore> m_store;
    Gtk::Paned m_paned{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::StackSidebar m_sidebar;
    Gtk::Stack m_stack;
    Gtk::Box m_font_page{Gtk::ORIENTATION_VERTICAL, 0};
    Gtk::FontButton m_font_button;
};

// Builds the window over a freshly loaded store; not shown yet.
[[nodiscard]] std::unique_ptr<PreferencesWindow>
build_preferences_window(const Glib::RefPtr<Gtk::CssProvider>& provider);

} // namespace hvui::pref

namespace hvui::ui::dialog::preferences {

// What a font pick did: the save error and the CSS error, when any.
struct FontSetOutcome {
    std::optional<std::string> save_error;
    std::optional<std::string> css_error;
    bool rule_loaded = false;
};

// Stores the font name (or unsets it), saves, and loads the rule for the
// family into the provider. A save error does not stop the font from being
// applied; no family leaves the CSS as it was.
[[nodiscard]] FontSetOutcome apply_font_choice(pref::PreferenceStore& store,
                                               const Glib::RefPtr<Gtk::CssProvider>& provider,
                                               const std::optional<std::string>& font_name);

// "font-set" handler of the font button: apply_font_choice with the button's
// font, then each error logged under hvui::ui::dialog::preferences.
void on_font_set(Gtk::FontButton& button, pref::PreferenceStore& store,
                 const Glib::RefPtr<Gtk::CssProvider>& provider);

} // namespace hvui::ui::dialog::preferences
