#include "hvclib/src/leftovers.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace hvclib::download {

namespace {

constexpr const char* mark_name = "user.halvern.download";

std::optional<std::string> read_small_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::array<char, 4096> buffer{};
    std::string text;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::vector<std::string_view> split_blanks(std::string_view text) {
    std::vector<std::string_view> words;
    while (!text.empty()) {
        const std::size_t start = text.find_first_not_of(" \n");
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        const std::size_t end = std::min(text.find_first_of(" \n"), text.size());
        words.push_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return words;
}

// One run of the system: a process number is unique only within it.
std::string boot_id() {
    auto text = read_small_file("/proc/sys/kernel/random/boot_id");
    if (!text) return {};
    auto words = split_blanks(*text);
    return words.empty() ? std::string() : std::string(words.front());
}

// A running process: its state letter and the clock tick at which it started,
// which tells it apart from a later process of the same number.
struct ProcessState {
    std::string state;
    std::string start_time;
};

std::optional<ProcessState> process_state(const std::string& pid) {
    auto text = read_small_file("/proc/" + pid + "/stat");
    if (!text) return std::nullopt;
    // The command name in parentheses may hold blanks; the fields after it
    // are plain: state (3rd field) ... start time (22nd field).
    const std::size_t close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    const auto fields = split_blanks(std::string_view(*text).substr(close + 1));
    if (fields.size() < 20) return std::nullopt;
    return ProcessState{std::string(fields[0]), std::string(fields[19])};
}

std::optional<std::string> own_identity() {
    const std::string pid = std::to_string(::getpid());
    const auto self = process_state(pid);
    const std::string boot = boot_id();
    if (!self || boot.empty()) return std::nullopt;
    return boot + " " + pid + " " + self->start_time;
}

// Whether the process a mark names may still be writing its file. A mark that
// cannot be read counts as alive, so that its file stays.
bool writer_alive(std::string_view mark) {
    const auto words = split_blanks(mark);
    if (words.size() != 3) return true;
    if (words[0] != boot_id()) return false;
    const auto process = process_state(std::string(words[1]));
    if (!process) return false;
    if (process->state == "Z" || process->state == "X") return false;
    return process->start_time == words[2];
}

} // namespace

void unmark(const std::string& path) {
    (void)::lremovexattr(path.c_str(), mark_name);
}

bool temporary_name(std::string_view name) {
    const std::size_t at = name.rfind(temp_suffix);
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view number = name.substr(at + temp_suffix.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const std::optional<std::string>& LeftoverSweep::own_mark() {
    if (!m_identity) m_identity = own_identity();
    return *m_identity;
}

void LeftoverSweep::mark_as_ours(int fd) {
    if (const auto& identity = own_mark())
        (void)::fsetxattr(fd, mark_name, identity->data(), identity->size(), 0);
}

void LeftoverSweep::sweep(const std::string& folder) {
    const std::string where = folder.empty() ? std::string(".") : folder;
    if (!m_swept.insert(where).second) return;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(where.c_str()), &::closedir);
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (!temporary_name(name)) continue;
        const std::string path = where + "/" + std::string(name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        std::array<char, 256> mark{};
        const ssize_t n = ::lgetxattr(path.c_str(), mark_name, mark.data(), mark.size());
        if (n < 0) continue;
        const std::string_view found(mark.data(), static_cast<std::size_t>(n));
        // A file of this process (another download of the same command) is
        // known to be alive without asking the system.
        if (own_mark() == found || writer_alive(found)) continue;
        (void)::unlink(path.c_str());
    }
}

} // namespace hvclib::download
