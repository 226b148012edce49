// hv_test_server: the test server as a program, seeded with a sample
// repository, to try the client by hand.
//
//   hv_test_server [--listen host:port] [--root workspace-folder] [--silent] [--report-state]
//
// --silent: accept every request and never answer, as a server that hangs
// would; each request that arrives is reported on standard output.
// --report-state: each line "state <tag>" on standard input is answered with
// the line "state <tag> <JSON of the repository>" on standard output, so that
// a test driving the client from outside checks what the server holds; the
// lines "requests <tag> <code>" and "fail-next <tag> <code> <text>" count the
// requests of a command and script its next refusal (server_console.hpp).

#include "testsupport/sample_repository.hpp"
#include "testsupport/state_report.hpp"
#include "testsupport/test_server.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>

namespace {

int usage() {
    std::cerr << "usage: hv_test_server [--listen host:port] [--root workspace-folder] [--silent] "
                 "[--report-state]\n";
    return 2;
}

// Reports each request as it arrives, until `stop` is set.
void report_requests(const hvtest::TestServer& server, const std::atomic<bool>& stop) {
    std::size_t seen = 0;
    while (!stop) {
        if (!server.wait_for_requests(seen + 1, std::chrono::milliseconds(100))) continue;
        const auto all = server.requests();
        for (; seen < all.size(); ++seen) {
            char code[8];
            std::snprintf(code, sizeof(code), "0x%02x", all[seen].code);
            std::cout << "request " << (seen + 1) << ": " << code << std::endl;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    std::string listen = "127.0.0.1:7000";
    const char* home = std::getenv("HOME");
    std::string root = (std::filesystem::path(home != nullptr ? home : "/tmp") / "hv_demo_ws").string();
    bool silent = false;
    bool report_state = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--listen" || arg == "--root") && i + 1 < argc) {
            (arg == "--listen" ? listen : root) = argv[++i];
        } else if (arg == "--silent") {
            silent = true;
        } else if (arg == "--report-state") {
            report_state = true;
        } else {
            return usage();
        }
    }
    root = hvtest::as_workspace_root(root);
    std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos) return usage();
    std::string host = listen.substr(0, colon);
    int port = 0;
    try {
        port = std::stoi(listen.substr(colon + 1));
    } catch (const std::exception&) {
        return usage();
    }
    if (port < 0 || port > 65535) return usage();

    // Every thread inherits the blocked signals; the main thread waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto server = hvtest::TestServer::start(host, static_cast<std::uint16_t>(port));
    if (!server) {
        std::cerr << "hv_test_server: cannot listen on " << listen << ": " << server.error().detail << "\n";
        return 1;
    }
    hvtest::seed_sample_repository(**server, root);
    if (silent) (*server)->fall_silent();
    std::cout << "Halvern test server listening on " << (*server)->address() << "\n"
              << "  user: " << hvtest::kDemoUser << "  password: " << hvtest::kDemoPassword << "\n"
              << "  workspace: " << hvtest::kDemoWorkspace << "  root: " << root << "\n"
              << "  second user: alice  password: alice\n"
              << (silent ? "Silent: every request is read and never answered.\n" : "") << "Stop with Ctrl+C."
              << std::endl;
    std::atomic<bool> stop_reporting = false;
    std::thread reporter;
    if (silent) reporter = std::thread([&] { report_requests(**server, stop_reporting); });
    std::thread state_reporter;
    if (report_state)
        state_reporter =
            std::thread([&] { hvtest::serve_state_reports(**server, 0, std::cout, stop_reporting); });
    int received = 0;
    sigwait(&signals, &received);
    std::cout << "stopping" << std::endl;
    stop_reporting = true;
    if (reporter.joinable()) reporter.join();
    if (state_reporter.joinable()) state_reporter.join();
    (*server)->stop();
    return 0;
}
