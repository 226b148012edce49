/*
 * Implements the size-rotating log writer and the tar.gz packing that rotated files are handed to.
 * RotatingLogWriter tracks the byte count of the live file. Before a write would pass the limit,
 * write_some calls rotate, which renames the live file to the first free numbered name;
 * finish_rotation then opens a fresh live file and starts a detached packer thread on the renamed
 * one. Each packer holds a PackerTicket, so the shared PackerState counts running packers, and
 * wait_for_packers can block until that count is zero; the same state holds the info sink that
 * packers report through. open_log_writer packs files left by an earlier run synchronously, before
 * it returns the writer.
 */
#include "hvlib/src/logger.hpp"

#include "hvlib/src/platform/system.hpp"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <array>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace hvlib::logger {

namespace fs = std::filesystem;
using detail::UniqueFd;

namespace {

constexpr std::string_view k_target = "hvlib::logger";
// Used for every rotated log, both by packer threads and by the leftover loop in open_log_writer;
// pack_tar_gz accepts only 0 to 9.
constexpr int k_log_gzip_level = 9;

// NOTE: detached packing threads may still run while the process exits, so the
// state they touch is never destroyed.
template <class T> union NoDestroy {
    // A union member is neither constructed nor destroyed implicitly, so the constructor builds
    // value in place and the empty destructor leaves it alive for the rest of the process.
    T value;
    NoDestroy() : value() {}
    ~NoDestroy() {}
};

// mutex guards running and sink; idle is notified whenever running drops back to zero.
struct PackerState {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;
    InfoSink sink;
};

// A function-local static is built on first use, so the state exists before any writer or packer
// touches it, whatever order other statics are initialised in.
PackerState& packer_state() {
    static NoDestroy<PackerState> state;
    return state.value;
}

// The sink is copied under the lock so that set_info_sink may replace it concurrently; an empty
// sink drops the message.
void log_info(const std::string& message) {
    InfoSink sink;
    {
        std::lock_guard lock(packer_state().mutex);
        sink = packer_state().sink;
    }
    // Called outside the lock: the record may rotate the log and start a packer.
    if (sink) sink(k_target, message);
}

// Counts a packing thread from before it starts until it has ended.
class PackerTicket {
  public:
    // Counted on the rotating thread before the packer thread exists, so wait_for_packers cannot
    // observe zero between a rotation and the start of its packer.
    PackerTicket() {
        std::lock_guard lock(packer_state().mutex);
        ++packer_state().running;
    }
    // Runs when the last shared_ptr copy goes: either at the end of the thread's lambda, or in
    // start_packer when thread creation throws and the lambda's copy is destroyed.
    ~PackerTicket() {
        std::lock_guard lock(packer_state().mutex);
        if (--packer_state().running == 0) packer_state().idle.notify_all();
    }
    PackerTicket(const PackerTicket&) = delete;
    PackerTicket& operator=(const PackerTicket&) = delete;
};

void start_packer(const fs::path& numbered, const fs::path& archive) {
    auto ticket = std::make_shared<PackerTicket>();
    try {
        // The packing result is dropped; on failure the numbered file remains, and the next
        // open_log_writer packs it.
        std::thread([ticket, numbered, archive] { (void)compress_rotated_log(numbered, archive); }).detach();
    } catch (const std::system_error& e) {
        // The numbered file stays and is packed when the writer is next opened.
        std::fprintf(stderr, "cannot start packing log file %s -- %s\n", numbered.c_str(), e.what());
    }
}

// Any stat failure, not only a missing file, counts as absent.
bool present(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// Strips every trailing ".log": "/var/hvui.log.log" gives "/var/hvui", and a name without that
// suffix is kept whole.
std::string log_stem(const fs::path& live) {
    std::string stem = live.string();
    while (stem.ends_with(".log"))
        stem.resize(stem.size() - 4);
    return stem;
}

// Example: live "hvui.log" with n 3 gives "hvui_3.log"; archive_path then appends ".tar.gz",
// giving "hvui_3.log.tar.gz".
fs::path numbered_path(const fs::path& live, std::uint64_t n) {
    return fs::path(log_stem(live) + "_" + std::to_string(n) + ".log");
}

fs::path archive_path(const fs::path& live, std::uint64_t n) {
    return fs::path(numbered_path(live, n).string() + ".tar.gz");
}

Result<UniqueFd> open_append(const fs::path& path) {
    // O_APPEND places every write at the current end of the file; a missing file is created with
    // mode 0644 before umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(platform::os_error(errno));
    return UniqueFd(fd);
}

// ---- tar.gz ---------------------------------------------------------------

struct ArchiveFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;
using EntryPtr = std::unique_ptr<archive_entry, EntryFree>;

// Prefers libarchive's message, then its errno, then a fixed text.
HvError archive_failure(archive* a) {
    const char* text = archive_error_string(a);
    if (text != nullptr) return HvError(text);
    if (const int code = archive_errno(a); code != 0) return platform::os_error(code);
    return HvError("archive write failed");
}

// Writes one entry: the header from st, then the contents read from fd for a
// regular file.
Result<void> add_entry(archive* a, const std::string& name, const struct stat& st, int fd,
                       const fs::path& link_source) {
    // The header takes size, mode, times and type from st. For anything but a regular file the
    // size is forced to 0, so the header promises no data.
    EntryPtr entry(archive_entry_new());
    if (!entry) return fail("out of memory");
    archive_entry_copy_stat(entry.get(), &st);
    archive_entry_set_pathname(entry.get(), name.c_str());
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        const auto target = fs::read_symlink(link_source, ec);
        if (ec) return std::unexpected(platform::os_error(ec.value()));
        archive_entry_set_symlink(entry.get(), target.c_str());
    }
    if (!S_ISREG(st.st_mode)) archive_entry_set_size(entry.get(), 0);
    if (archive_write_header(a, entry.get()) != ARCHIVE_OK) return std::unexpected(archive_failure(a));
    if (!S_ISREG(st.st_mode)) return {};

    // Reads in 64 KiB pieces until a read returns 0. A short archive_write_data means the size in
    // the header is used up, so bytes appended after fstat are left out rather than overrunning
    // the entry.
    std::array<std::uint8_t, 64 * 1024> buf{};
    while (true) {
        auto got = platform::read_next(fd, buf);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        const la_ssize_t put = archive_write_data(a, buf.data(), *got);
        if (put < 0) return std::unexpected(archive_failure(a));
        // The entry is full when the file grew after its size was read.
        if (static_cast<std::size_t>(put) < *got) break;
    }
    return {};
}

Result<void> add_file(archive* a, const fs::path& source) {
    // The file is opened before fstat, so the header and the data describe the same file. Only the
    // last path component is stored, so "/logs/hvui_1.log" becomes "hvui_1.log"; a path ending in
    // a separator has an empty filename and is refused.
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return std::unexpected(platform::os_error(errno));
    const std::string name = source.filename().string();
    if (name.empty() || name == "." || name == "..") return fail("Invalid source path");
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return std::unexpected(platform::os_error(errno));
    return add_entry(a, name, st, in.get(), source);
}

// Entries are lstat'ed, so symlinks are stored as links. Names are relative to source with forward
// slashes: source "/a" and "/a/b/c.txt" give "b/c.txt". Regular files are opened and stat'ed again
// so the size matches the descriptor that is read. An iterator error ends the loop and is returned
// after it.
Result<void> add_tree(archive* a, const fs::path& source) {
    std::error_code ec;
    fs::recursive_directory_iterator it(source, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string name = p.lexically_relative(source).generic_string();
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) return std::unexpected(platform::os_error(errno));
        if (S_ISREG(st.st_mode)) {
            UniqueFd in(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
            if (in.get() < 0) return std::unexpected(platform::os_error(errno));
            if (::fstat(in.get(), &st) != 0) return std::unexpected(platform::os_error(errno));
            if (auto added = add_entry(a, name, st, in.get(), p); !added) return added;
        } else if (auto added = add_entry(a, name, st, -1, p); !added) {
            return added;
        }
    }
    if (ec) return std::unexpected(platform::os_error(ec.value()));
    return {};
}

} // namespace

