// The client side of the transfer benchmarks as a program of its own, so that
// its peak memory is measured apart from the server that feeds it.
//
//   hv_bench_client sync <server> <workspace> <path>
//   hv_bench_client submit <server> <workspace> <path>
//
// On success prints the number of files and the program's peak resident
// memory in KiB, and exits 0; on failure prints the error text and exits 1.
#include "hvclib/src/submit.hpp"
#include "hvclib/src/sync.hpp"

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

namespace {

// The high-water mark of this program's resident memory, from the kernel's
// own account of this process image.
long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s sync|submit <server> <workspace> <path>\n", argv[0]);
        return 2;
    }
    const std::string_view command = argv[1];
    const std::string server = argv[2];
    const std::string workspace = argv[3];
    const std::string path = argv[4];
    if (command == "sync") {
        auto synced = hvclib::sync::sync_files(server, "bench", "ticket", workspace, {path}, {}, false, "");
        if (!synced) {
            std::fprintf(stderr, "sync failed: %s\n", synced.error().detail.c_str());
            return 1;
        }
        std::printf("%zu %ld\n", synced->size(), peak_rss_kib());
        return 0;
    }
    if (command == "submit") {
        auto info =
            hvclib::submit::submit_files(server, "bench", "ticket", workspace, {path}, "bench", "", -1);
        if (!info) {
            std::fprintf(stderr, "submit failed: %s\n", info.error().detail.c_str());
            return 1;
        }
        std::printf("%zu %ld\n", info->path_list.size(), peak_rss_kib());
        return 0;
    }
    std::fprintf(stderr, "unknown command %s\n", argv[1]);
    return 2;
}
