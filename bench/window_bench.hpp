#pragma once

#include "bench/stall_meter.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <glib.h>
#include <gtkmm/main.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

// What the benchmarks of the windows share: a window to show a view in, the
// loop's own stalls when nothing happens, the stall counters and the main.
namespace hvbench {

// Runs what is ready in the main loop, without waiting.
inline void drain_loop() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Shows `content` alone in `window`, at the size every window benchmark uses,
// and lets it draw.
inline void show_in_window(Gtk::Window& window, Gtk::Widget& content) {
    window.set_default_size(1200, 800);
    window.add(content);
    window.show_all();
    drain_loop();
}

// The longest stall of an idle loop over `span`: what the machine itself takes
// from the loop, for comparison with the stalls measured.
inline double idle_stall_ms(std::chrono::milliseconds span = std::chrono::seconds(2)) {
    const StallMeter idle;
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until)
        g_main_context_iteration(nullptr, TRUE);
    return idle.longest_ms();
}

// The stall counters every window benchmark reports.
inline void report_stalls(benchmark::State& state, double longest_ms, double longest_busy_ms) {
    state.counters["longest_stall_ms"] = longest_ms;
    state.counters["longest_stall_busy_ms"] = longest_busy_ms;
}

// The main of a window benchmark: the toolkit first, then the benchmarks.
inline int run_window_benchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Gtk::Main kit(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace hvbench