void set_info_sink(InfoSink sink) {
    std::lock_guard lock(packer_state().mutex);
    packer_state().sink = std::move(sink);
}

// Returns true at once when nothing is running; the predicate also absorbs spurious wakeups.
bool wait_for_packers(std::chrono::milliseconds timeout) {
    auto& state = packer_state();
    std::unique_lock lock(state.mutex);
    return state.idle.wait_for(lock, timeout, [&] { return state.running == 0; });
}

// Examples: 2'500'000'000 ns gives whole 2 s with fraction "500000000", trimmed to "2.5s".
// 1'050'000 ns gives "50000", padded to six digits as "050000", then "1.05ms". Negative values are
// clamped to 0 and reach the ns unit, giving "0ns".
std::string format_elapsed(std::chrono::nanoseconds elapsed) {
    struct Unit {
        std::int64_t size;
        int digits;
        const char* name;
    };
    static constexpr Unit k_units[] = {
        {1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}, {1, 0, "ns"}};
    const std::int64_t ns = std::max<std::int64_t>(elapsed.count(), 0);
    for (const auto& unit : k_units) {
        const std::int64_t whole = ns / unit.size;
        if (whole == 0 && unit.size != 1) continue;
        std::string text = std::to_string(whole);
        if (const std::int64_t frac = ns % unit.size; frac != 0) {
            std::string digits = std::to_string(frac);
            digits.insert(0, static_cast<std::size_t>(unit.digits) - digits.size(), '0');
            while (digits.back() == '0')
                digits.pop_back();
            text += "." + digits;
        }
        return text + unit.name;
    }
    // Fallback only; the ns unit always returns from inside the loop.
    return "0ns";
}

