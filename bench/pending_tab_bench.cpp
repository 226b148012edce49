// The pending tab as the user watches it fill: 1,000 pendings with 100 files
// each on the test server, listed, then all expanded so that every file and
// shelf is loaded, on a real display (Xvfb). Reports the longest time the GTK
// main loop went without running (goal: under 50 ms) and the time until the
// tab shows every row (goal: 5 s at most).
//
// Counters: `longest_stall_ms` (with `longest_stall_busy_ms`, the part the main
// thread spent working), `idle_stall_ms` (the longest stall over two idle
// seconds before, what the machine alone takes), `list_ms` (refresh until the
// pendings are listed), `filled_ms` (expand all until every file row is in),
// `answered_ms` (expand all until the requests have all answered), `rows`.
// Beside it, BM_StatusRequest times one status request alone against the same
// server (`median_ms`, `slowest_ms`), with a reply of one message and, for
// warning:1, of two. Environment: HV_BENCH_PENDINGS and HV_BENCH_FILES set
// the counts (defaults 1000 and 100).
#include "bench/window_bench.hpp"
#include "hvclib/src/status.hpp"
#include "hvlib/src/path.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/tabs/pending/pending_tab.hpp"
#include "testsupport/temp_dir.hpp"
#include "testsupport/test_server.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using hvbench::StallMeter;
namespace pending = hvui::ui::tabs::pending;

int env_count(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::stoi(value) : fallback;
}

template <class T> T must(hvlib::Result<T> result) {
    if (!result) throw std::runtime_error(result.error().detail);
    return std::move(*result);
}

std::string arc_of(int pending, int file) {
    return "//depot/" + std::to_string(pending) + "/" + std::to_string(file) + ".txt";
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the main loop until `done` holds.
template <class F> void run_until(F done) {
    while (!done())
        g_main_context_iteration(nullptr, TRUE);
}

// The test server with `pendings` pendings of `files` files each, opened by
// the user "bench" in the workspace "bench_ws".
struct Seeded {
    std::unique_ptr<hvtest::TestServer> server;
    hvtest::TempDir root;
    std::string uid;
};

Seeded seed(int pendings, int files) {
    auto server = must(hvtest::TestServer::start());
    auto root = must(hvtest::TempDir::create("hv_bench_pending"));
    server->add_user("bench", "bench");
    std::string uid = server->login("bench");
    server->add_workspace("bench_ws", "bench", root.path().string());
    const std::string host = hvlib::path::get_host_name().value_or("");
    server->change_repository([&](hvtest::Repository& repo) {
        for (int p = 0; p < pendings; ++p) {
            const auto number = repo.new_change(hvtest::ChangeStatus::Pending, "bench", host, "bench_ws",
                                                "pending " + std::to_string(p));
            for (int f = 0; f < files; ++f)
                repo.changes[number].opened[arc_of(p, f)] = "add";
        }
        return 0;
    });
    return {std::move(server), std::move(root), std::move(uid)};
}

// One status request through the client library as the tab's worker makes it,
// for the files of one pending, against the same server: its time alone,
// without the window (median and slowest of HV_BENCH_STATUS_REQUESTS, default
// 200, spread over the pendings). With warning:1 each request also names a
// path outside the workspace, so that a warning comes before the answer: a
// second small write by the server, which Nagle's algorithm against delayed
// acknowledgements would hold back by tens of milliseconds.
void BM_StatusRequest(benchmark::State& state) {
    const int pendings = env_count("HV_BENCH_PENDINGS", 1000);
    const int files = env_count("HV_BENCH_FILES", 100);
    const int requests = env_count("HV_BENCH_STATUS_REQUESTS", 200);
    for (auto _ : state) {
        state.PauseTiming();
        Seeded seeded = seed(pendings, files);
        state.ResumeTiming();
        std::vector<double> times;
        for (int r = 0; r < requests; ++r) {
            const int p = static_cast<int>(static_cast<long>(r) * pendings / requests);
            std::vector<std::string> paths;
            for (int f = 0; f < files; ++f)
                paths.push_back(arc_of(p, f));
            // A path outside the workspace adds a warning before the answer:
            // a reply of two messages.
            if (state.range(0) == 1) paths.push_back("/elsewhere/" + std::to_string(p));
            const auto start = Clock::now();
            auto items = hvclib::status::get_status(seeded.server->address(), "bench", seeded.uid, "bench_ws",
                                                    std::move(paths), "");
            times.push_back(ms_since(start));
            if (!items || items->size() != static_cast<std::size_t>(files)) {
                state.SkipWithError(items ? "a status reply missed files" : items.error().detail.c_str());
                break;
            }
        }
        state.PauseTiming();
        std::sort(times.begin(), times.end());
        if (!times.empty()) {
            state.counters["median_ms"] = times[times.size() / 2];
            state.counters["slowest_ms"] = times.back();
        }
        seeded.server->stop();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StatusRequest)
    ->ArgName("warning")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The rows under the pendings, counted in the store itself.
std::size_t child_rows(pending::PendingTab& tab) {
    auto* model = GTK_TREE_MODEL(tab.tree_store()->gobj());
    std::size_t rows = 0;
    GtkTreeIter top;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &top); more;
         more = gtk_tree_model_iter_next(model, &top))
        rows += static_cast<std::size_t>(gtk_tree_model_iter_n_children(model, &top));
    return rows;
}

