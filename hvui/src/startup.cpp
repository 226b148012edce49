#include "hvui/src/startup.hpp"

#include "hvlib/src/log.hpp"
#include "hvui/src/app/app.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/pref/font_rule.hpp"
#include "hvui/src/pref/preferences.hpp"

#include <cstdio>
#include <gdkmm/screen.h>
#include <gtkmm/stylecontext.h>
#include <string>
#include <vector>

namespace hvui {

namespace {

// Where the login window goes: until it exists, the main window opens at once
// for an empty login, in the language of the preferences.
void open_first_window(const Glib::RefPtr<Gtk::Application>& application,
                       const Glib::RefPtr<Gtk::CssProvider>& provider) {
    const auto preferences = pref::load_preferences();
    if (const auto language = pref::get_preference(preferences, pref::PreferenceKey::Language))
        i18n::set_current_locale(*language);
    if (auto started = app::start_app(application, LoginInfo{}, provider, app::default_shell_parts());
        !started) {
        std::fprintf(stderr, "%s\n", started.error().detail.c_str());
        application->quit();
    }
}

} // namespace

Glib::RefPtr<Gtk::CssProvider> install_font_provider() {
    auto screen = Gdk::Screen::get_default();
    if (!screen) return {};
    auto provider = Gtk::CssProvider::create();
    Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    const auto preferences = pref::load_preferences();
    if (const auto font = pref::get_preference(preferences, pref::PreferenceKey::Font)) {
        if (const auto family = pref::font_family_of(*font)) {
            if (auto loaded = pref::load_font_rule(provider, *family, pref::FontRuleLayout::StartUp); !loaded)
                hvlib::log::error("hvui", loaded.error().detail);
        }
    }
    return provider;
}

void on_activate(const Glib::RefPtr<Gtk::Application>& application) {
    auto provider = install_font_provider();
    if (!provider) {
        std::fprintf(stderr, "no default screen: the program cannot show its windows\n");
        application->quit();
        return;
    }
    open_first_window(application, provider);
}

void run(int argc, char** argv) {
    auto application = Gtk::Application::create(k_application_id);
    application->set_flags(Gio::APPLICATION_NON_UNIQUE);
    application->signal_activate().connect([application] { on_activate(application); });
    (void)application->run(argc, argv);
}

} // namespace hvui