Result<void> pack_tar_gz(const fs::path& source, const fs::path& archive_file, int level) {
    if (level < 0 || level > 9) return fail("gzip level must be 0 to 9, not " + std::to_string(level));
    // O_TRUNC replaces any partial archive left by an earlier attempt on the same name.
    UniqueFd out(::open(archive_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (out.get() < 0) return std::unexpected(platform::os_error(errno));

    ArchivePtr a(archive_write_new());
    if (!a) return fail("out of memory");
    const std::string level_text = std::to_string(level);
    // The filter, its level, the format and the output descriptor are all configured before any
    // entry is written.
    if (archive_write_add_filter_gzip(a.get()) != ARCHIVE_OK ||
        archive_write_set_filter_option(a.get(), "gzip", "compression-level", level_text.c_str()) !=
            ARCHIVE_OK ||
        archive_write_set_format_gnutar(a.get()) != ARCHIVE_OK ||
        archive_write_open_fd(a.get(), out.get()) != ARCHIVE_OK)
        return std::unexpected(archive_failure(a.get()));

    std::error_code ec;
    // An is_directory error counts as not a directory, so add_file then reports the failure to
    // open the path.
    auto added = fs::is_directory(source, ec) ? add_tree(a.get(), source) : add_file(a.get(), source);
    if (!added) return added;
    // Closing the archive writes out the gzip trailer; only after that is the descriptor closed,
    // and a nonzero code from that close becomes the error.
    if (archive_write_close(a.get()) != ARCHIVE_OK) return std::unexpected(archive_failure(a.get()));
    if (const int code = out.close(); code != 0) return std::unexpected(platform::os_error(code));
    return {};
}

// The numbered file is removed only after the archive has been written and closed; a packing
// failure returns before unlink and keeps the file.
Result<void> compress_rotated_log(const fs::path& numbered, const fs::path& archive_file) {
    const std::string names = numbered.string() + " -> " + archive_file.string();
    log_info("start compressing log file " + names);
    const auto start = std::chrono::steady_clock::now();
    if (auto packed = pack_tar_gz(numbered, archive_file, k_log_gzip_level); !packed) return packed;
    log_info("compress log file " + names +
             " -- time: " + format_elapsed(std::chrono::steady_clock::now() - start));
    if (::unlink(numbered.c_str()) != 0) return std::unexpected(platform::os_error(errno));
    return {};
}

Result<RotatingLogWriter> open_log_writer(const fs::path& path, std::uint64_t limit) {
    auto file = open_append(path);
    if (!file) return std::unexpected(file.error());
    struct stat st {};
    // The existing size seeds m_size, so reopening a file already near the limit rotates on the
    // first write.
    if (::fstat(file->get(), &st) != 0) return std::unexpected(platform::os_error(errno));

    // Leftovers of a run that ended while packing; no logger exists yet, so the
    // progress goes to standard output.
    for (std::uint64_t n = 1;; ++n) {
        const fs::path numbered = numbered_path(path, n);
        const fs::path archive_file = archive_path(path, n);
        if (present(numbered)) {
            const std::string names = numbered.string() + " -> " + archive_file.string();
            std::printf("start compressing log file %s\n", names.c_str());
            std::fflush(stdout);
            const auto start = std::chrono::steady_clock::now();
            if (auto packed = pack_tar_gz(numbered, archive_file, k_log_gzip_level); !packed)
                return std::unexpected(packed.error());
            const std::string took = format_elapsed(std::chrono::steady_clock::now() - start);
            std::printf("compress log file %s -- time: %s\n", names.c_str(), took.c_str());
            std::fflush(stdout);
            if (::unlink(numbered.c_str()) != 0) return std::unexpected(platform::os_error(errno));
        } else if (!present(archive_file)) {
            break;
        }
    }
    return RotatingLogWriter(path, limit, std::move(*file), static_cast<std::uint64_t>(st.st_size));
}

RotatingLogWriter::RotatingLogWriter(fs::path path, std::uint64_t limit, UniqueFd file, std::uint64_t size)
    : m_path(std::move(path)), m_limit(limit), m_file(std::move(file)), m_size(size) {}

// A single attempt: an EINTR failure reaches the caller as an error, whereas write_all retries it.
Result<std::size_t> RotatingLogWriter::write_log(std::string_view bytes) {
    auto written = write_some(bytes);
    if (!written) return std::unexpected(std::move(written.error().error));
    return *written;
}

Result<void> RotatingLogWriter::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        auto written = write_some(bytes);
        if (!written) {
            if (written.error().interrupted) continue;
            return std::unexpected(std::move(written.error().error));
        }
        // A zero-byte write would otherwise loop forever.
        if (*written == 0) return fail("failed to write whole buffer");
        bytes.remove_prefix(*written);
    }
    return {};
}

