/*
 * Turns the repository into one JSON record and answers line-based queries for it on a pipe or
 * descriptor, so a test outside the server's process can inspect the server's state. The report is
 * built from four maps of the repository (changes, files, workspaces, locks), with file bodies
 * looked up by hash and inlined as text. serve_state_reports reads lines until the input ends or
 * stop is set, answering state queries with a fresh report, passing other lines to the console,
 * and marking the rest as unknown.
 */
#include "testsupport/state_report.hpp"

#include "testsupport/server_console.hpp"
#include "testsupport/test_server.hpp"

#include <cerrno>
#include <ostream>
#include <poll.h>
#include <unistd.h>

namespace hvtest {

namespace {

using Json = nlohmann::ordered_json;

// A hash absent from the contents map yields an empty string, so in the report a missing body and
// an empty one look the same.
std::string contents_of(const Repository& repo, const std::string& hash) {
    auto found = repo.contents.find(hash);
    return found == repo.contents.end() ? std::string() : found->second;
}

Json change_report(const Repository& repo, const Change& change) {
    Json shelved = Json::object();
    for (const auto& [path, hash] : change.shelved)
        shelved[path] = contents_of(repo, hash);
    Json files = Json::array();
    for (const auto& file : change.files)
        files.push_back({{"arc_file", file.arc_file}, {"version", file.version}, {"op", file.op}});
    // Every status other than Pending is reported as submitted.
    return {{"status", change.status == ChangeStatus::Pending ? "pending" : "submitted"},
            {"user", change.user},
            {"host", change.host},
            {"workspace", change.workspace},
            {"desc", change.desc},
            {"opened", change.opened},
            {"shelved", std::move(shelved)},
            {"files", std::move(files)}};
}

Json workspace_report(const Workspace& workspace) {
    Json have = Json::object();
    for (const auto& [path, record] : workspace.have)
        have[path] = record.version;
    return {{"root", workspace.root_text()},
            {"mapping", workspace.mapping},
            {"description", workspace.description},
            {"user", workspace.user},
            {"host", workspace.host},
            {"have", std::move(have)}};
}

// The next line of the descriptor, without its line feed; none at its end,
// on an error or once `stop` is set.
std::optional<std::string> read_line(int fd, std::string& buffer, const std::atomic<bool>& stop) {
    while (!stop) {
        // A line already buffered from an earlier read is returned before the descriptor is
        // touched again; bytes after it stay in the buffer for the next call.
        if (auto end = buffer.find('\n'); end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 1);
            return line;
        }
        pollfd waiting{.fd = fd, .events = POLLIN, .revents = 0};
        // The 100 ms timeout is what lets the loop notice stop while no input arrives.
        const int ready = ::poll(&waiting, 1, 100);
        if (ready < 0 && errno != EINTR) return std::nullopt;
        if (ready <= 0) continue;
        char chunk[512];
        const ssize_t got = ::read(fd, chunk, sizeof(chunk));
        if (got < 0 && errno == EINTR) continue;
        // End of input returns none even when the buffer holds a final line with no line feed, so
        // that line is never answered.
        if (got <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
    return std::nullopt;
}

} // namespace

Json repository_report(const Repository& repo) {
    Json changes = Json::object();
    for (const auto& [number, change] : repo.changes)
        changes[std::to_string(number)] = change_report(repo, change);
    Json files = Json::object();
    for (const auto& [path, file] : repo.files) {
        Json versions = Json::array();
        for (const auto& version : file.versions)
            versions.push_back({{"version", version.version},
                                {"op", version.op},
                                {"change", version.change},
                                {"contents", contents_of(repo, version.hash)}});
        files[path] = std::move(versions);
    }
    Json workspaces = Json::object();
    for (const auto& [name, workspace] : repo.workspaces)
        workspaces[name] = workspace_report(workspace);
    Json locks = Json::object();
    for (const auto& [path, lock] : repo.locks)
        locks[path] = {{"pending", lock.pending}, {"user", lock.user}};
    return {{"changes", std::move(changes)},
            {"files", std::move(files)},
            {"workspaces", std::move(workspaces)},
            {"locks", std::move(locks)}};
}

void serve_state_reports(TestServer& server, int in_fd, std::ostream& out, const std::atomic<bool>& stop) {
    std::string buffer;
    while (auto line = read_line(in_fd, buffer, stop)) {
        // The whole line, including its tag, is echoed before the report so the reader can match
        // each answer to its query.
        if (line->starts_with("state ")) {
            const Json report =
                server.inspect([](const Repository& repo) { return repository_report(repo); });
            // Contents that are not UTF-8 (a binary file) are shown with replacement characters.
            out << *line << ' ' << report.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
        } else if (const auto answer = console_answer(server, *line)) {
            // std::endl flushes each answer, so the process reading the other end sees it at once
            // rather than when the stream buffer fills.
            out << *answer << std::endl;
        } else {
            out << "unknown " << *line << std::endl;
        }
    }
}

} // namespace hvtest
