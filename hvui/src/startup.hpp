#pragma once

#include <chrono>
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

// What the program does once its last window is gone: stops the transfers
// still running, so that each cleans up after itself (no temporary file left
// beside its target), and waits up to `limit` for the workers to end; true
// when none is left. A request waiting on a silent server delays the exit by
// the limit at most.
bool finish_workers(std::chrono::milliseconds limit);

// The CSS provider on the default screen at the application's priority (600),
// loaded with the font preference's family when one is set. Nothing when there
// is no default screen.
[[nodiscard]] Glib::RefPtr<Gtk::CssProvider> install_font_provider();

} // namespace hvui
