#pragma once

#include <chrono>
#include <functional>

#include <gtkmm/main.h>

// Runs the main loop until the condition holds or the deadline passes; the
// deadline only guards against a hung test, it is not a measurement.
inline bool pump_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Gtk::Main::iteration(false);
    }
    return true;
}

// Runs whatever the main loop has pending.
inline void pump_pending() {
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
}
