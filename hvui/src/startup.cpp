/*
 * Starts the GTK application and lets each launch run its own instance. On activation it puts a
 * CSS provider on the default screen, loads the font preference into it when one is set, and opens
 * the login window. When the application's run returns, the transfers still running are told to
 * stop, and the workers get up to two seconds to end.
 */
#include "hvui/src/startup.hpp"

#include "hvlib/src/log.hpp"
#include "hvui/src/app/app.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ops/progress_stops.hpp"
#include "hvui/src/pref/font_rule.hpp"
#include "hvui/src/pref/preferences.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/login/login_window.hpp"

#include <cstdio>
#include <gdkmm/screen.h>
#include <gtkmm/stylecontext.h>
#include <string>
#include <vector>

namespace hvui {

namespace {

// The login window, in the language of the preferences; the main window
// follows a login.
void open_first_window(const Glib::RefPtr<Gtk::Application>& application,
                       const Glib::RefPtr<Gtk::CssProvider>& provider) {
    auto window = ui::login::build_login_window(application, provider);
    ui::login::connect_login_window(window);
    ui::login::show_login_window(window);
}

} // namespace

Glib::RefPtr<Gtk::CssProvider> install_font_provider() {
    auto screen = Gdk::Screen::get_default();
    // Without a default screen no provider can be added, and the empty pointer tells on_activate
    // to quit.
    if (!screen) return {};
    auto provider = Gtk::CssProvider::create();
    // The provider is installed before the preference is read, so a window gets a provider whether
    // or not a font is set or loads.
    Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    const auto preferences = pref::load_preferences();
    if (const auto font = pref::get_preference(preferences, pref::PreferenceKey::Font)) {
        if (const auto family = pref::font_family_of(*font)) {
            // A font rule that fails to load is only logged, and the program starts with the
            // default font.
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

bool finish_workers(std::chrono::milliseconds limit) {
    (void)ops::stop_running_transfers();
    return request::wait_for_workers(limit);
}

void run(int argc, char** argv) {
    auto application = Gtk::Application::create(k_application_id);
    // With NON_UNIQUE, a second launch runs on its own rather than activating an instance that is
    // already running.
    application->set_flags(Gio::APPLICATION_NON_UNIQUE);
    application->signal_activate().connect([application] { on_activate(application); });
    (void)application->run(argc, argv);
    (void)finish_workers(std::chrono::seconds(2));
}

} // namespace hvui
