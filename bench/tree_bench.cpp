// The file trees: scanning a large workspace beside `find` over the same
// folders, and the longest stall of the GTK main loop while a folder of
// 10,000 entries is applied and expanded. Run under a display (xvfb-run).
#include "hvui/src/filetree/folder_scan.hpp"
#include "hvui/src/ui/treeview/file_tree.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtkmm/main.h>
#include <gtkmm/window.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace hvui::ui::treeview;

constexpr int k_folders = 1000;
constexpr int k_files_per_folder = 100;

bool g_workspace_made = false;

// A workspace of 1,000 folders of 100 files each, made once per run.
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

void BM_ScanWorkspace(benchmark::State& state) {
    const auto folders = all_folders();
    const auto mapping = hvlib::db::workspace::parse_mapping(workspace_root().string() + "/", "//  -->  ./");
    std::size_t files = 0;
    for (auto _ : state) {
        const auto batch = scan_workspace_folders(folders, mapping, k_no_server);
        files = 0;
        for (const auto& folder : batch.folders)
            files += folder.items.size();
        benchmark::DoNotOptimize(files);
    }
    state.counters["entries"] = static_cast<double>(files);
}
BENCHMARK(BM_ScanWorkspace)->Unit(benchmark::kMillisecond)->UseRealTime();

// `find` lists the same folders' entries, the yardstick of the scan.
void BM_FindSameTree(benchmark::State& state) {
    const std::string command = "find '" + workspace_root().string() + "' > /dev/null";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(BM_FindSameTree)->Unit(benchmark::kMillisecond)->UseRealTime();

// The longest time one main-loop turn takes while 10,000 rows are applied to
// a folder and the folder is expanded; the goal is under 50 ms.
void BM_ApplyAndExpandLargeFolder(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto [sender, receiver] = hvui::channel::make_channel<hvui::app::AppMsg>();
        TreeContext context{hvui::LoginInfo{"127.0.0.1:1", "u", "w", "t"},
                            std::make_shared<Gtk::Entry>(),
                            std::make_shared<Gtk::ToggleButton>(),
                            std::make_shared<Gtk::ToggleButton>(),
                            std::make_shared<Gtk::Label>(),
                            nullptr,
                            sender,
                            {}};
        hvlib::proto::WorkspaceItem workspace;
        workspace.root = "/ws/";
        auto tree = FileTree::create(TreeKind::Arc, context, workspace);
        Gtk::Window window;
        window.set_default_size(600, 800);
        window.add(tree->page());
        window.show_all();
        TreeScanBatch top{{FolderScan{"//", true, {arc::item_from_arc_path("//big/", {})}}}};
        tree->apply(top, 1u << 30);
        TreeScanBatch big{{FolderScan{"//big/", true, {}}}};
        for (int i = 0; i < 10000; ++i) {
            StatusItem s;
            s.arc_file = "//big/file" + std::to_string(i) + ".txt";
            s.version = 1;
            s.version_count = 1 + i % 3;
            big.folders[0].items.push_back(arc::item_from_status(s));
        }
        while (Gtk::Main::events_pending())
            Gtk::Main::iteration(false);
        state.ResumeTiming();

        using Clock = std::chrono::steady_clock;
        double longest = 0;
        auto timed = [&longest](auto&& step) {
            const auto start = Clock::now();
            step();
            longest =
                std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        };
        timed([&] { tree->apply(big, (1u << 30) + 1); });
        auto row = tree->find_row("//big/");
        timed([&] { tree->view().expand_row(tree->store()->get_path(**row), false); });
        for (int turn = 0; turn < 50 && Gtk::Main::events_pending(); ++turn)
            timed([] { Gtk::Main::iteration(false); });
        state.counters["longest_stall_ms"] = longest;
        state.PauseTiming();
        window.remove();
        tree.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ApplyAndExpandLargeFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    Gtk::Main kit(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    if (g_workspace_made) fs::remove_all(workspace_root(), ignored);
    return 0;
}
