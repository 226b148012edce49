#pragma once

#include "testsupport/repository.hpp"

#include <atomic>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <string>

// What the repository holds, as one JSON record, for a test that drives the
// client from outside the server's process (an end-to-end test) and checks
// each step on the server's side.
namespace hvtest {

class TestServer;

// changes: number -> {status, user, host, workspace, desc, opened, shelved
// (path -> contents), files}; files: path -> versions {version, op, change,
// contents}; workspaces: name -> {root, mapping, description, user, host,
// have (path -> version)}; locks: path -> {pending, user}.
[[nodiscard]] nlohmann::ordered_json repository_report(const Repository& repo);

// Answers the lines "state <tag>" read from `in` with one line
// "state <tag> <report>" on `out`, and the console's commands
// (server_console.hpp) with their answers, until `in` ends or `stop` is set
// (polled every 100 ms); other lines are answered with "unknown <line>".
void serve_state_reports(TestServer& server, int in_fd, std::ostream& out, const std::atomic<bool>& stop);

} // namespace hvtest