void BM_FillThePendingTab(benchmark::State& state) {
    const int pendings = env_count("HV_BENCH_PENDINGS", 1000);
    const int files = env_count("HV_BENCH_FILES", 100);
    hvui::i18n::set_current_locale("en");
    for (auto _ : state) {
        state.PauseTiming();
        Seeded seeded = seed(pendings, files);
        auto& server = seeded.server;
        const std::string& uid = seeded.uid;
        auto [app_sender, app_receiver] = hvui::channel::make_channel<hvui::app::AppMsg>();
        std::move(app_receiver).attach([](hvui::app::AppMsg) {});
        pending::PendingTab tab({server->address(), "bench", "bench_ws", uid}, app_sender, nullptr);
        // The max display number cuts both the pendings listed and the files
        // shown under each: it must let every one of both through.
        tab.max_display_entry().set_text(std::to_string(std::max(pendings, files)));
        Gtk::Window window;
        hvbench::show_in_window(window, tab.root());
        const double idle_stall_ms = hvbench::idle_stall_ms();
        state.ResumeTiming();

        StallMeter stalls;
        const auto start = Clock::now();
        if (!tab.refresh()) state.SkipWithError("the refresh refused its numbers");
        run_until([&] {
            return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(tab.tree_store()->gobj()), nullptr) ==
                   pendings;
        });
        const double list_ms = ms_since(start);
        const auto expand_start = Clock::now();
        tab.tree_view().expand_all();
        const std::size_t want = static_cast<std::size_t>(pendings) * static_cast<std::size_t>(files);
        // Every pending then holds its files, its count row and its bookshelf.
        const std::size_t filled = want + 2 * static_cast<std::size_t>(pendings);
        // Counted only while nothing is asked and nothing goes in.
        // The requests' part: from expand all until the workers that load the
        // files have all answered.
        bool asked = false;
        double answered_ms = 0;
        run_until([&] {
            const bool working = hvui::request::running_workers() != 0;
            if (working) asked = true;
            if (asked && !working && answered_ms == 0) answered_ms = ms_since(expand_start);
            return !working && !tab.filling() && child_rows(tab) == filled;
        });
        const std::size_t shown = child_rows(tab);
        const double filled_ms = ms_since(expand_start);

        state.PauseTiming();
        hvbench::report_stalls(state, stalls.longest_ms(), stalls.longest_busy_ms());
        state.counters["idle_stall_ms"] = idle_stall_ms;
        state.counters["list_ms"] = list_ms;
        state.counters["filled_ms"] = filled_ms;
        state.counters["answered_ms"] = answered_ms;
        state.counters["rows"] = static_cast<double>(shown);
        window.remove();
        hvui::request::wait_for_workers(std::chrono::seconds(30));
        server->stop();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FillThePendingTab)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return hvbench::run_window_benchmarks(argc, argv);
}
