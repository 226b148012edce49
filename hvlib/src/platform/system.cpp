/*
 * Wraps single Linux calls (stat, chmod, read, write, getenv, readlink on /proc) so that each
 * returns a Result whose error os_error builds from errno. The permission helpers share
 * readonly_mode, so the path, open-descriptor and computed forms strip or restore write bits
 * alike. The stat helpers all build FileFacts through facts_of.
 */
#include "hvlib/src/platform/system.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hvlib::platform {

std::string os_error_text(int code) {
    // For example, ENOENT gives "No such file or directory (os error 2)".
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

HvError os_error(int code) {
    return HvError(os_error_text(code));
}

Result<std::string> host_name() {
    // The locally configured name only: asking the resolver for a canonical
    // name could make every command wait on DNS.
    char buf[256] = {};
    // The buffer is zeroed and one byte is withheld from gethostname, so the text stays terminated
    // even when a long name is cut short.
    if (::gethostname(buf, sizeof buf - 1) != 0) return std::unexpected(os_error(errno));
    return std::string(buf);
}

Result<std::filesystem::path> exe_path() {
    std::error_code ec;
    // /proc/self/exe is a link the kernel keeps to the running program's file, and read_symlink
    // gives its target.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(os_error(ec.value()));
    return p;
}

namespace {
std::optional<std::filesystem::path> xdg_base(const char* var, const char* fallback) {
    // Only an absolute value of the variable counts. A relative or empty one falls through to
    // HOME, and with HOME unset or empty the result is nothing.
    if (const char* v = std::getenv(var); v != nullptr && v[0] == '/') return std::filesystem::path(v);
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        return std::filesystem::path(home) / fallback;
    return std::nullopt;
}
} // namespace

std::optional<std::filesystem::path> user_config_base() {
    return xdg_base("XDG_CONFIG_HOME", ".config");
}
std::optional<std::filesystem::path> user_state_base() {
    return xdg_base("XDG_STATE_HOME", ".local/state");
}

Result<bool> is_readonly(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::unexpected(os_error(errno));
    return readonly_permissions(st.st_mode);
}

Result<void> set_readonly(const std::filesystem::path& p, bool readonly) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::unexpected(os_error(errno));
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits before readonly_mode works on them.
    return set_readonly(p, readonly, st.st_mode & 07777);
}

namespace {

mode_t readonly_mode(std::uint32_t permissions, bool readonly) {
    // Example: 0664 made read-only becomes 0444, and made writable again it becomes 0644, since
    // only S_IWUSR is added back.
    mode_t mode = permissions & 07777;
    if (readonly) {
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        // Only the owner's write bit comes back: group and others never get
        // write access they did not have.
        mode |= S_IWUSR;
    }
    return mode;
}

} // namespace

Result<void> set_readonly(const std::filesystem::path& p, bool readonly, std::uint32_t permissions) {
    if (::chmod(p.c_str(), readonly_mode(permissions, readonly)) != 0)
        return std::unexpected(os_error(errno));
    return {};
}

Result<void> set_open_readonly(int fd, bool readonly, std::uint32_t permissions) {
    return set_open_permissions(fd, readonly_mode(permissions, readonly));
}

Result<void> set_open_permissions(int fd, std::uint32_t permissions) {
    if (::fchmod(fd, static_cast<mode_t>(permissions & 07777)) != 0) return std::unexpected(os_error(errno));
    return {};
}

bool readonly_permissions(std::uint32_t permissions) {
    // 0444 is read-only; 0644 or 0464 is not, as any single write bit counts.
    return (permissions & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::uint32_t readonly_permissions_of(std::uint32_t permissions) {
    return readonly_mode(permissions, true);
}

namespace {

std::int64_t nanos_of(const struct timespec& t) {
    // Seconds are scaled to nanoseconds before tv_nsec (0 to 999999999) is added. The sum fits
    // int64 for times within about 292 years of 1970.
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t nanos_of(const struct stat& st) {
    return nanos_of(st.st_mtim);
}

std::int64_t millis_of(const struct stat& st) {
    return millis_of_nanos(nanos_of(st));
}

FileFacts facts_of(const struct stat& st) {
    return FileFacts{millis_of(st),
                     static_cast<std::uint64_t>(st.st_dev),
                     static_cast<std::uint32_t>(st.st_mode & 07777),
                     S_ISREG(st.st_mode),
                     static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::uint64_t>(st.st_ino),
                     S_ISLNK(st.st_mode),
                     nanos_of(st),
                     nanos_of(st.st_ctim),
                     static_cast<std::uint64_t>(st.st_nlink)};
}

} // namespace

Result<std::int64_t> modified_millis(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::unexpected(os_error(errno));
    return millis_of(st);
}

Result<FileFacts> open_file_facts(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(os_error(errno));
    return facts_of(st);
}

Result<FileFacts> file_facts(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::unexpected(os_error(errno));
    return facts_of(st);
}

Result<FileFacts> entry_facts(int folder, const char* name) {
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes fstatat describe a link itself, so for a link entry
    // FileFacts::link comes out true.
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(os_error(errno));
    return facts_of(st);
}

Result<std::string> open_path(int fd) {
    // The kernel keeps a link for each open descriptor under /proc/self/fd, and its target is the
    // file's current path.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string path(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link.c_str(), path.data(), path.size());
    if (n < 0) return std::unexpected(os_error(errno));
    // NOTE: a path that fills the buffer may have been cut short.
    if (static_cast<std::size_t>(n) >= path.size()) return std::unexpected(os_error(ENAMETOOLONG));
    // The buffer was filled with zero bytes; trimming it to n drops those that readlink left
    // untouched, since readlink adds no terminator.
    path.resize(static_cast<std::size_t>(n));
    return path;
}

Result<void> set_modified_millis(const std::filesystem::path& p, std::int64_t millis) {
    std::int64_t sec = millis / 1000;
    std::int64_t rem = millis % 1000;
    // Division truncates toward 0, so a negative remainder moves down a second. Example: -1500
    // gives sec -1 and rem -500, then sec -2 and rem 500, which is -2 s plus 500 ms.
    if (rem < 0) {
        rem += 1000;
        sec -= 1;
    }
    timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is; only the modification time in times[1] is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(sec);
    times[1].tv_nsec = static_cast<long>(rem * 1000000);
    if (::utimensat(AT_FDCWD, p.c_str(), times, 0) != 0) return std::unexpected(os_error(errno));
    return {};
}

Result<std::size_t> read_next(int fd, std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        // A read cut off by a signal is tried again. Any other failure is returned with its errno.
        if (errno != EINTR) return std::unexpected(os_error(errno));
    }
}

Result<std::size_t> read_at(int fd, std::span<std::uint8_t> buffer, std::uint64_t offset) {
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(os_error(errno));
    }
}

Result<void> write_whole(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        // Without this check, a write that returns 0 for a non-empty buffer would loop forever.
        if (n == 0) return fail("failed to write whole buffer");
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> sync_file(int fd) {
    if (::fsync(fd) != 0) return std::unexpected(os_error(errno));
    return {};
}

Result<void> sync_file_system(int fd) {
    if (::syncfs(fd) != 0) return std::unexpected(os_error(errno));
    return {};
}

} // namespace hvlib::platform