std::expected<std::size_t, RotatingLogWriter::WriteFailure>
RotatingLogWriter::write_some(std::string_view bytes) {
    // counted is false only while a rotation is pending and the fresh file still cannot be opened;
    // the limit is then skipped because the bytes go to the renamed file. The test is written as a
    // subtraction so it cannot overflow, with m_size > m_limit checked first so the subtraction
    // never wraps. Example: limit 100, size 90: 10 bytes fit exactly, 11 rotate first.
    const bool counted = !m_pending || finish_rotation();
    if (counted && (m_size > m_limit || bytes.size() > m_limit - m_size)) {
        if (auto rotated = rotate(); !rotated)
            return std::unexpected(WriteFailure{std::move(rotated.error())});
    }
    // NOTE: while a rotation is pending, the bytes go to the renamed file; no
    // packer has been started on it yet, so nothing written there is lost.
    const std::size_t chunk = std::min<std::size_t>(bytes.size(), SSIZE_MAX);
    // The chunk is capped at SSIZE_MAX so the count fits ssize_t; any shorter write is reported to
    // the caller as a partial count.
    const ssize_t n = ::write(m_file.get(), bytes.data(), chunk);
    if (n < 0) {
        const int code = errno;
        return std::unexpected(WriteFailure{platform::os_error(code), code == EINTR});
    }
    // Bytes written into the renamed file are not counted, because m_size describes only the live
    // file.
    if (!m_pending) m_size += static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
}

Result<void> RotatingLogWriter::rotate() {
    // A failed sync aborts both the rotation and the write, and the live file stays in place.
    if (::fsync(m_file.get()) != 0) return std::unexpected(platform::os_error(errno));
    std::uint64_t n = 1;
    // Example: with hvui_1.log.tar.gz present, the live file becomes hvui_2.log.
    while (present(numbered_path(m_path, n)) || present(archive_path(m_path, n)))
        ++n;
    PendingRotation pending{numbered_path(m_path, n), archive_path(m_path, n)};
    // m_file still refers to the renamed file after this, which is where writes go while the
    // rotation is pending.
    if (::rename(m_path.c_str(), pending.numbered.c_str()) != 0)
        return std::unexpected(platform::os_error(errno));
    m_pending = std::move(pending);
    (void)finish_rotation();
    return {};
}

// Requires m_pending to be set. The notice on standard error is printed once per run of failures
// and re-armed by a successful open.
bool RotatingLogWriter::finish_rotation() {
    auto fresh = open_append(m_path);
    if (!fresh) {
        if (!m_told_reopen_failure) {
            std::fprintf(stderr, "cannot open log file %s -- %s; writing on into %s until it can be opened\n",
                         m_path.c_str(), fresh.error().detail.c_str(), m_pending->numbered.c_str());
            m_told_reopen_failure = true;
        }
        return false;
    }
    m_file = std::move(*fresh);
    m_size = 0;
    m_told_reopen_failure = false;
    // The packer starts only after m_file points at the fresh file, so no later write reaches the
    // file being packed.
    start_packer(m_pending->numbered, m_pending->archive);
    m_pending.reset();
    return true;
}

} // namespace hvlib::logger
