#pragma once

#include <gtkmm/application.h>
#include <gtkmm/cssprovider.h>

// The program's start: the GTK application and its activation.
namespace hvui {

inline constexpr const char* k_application_id = "org.halvern.Client";

// Runs the program with the process arguments; returns when its last window
// is gone.
void run(int argc, char** argv);

// The application's "activate" handler: styles every widget with the chosen
// font and opens the first window.
void on_activate(const Glib::RefPtr<Gtk::Application>& application);

// The CSS provider on the default screen at the application's priority (600),
// loaded with the font preference's family when one is set. Nothing when there
// is no default screen.
[[nodiscard]] Glib::RefPtr<Gtk::CssProvider> install_font_provider();

} // namespace hvui
