// The tool tabs filled as the user sees them: the submitted-changes tab with
// 10,000 changes and the history tab with 10,000 versions of one file, from
// the test server, on a real display (Xvfb). Reports the longest time the GTK
// main loop went without running while the answer was taken in (goal: under
// 50 ms), and the time until every row was shown.
//
// Counters: `longest_stall_ms` (with `longest_stall_busy_ms`, the part the main
// thread spent working), `filled_ms` (refresh until every row is in), `rows`. Environment: HV_BENCH_ROWS sets the
// number of changes and versions (default 10000).
#include "bench/window_bench.hpp"
#include "hvui/src/desktop.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/tabs/history/history_tab.hpp"
#include "hvui/src/ui/tabs/submit/submit_tab.hpp"
#include "testsupport/test_server.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

int row_count() {
    const char* value = std::getenv("HV_BENCH_ROWS");
    return value != nullptr && *value != '\0' ? std::stoi(value) : 10000;
}

// A server with one user whose file has `rows` versions, each its own change.
struct Fixture {
    std::unique_ptr<hvtest::TestServer> server;
    hvui::LoginInfo login;

    Fixture() {
        auto started = hvtest::TestServer::start();
        if (!started) throw std::runtime_error(started.error().detail);
        server = std::move(*started);
        server->add_user("bench", "bench");
        server->add_workspace("bench_ws", "bench", "/tmp/hv_bench_ws");
        for (int i = 0; i < row_count(); ++i)
            server->submit_file("//depot/a.txt", std::to_string(i));
        login = {server->address(), "bench", "bench_ws", server->login("bench")};
    }
};

Fixture& fixture() {
    static Fixture shared;
    return shared;
}

// Shows the page, starts its refresh and runs the loop until `filled`.
void measure(benchmark::State& state, hvui::ui::tabs::TabPage& tab,
             const std::function<std::size_t()>& rows) {
    Gtk::Window window;
    hvbench::show_in_window(window, tab.root());
    double longest = 0;
    double longest_busy = 0;
    double filled_ms = 0;
    for (auto _ : state) {
        hvbench::StallMeter meter;
        const auto start = Clock::now();
        if (!tab.refresh()) throw std::runtime_error("the refresh did not start");
        const auto deadline = Clock::now() + std::chrono::minutes(2);
        while (rows() < static_cast<std::size_t>(row_count()) && Clock::now() < deadline)
            g_main_context_iteration(nullptr, TRUE);
        filled_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // The rows are in; the view measures and draws them in turns of its own.
        const auto until = Clock::now() + std::chrono::milliseconds(300);
        while (Clock::now() < until)
            g_main_context_iteration(nullptr, TRUE);
        longest = meter.longest_ms();
        longest_busy = meter.longest_busy_ms();
    }
    hvbench::report_stalls(state, longest, longest_busy);
    state.counters["filled_ms"] = filled_ms;
    state.counters["rows"] = static_cast<double>(rows());
    window.remove();
    hvui::request::wait_for_workers(std::chrono::seconds(30));
}

void BM_SubmittedChangesTab(benchmark::State& state) {
    auto& shared = fixture();
    auto [sender, receiver] = hvui::channel::make_channel<hvui::app::AppMsg>();
    std::move(receiver).attach([](hvui::app::AppMsg) {});
    hvui::ui::tabs::submit::SubmitTab tab(shared.login, sender, hvui::desktop::system_desktop());
    tab.filter_kind().set_active_id("User");
    tab.max_display().set_text(std::to_string(row_count()));
    measure(state, tab, [&tab] { return tab.store()->children().size(); });
}

void BM_HistoryTab(benchmark::State& state) {
    auto& shared = fixture();
    auto [sender, receiver] = hvui::channel::make_channel<hvui::app::AppMsg>();
    std::move(receiver).attach([](hvui::app::AppMsg) {});
    hvui::ui::tabs::history::HistoryTab tab(shared.login, sender);
    tab.set_history_path("//depot/a.txt");
    tab.max_display().set_text(std::to_string(row_count()));
    measure(state, tab, [&tab] { return tab.list_view().get_model()->children().size(); });
}

} // namespace

BENCHMARK(BM_SubmittedChangesTab)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HistoryTab)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return hvbench::run_window_benchmarks(argc, argv);
}
