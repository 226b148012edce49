#include "testsupport/server_console.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <poll.h>
#include <unistd.h>

namespace hvtest {

namespace {

std::string error_answer(const std::string& why) {
    return Json{{"error", why}}.dump();
}

// "0x26" or "38": a command code of one byte.
std::optional<Command> command_code(std::string_view text) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    unsigned code = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), code, base);
    if (fault != std::errc() || end != text.data() + text.size() || text.empty() || code > 0xff)
        return std::nullopt;
    return static_cast<Command>(code);
}

std::string file_answer(const TestServer& server, const std::string& arc) {
    Json answer = server.inspect([&arc](const Repository& repo) {
        Json out{{"arc", arc}, {"version", 0}};
        const auto file = repo.files.find(arc);
        if (file == repo.files.end()) return out;
        const FileVersion& latest = file->second.latest();
        out["version"] = latest.version;
        out["change"] = latest.change;
        const auto change = repo.changes.find(latest.change);
        out["description"] = change == repo.changes.end() ? std::string() : change->second.desc;
        out["op"] = latest.op;
        const auto contents = repo.contents.find(latest.hash);
        out["contents"] = nullptr;
        if (latest.op != "delete" && contents != repo.contents.end()) out["contents"] = contents->second;
        return out;
    });
    // Contents need not be UTF-8; odd bytes become U+FFFD rather than fail the answer.
    return answer.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

std::string console_answer(TestServer& server, std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    const auto space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    const std::string_view rest =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    if (word == "file") {
        if (!rest.starts_with("//")) return error_answer("file needs an arc path: " + std::string(line));
        return file_answer(server, std::string(rest));
    }
    if (word == "requests") {
        const auto code = command_code(rest);
        if (!code) return error_answer("requests needs a command code: " + std::string(line));
        const auto all = server.requests_of(*code);
        const auto finished = std::ranges::count_if(all, [](const RecordedRequest& r) { return r.finished; });
        return Json{{"count", all.size()}, {"finished", finished}}.dump();
    }
    if (word == "fail-next") {
        const auto gap = rest.find(' ');
        const auto code = command_code(rest.substr(0, gap));
        if (!code || gap == std::string_view::npos)
            return error_answer("fail-next needs a command code and a text: " + std::string(line));
        server.fail_next_reply(std::string(rest.substr(gap + 1)), *code);
        return Json{{"ok", true}}.dump();
    }
    return error_answer("unknown command: " + std::string(line));
}

void serve_console(TestServer& server, int fd, std::ostream& out, const std::atomic<bool>& stop) {
    std::string pending;
    char buffer[4096];
    while (!stop) {
        pollfd watched{fd, POLLIN, 0};
        const int ready = ::poll(&watched, 1, 100);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return;
        if (ready == 0) continue;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return; // the other side closed its end
        pending.append(buffer, static_cast<std::size_t>(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line.empty()) continue;
            out << "answer " << console_answer(server, line) << std::endl;
        }
    }
}

} // namespace hvtest
