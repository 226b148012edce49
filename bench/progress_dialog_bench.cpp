// A long operation as the user watches it: a sync of 10,000 files from the
// test server, run through the progress window, its relay and its receiver on
// a real display (Xvfb). Reports the longest time the GTK main loop went
// without running (goal: under 50 ms) and how often the bar was redrawn
// (goal: about 60 times a second at most, however fast the reports come).
//
// Counters: `longest_stall_ms`, with `longest_stall_busy_ms` the part of it the
// main thread spent working (the rest it waited for a processor) and
// `idle_stall_ms` the longest stall over two idle seconds before, which is
// what a loaded machine alone takes; `bar_redraws`, `redraws_per_s`, `reports`,
// `files`. Environment: HV_BENCH_FILES sets the number of files (default 10000).
#include "bench/window_bench.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/dialog/progress_dialog.hpp"
#include "testsupport/temp_dir.hpp"
#include "testsupport/test_server.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtkmm/main.h>
#include <stdexcept>
#include <string>

namespace {

namespace progress = hvui::ui::dialog::progress;
using Clock = std::chrono::steady_clock;
using hvbench::StallMeter;

int file_count() {
    const char* value = std::getenv("HV_BENCH_FILES");
    return value != nullptr && *value != '\0' ? std::stoi(value) : 10000;
}

template <class T> T must(hvlib::Result<T> result) {
    if (!result) throw std::runtime_error(result.error().detail);
    return std::move(*result);
}

void BM_SyncThroughTheProgressWindow(benchmark::State& state) {
    const int files = file_count();
    for (auto _ : state) {
        state.PauseTiming();
        auto server = must(hvtest::TestServer::start());
        auto root = must(hvtest::TempDir::create("hv_bench_ws"));
        server->add_user("bench", "bench");
        const std::string uid = server->login("bench");
        server->add_workspace("bench_ws", "bench", root.path().string());
        for (int i = 0; i < files; ++i)
            server->submit_file("//depot/" + std::to_string(i / 100) + "/" + std::to_string(i) + ".txt",
                                "file " + std::to_string(i) + "\n");
        auto [app_sender, app_receiver] = hvui::channel::make_channel<hvui::app::AppMsg>();
        bool refreshed = false;
        std::move(app_receiver).attach([&refreshed](hvui::app::AppMsg) { refreshed = true; });

        auto dialog = progress::build_progress_dialog({server->address(), "bench", "bench_ws", uid},
                                                      "Sync Files", app_sender);
        dialog.window->show_all();
        int redraws = 0;
        dialog.progress_bar->signal_draw().connect([&redraws](const Cairo::RefPtr<Cairo::Context>&) {
            ++redraws;
            return false;
        });
        int reports = 0;
        dialog.sync_step->property_label().signal_changed().connect([&reports] { ++reports; });
        hvbench::drain_loop();
        const double idle_stall_ms = hvbench::idle_stall_ms();
        redraws = 0;
        reports = 0;
        state.ResumeTiming();

        const auto start = Clock::now();
        StallMeter stalls;
        progress::run_sync(dialog, {.change_list = {},
                                    .path_list = {"//depot/"},
                                    .force = false,
                                    .rgx = "",
                                    .extra_window = nullptr});
        while (!refreshed)
            g_main_context_iteration(nullptr, TRUE);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

        state.PauseTiming();
        if (!std::filesystem::exists(root.path() / "depot" / "0" / "0.txt"))
            state.SkipWithError("the sync did not fetch the files");
        hvbench::report_stalls(state, stalls.longest_ms(), stalls.longest_busy_ms());
        state.counters["idle_stall_ms"] = idle_stall_ms;
        state.counters["bar_redraws"] = redraws;
        state.counters["redraws_per_s"] = redraws / seconds;
        state.counters["reports"] = reports;
        state.counters["files"] = files;
        hvui::request::wait_for_workers(std::chrono::seconds(10));
        server->stop();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SyncThroughTheProgressWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return hvbench::run_window_benchmarks(argc, argv);
}
