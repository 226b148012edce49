// The tool tabs filled as the user sees them: the submitted-changes tab with
// 10,000 changes and the history tab with 10,000 versions of one file, from
// the test server, on a real display (Xvfb). Reports the longest time the GTK
// main loop went without running while the answer was taken in (goal: under
// 50 ms), and the time until every row was shown.
//
// Counters: `longest_stall_ms`, `rows`. Environment: HV_BENCH_ROWS sets the
// number of changes and versions (default 10000).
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

// The longest gap between two turns of the main loop, seen by a timer that
// asks to run every millisecond.
class StallMeter {
  public:
    StallMeter() : m_last(Clock::now()) {
        m_source = g_timeout_add_full(G_PRIORITY_HIGH, 1, &StallMeter::tick, this, nullptr);
    }
    ~StallMeter() { g_source_remove(m_source); }
    StallMeter(const StallMeter&) = delete;
    StallMeter& operator=(const StallMeter&) = delete;

    [[nodiscard]] double longest_ms() const {
        return std::chrono::duration<double, std::milli>(m_longest).count();
    }

  private:
    static gboolean tick(gpointer data) {
        auto* self = static_cast<StallMeter*>(data);
        const auto now = Clock::now();
        self->m_longest = std::max(self->m_longest, now - self->m_last);
        self->m_last = now;
        return G_SOURCE_CONTINUE;
    }

    guint m_source = 0;
    Clock::time_point m_last;
    Clock::duration m_longest{};
};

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
    window.set_default_size(1200, 800);
    window.add(tab.root());
    window.show_all();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    double longest = 0;
    for (auto _ : state) {
        StallMeter meter;
        if (!tab.refresh()) throw std::runtime_error("the refresh did not start");
        const auto deadline = Clock::now() + std::chrono::minutes(2);
        while (rows() < static_cast<std::size_t>(row_count()) && Clock::now() < deadline)
            g_main_context_iteration(nullptr, TRUE);
        // The answer is in; a few more turns let the view catch up.
        for (int i = 0; i < 50; ++i)
            g_main_context_iteration(nullptr, FALSE);
        longest = meter.longest_ms();
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["rows"] = static_cast<double>(rows());
    window.remove();
    hvui::request::wait_for_workers(std::chrono::seconds(30));
}

void BM_SubmittedChangesTab(benchmark::State& state) {
    auto& shared = fixture();
    auto [sender, receiver] = hvui::channel::make_channel<hvui::app::AppMsg>();
    std::move(receiver).attach([](hvui::app::AppMsg) {});
    hvui::ui::tabs::submit::SubmitTab tab(shared.login, sender);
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Gtk::Main kit(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
