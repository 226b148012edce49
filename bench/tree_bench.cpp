// The file trees: scanning a large workspace beside `find` over the same
// folders, and the longest stall of the GTK main loop while a folder of
// 10,000 entries is applied and expanded. Run under a display (xvfb-run).
//
// The scan builds about 60 MB of items. Freed, that memory goes back to the
// system and the next scan takes it again page by page, which on a virtual
// machine costs more than the scan itself and depends on where the allocator
// happens to leave its top; so the benchmark keeps freed memory with the
// process (as a long-running program's allocator mostly does), and the scan
// is measured on the work it does.
//
// Counters: `entries` and `x_find` (the scan's time over the time `find` takes
// for the same folders, measured in turns with it; goal: at most 2),
// `longest_stall_ms` (goal: under 50 ms) with `longest_stall_busy_ms` (the part
// the main thread spent working) and `rows`.
#include "bench/window_bench.hpp"
#include "hvui/src/filetree/folder_scan.hpp"
#include "hvui/src/ui/treeview/file_tree.hpp"
#include "hvui/tests/offline_tree.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace hvui::ui::treeview;
using Clock = std::chrono::steady_clock;

constexpr int k_folders = 1000;
constexpr int k_files_per_folder = 100;
constexpr int k_big_folder = 10000;

bool g_workspace_made = false;

std::string find_command(const fs::path& root) { return "find '" + root.string() + "' > /dev/null"; }

// A workspace of 1,000 folders of 100 files each, made once per run, and read
// once before it is measured, so that the scan and `find` both meet a warm cache.
const fs::path& workspace_root() {
    static const fs::path root = [] {
        g_workspace_made = true;
        const fs::path dir = fs::temp_directory_path() / ("hv_tree_bench_" + std::to_string(::getpid()));
        for (int f = 0; f < k_folders; ++f) {
            const fs::path folder = dir / ("folder" + std::to_string(f));
            fs::create_directories(folder);
            for (int i = 0; i < k_files_per_folder; ++i)
                std::ofstream(folder / ("file" + std::to_string(i) + ".txt")) << i;
        }
        (void)std::system(find_command(dir).c_str());
        return dir;
    }();
    return root;
}

std::vector<std::string> all_folders() {
    std::vector<std::string> folders{workspace_root().string() + "/"};
    for (int f = 0; f < k_folders; ++f)
        folders.push_back(workspace_root().string() + "/folder" + std::to_string(f) + "/");
    return folders;
}

const StatusQuery k_no_server = [](std::vector<std::string>) {
    return hvlib::Result<std::vector<StatusItem>>(std::vector<StatusItem>{});
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_ScanWorkspace(benchmark::State& state) {
    const auto folders = all_folders();
    const auto mapping = hvlib::db::workspace::parse_mapping(workspace_root().string() + "/", "//  -->  ./");
    const std::string find = find_command(workspace_root());
    std::size_t files = 0;
    double scan_ms = 0;
    double find_ms = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto batch = scan_workspace_folders(folders, mapping, k_no_server);
        scan_ms += ms_since(start);
        files = 0;
        for (const auto& folder : batch.folders)
            files += folder.items.size();
        benchmark::DoNotOptimize(files);
        state.PauseTiming();
        const auto find_start = Clock::now();
        benchmark::DoNotOptimize(std::system(find.c_str()));
        find_ms += ms_since(find_start);
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(files);
    state.counters["x_find"] = find_ms > 0 ? scan_ms / find_ms : 0;
}
BENCHMARK(BM_ScanWorkspace)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// `find` lists the same folders' entries, the yardstick of the scan.
void BM_FindSameTree(benchmark::State& state) {
    const std::string command = find_command(workspace_root());
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(BM_FindSameTree)->Unit(benchmark::kMillisecond)->UseRealTime();

std::size_t child_count(FileTree& tree, const std::string& folder) {
    auto row = tree.find_row(folder);
    if (!row || !*row) return 0;
    GtkTreeIter at = *(*row)->gobj();
    return static_cast<std::size_t>(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(tree.store()->gobj()), &at));
}

// The longest time the main loop goes without running while 10,000 rows are
// applied to a folder that is expanded as they go in, until every row is in
// and the view has caught up; the goal is under 50 ms.
void BM_ApplyAndExpandLargeFolder(benchmark::State& state) {
    double longest = 0;
    double longest_busy = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto tree = hvui::test::offline_arc_tree();
        Gtk::Window window;
        window.set_default_size(600, 800);
        window.add(tree->page());
        window.show_all();
        TreeScanBatch top{{FolderScan{"//", true, {arc::item_from_arc_path("//big/", {})}}}};
        tree->apply(top, 1u << 30);
        TreeScanBatch big{{FolderScan{"//big/", true, {}}}};
        for (int i = 0; i < k_big_folder; ++i) {
            StatusItem s;
            s.arc_file = "//big/file" + std::to_string(i) + ".txt";
            s.version = 1;
            s.version_count = 1 + i % 3;
            big.folders[0].items.push_back(arc::item_from_status(s));
        }
        sort_as_shown(big, row_order(SortDirection::Ascending)); // as the tree's worker hands them over
        while (Gtk::Main::events_pending())
            Gtk::Main::iteration(false);
        state.ResumeTiming();

        hvbench::StallMeter meter;
        tree->apply(std::move(big), (1u << 30) + 1);
        auto row = tree->find_row("//big/");
        tree->view().expand_row(tree->store()->get_path(**row), false);
        while (tree->applying())
            g_main_context_iteration(nullptr, TRUE);
        // The view measures and draws the new rows in turns of its own.
        const auto until = Clock::now() + std::chrono::milliseconds(300);
        while (Clock::now() < until)
            g_main_context_iteration(nullptr, TRUE);
        longest = std::max(longest, meter.longest_ms());
        longest_busy = std::max(longest_busy, meter.longest_busy_ms());
        rows = child_count(*tree, "//big/");

        state.PauseTiming();
        window.remove();
        tree.reset();
        state.ResumeTiming();
    }
    hvbench::report_stalls(state, longest, longest_busy);
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ApplyAndExpandLargeFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    Gtk::Main kit(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    if (g_workspace_made) fs::remove_all(workspace_root(), ignored);
    return 0;
}
