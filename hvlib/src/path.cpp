#include "hvlib/src/path.hpp"

#include "hvlib/src/platform/system.hpp"
#include "hvlib/src/utf8.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace hvlib::path {

namespace fs = std::filesystem;

namespace {

// Length in bytes of the Unicode White_Space character at the front of s, or 0.
std::size_t leading_space(std::string_view s) {
    if (s.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(s[0]);
    if (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0d)) return 1;
    if (s.size() >= 2 && b0 == 0xc2) {
        const auto b1 = static_cast<unsigned char>(s[1]);
        if (b1 == 0x85 || b1 == 0xa0) return 2;
    }
    if (s.size() >= 3) {
        const auto b1 = static_cast<unsigned char>(s[1]);
        const auto b2 = static_cast<unsigned char>(s[2]);
        if (b0 == 0xe1 && b1 == 0x9a && b2 == 0x80) return 3;                 // U+1680
        if (b0 == 0xe2 && b1 == 0x80 && (b2 <= 0x8a || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf))
            return b2 >= 0x80 ? 3 : 0;                                        // U+2000..200A, 2028, 2029, 202F
        if (b0 == 0xe2 && b1 == 0x81 && b2 == 0x9f) return 3;                 // U+205F
        if (b0 == 0xe3 && b1 == 0x80 && b2 == 0x80) return 3;                 // U+3000
    }
    return 0;
}

// Length in bytes of the White_Space character that ends s, or 0.
std::size_t trailing_space(std::string_view s) {
    if (s.empty()) return 0;
    for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
        if (s.size() < n) break;
        std::string_view tail = s.substr(s.size() - n);
        if (leading_space(tail) == n) return n;
    }
    return 0;
}

std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        if (j > i) out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

std::vector<std::string_view> pieces(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (true) {
        std::size_t j = path.find('/', i);
        if (j == std::string_view::npos) {
            out.push_back(path.substr(i));
            break;
        }
        out.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

std::vector<std::string> ancestors(std::string_view path, std::string_view lead) {
    const auto comps = components(path);
    std::vector<std::string> out;
    std::string acc(lead);
    for (std::size_t i = 0; i + 1 < comps.size(); ++i) {
        acc += comps[i];
        acc += '/';
        out.push_back(acc);
    }
    out.emplace_back(path);
    return out;
}

Result<void> ensure_dir(const fs::path& dir) {
    std::error_code ec;
    if (fs::exists(dir, ec)) return {};
    fs::create_directories(dir, ec);
    // A folder that another thread made meanwhile is no failure.
    std::error_code probe;
    if (ec && !fs::is_directory(dir, probe)) return std::unexpected(platform::os_error(ec.value()));
    return {};
}

constexpr std::array<std::string_view, 28> kStoreKeys = {
    "s_change", "s_change_desc", "s_change_host", "s_change_status", "s_change_time", "s_color",
    "s_edit", "s_edit_op", "s_edit_src", "s_erasing", "s_file", "s_file_change", "s_file_op",
    "s_file_size", "s_file_src", "s_group", "s_hash", "s_host", "s_local", "s_lock", "s_login",
    "s_mac", "s_pending_writing", "s_privilege", "s_shelve", "s_ssl_group", "s_user", "s_workspace"};

constexpr std::array<std::string_view, 6> kConfigKeys = {"c_cert",       "c_login_history",
                                                          "c_login_ticket", "c_path_expand",
                                                          "c_preference", "c_version_status"};

} // namespace

fs::path get_exe_dir() {
    auto exe = platform::exe_path();
    if (exe && exe->has_parent_path()) return exe->parent_path();
    // Without the program's own path the working folder stands in; when even
    // that cannot be read the result is empty, never an exception.
    std::error_code ec;
    return fs::current_path(ec);
}

Result<fs::path> get_config_dir() {
    auto base = platform::user_config_base();
    if (!base) return fail("failed to get config dir");
    return *base / "hv";
}

Result<fs::path> get_path(std::string_view key) {
    const std::string k(key);
    std::string_view value;
    if (std::ranges::find(kConfigKeys, key) != kConfigKeys.end() ||
        std::ranges::find(kStoreKeys, key) != kStoreKeys.end()) {
        value = key.substr(2);
    } else if (key == "f_config") {
        value = "hvs.cfg";
    } else if (key == "f_log_dir") {
        value = "log";
    } else if (key == "f_ssl_dir") {
        value = "ssl";
    } else {
        return fail("unknown path for " + k);
    }
    const std::string_view prefix = key.substr(0, key.find('_'));
    if (prefix == "c") {
        auto dir = get_config_dir();
        if (!dir) return dir;
        if (auto made = ensure_dir(*dir); !made) return std::unexpected(made.error());
        return *dir / (std::string(value) + ".db");
    }
    if (prefix == "f") {
        fs::path p = get_exe_dir() / std::string(value);
        if (value == "hvs.cfg") return p;
        if (auto made = ensure_dir(p); !made) return std::unexpected(made.error());
        return p;
    }
    if (prefix == "s") return get_exe_dir() / (std::string(value) + ".db");
    return fail("unknown prefix for " + k);
}

Result<std::string> get_host_name() {
    auto name = platform::host_name();
    if (!name) return name;
    // A name that is not valid Unicode is refused; the error shows it with its
    // bad sequences replaced.
    if (utf8::first_fault(*name)) return fail(utf8::to_valid(*name));
    return name;
}

std::string normalize_path(std::string text) { return normalize_path_text(text); }

std::string_view trim_white_space(std::string_view text) {
    while (std::size_t n = leading_space(text)) text.remove_prefix(n);
    while (std::size_t n = trailing_space(text)) text.remove_suffix(n);
    return text;
}

std::string normalize_path_text(std::string_view text) {
    std::string out(trim_white_space(text));
    std::ranges::replace(out, '\\', '/');
    return out;
}

bool is_sub_path(std::string_view path, std::string_view prefix) {
    const std::string p = normalize_path_text(path);
    const std::string q = normalize_path_text(prefix);
    if (p.empty() || q.empty() || q.size() > p.size()) return false;
    if (p.compare(0, q.size(), q) != 0) return false;
    const auto pp = pieces(p);
    const auto qp = pieces(q);
    if (qp.size() < pp.size() && q.back() != '/') return false;
    const std::size_t n = std::min(pp.size(), qp.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (!pp[i].empty() && !qp[i].empty() && pp[i] != qp[i]) return false;
    }
    return true;
}

std::vector<std::string> arc_ancestor_dirs(std::string_view path) { return ancestors(path, "//"); }

std::vector<std::string> ancestor_dirs(std::string_view path) {
    return ancestors(path, path.starts_with('/') ? "/" : "");
}

std::string arc_parent_dir(std::string_view path) {
    const auto comps = components(path);
    if (comps.size() < 2) return "//";
    std::string out = "//";
    for (std::size_t i = 0; i + 1 < comps.size(); ++i) {
        out += comps[i];
        out += '/';
    }
    return out;
}

namespace {

// An open folder read entry by entry; closed on every path. Names come as the
// listing has them: on this platform a name may end with a blank or hold a
// backslash, and trimming or splitting it would name a file that does not exist.
class FolderReader {
  public:
    [[nodiscard]] static Result<FolderReader> open(const fs::path& folder) {
        return adopt(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    // Reads the folder open for reading at `fd`, which it takes over; a
    // negative `fd` is the failure of the open just made.
    [[nodiscard]] static Result<FolderReader> adopt(int fd) {
        if (fd < 0) return std::unexpected(platform::os_error(errno));
        DIR* dir = ::fdopendir(fd);
        if (dir == nullptr) {
            const int code = errno;
            ::close(fd);
            return std::unexpected(platform::os_error(code));
        }
        return FolderReader(dir);
    }
    FolderReader(FolderReader&& other) noexcept : m_dir(std::exchange(other.m_dir, nullptr)) {}
    FolderReader& operator=(FolderReader&&) = delete;
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;
    ~FolderReader() {
        if (m_dir != nullptr) ::closedir(m_dir);
    }

    [[nodiscard]] int fd() const { return ::dirfd(m_dir); }
    // The next entry other than "." and ".."; nullptr at the end, and where
    // the listing breaks off.
    [[nodiscard]] const dirent* next() {
        while (const dirent* entry = ::readdir(m_dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) return entry;
        return nullptr;
    }

  private:
    explicit FolderReader(DIR* dir) : m_dir(dir) {}
    DIR* m_dir;
};

// What a folder entry is, a link looked through: `file` and `folder` say what
// it leads to. The listings' rule for links is `entered`.
struct EntryKind {
    bool file = false;
    bool folder = false;
    bool link = false;

    // Whether a search below the folder goes into the entry.
    [[nodiscard]] bool entered() const { return folder && !link; }
};

// The listing's own type where it gives one; the file system is asked only
// about links and entries of unknown type. An entry that cannot be looked at
// is neither file nor folder.
EntryKind kind_of(int folder_fd, const dirent& entry) {
    switch (entry.d_type) {
    case DT_REG:
        return {.file = true};
    case DT_DIR:
        return {.folder = true};
    case DT_LNK:
    case DT_UNKNOWN:
        break;
    default:
        return {};
    }
    struct stat st {};
    if (entry.d_type == DT_UNKNOWN) {
        if (::fstatat(folder_fd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
        if (!S_ISLNK(st.st_mode)) return {.file = S_ISREG(st.st_mode), .folder = S_ISDIR(st.st_mode)};
    }
    if (::fstatat(folder_fd, entry.d_name, &st, 0) != 0) return {.link = true};
    return {.file = S_ISREG(st.st_mode), .folder = S_ISDIR(st.st_mode), .link = true};
}

// NOTE: O_PATH asks for no right to list the folder, only to pass through it
// and open what it holds; each listing opens "." in it for reading.
constexpr int held_folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;

using FolderId = std::pair<dev_t, ino_t>;

std::optional<FolderId> folder_id(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return FolderId{st.st_dev, st.st_ino};
}

// The walk below one open folder, depth first. Each folder it is in keeps its
// listing, read whole at once, and its descriptor, which the walk lets go of
// when the process has no descriptor left for the next open.
class DescriptorWalk {
  public:
    explicit DescriptorWalk(const OpenWalkVisitor& visit) : m_visit(visit) {}

    bool run(platform::UniqueFd folder, fs::path shown) {
        m_levels.push_back(enter(std::move(folder), std::move(shown)));
        while (!m_levels.empty()) {
            if (m_levels.back().next == m_levels.back().entries.size()) {
                if (!leave()) return true;
                continue;
            }
            Level& level = m_levels.back();
            const Entry& entry = level.entries[level.next++];
            fs::path path = level.path / entry.name;
            if (!m_visit(path, {entry.kind.file, entry.kind.link})) return false;
            if (!entry.kind.entered()) continue;
            // NOTE: O_NOFOLLOW, so that a folder replaced by a link since the
            // listing is not entered.
            platform::UniqueFd child(
                open_at(level.fd.get(), entry.name.c_str(), held_folder_flags | O_NOFOLLOW));
            if (child.get() < 0) continue;
            m_levels.push_back(enter(std::move(child), std::move(path)));
        }
        return true;
    }

  private:
    struct Entry {
        std::string name;
        EntryKind kind;
    };
    struct Level {
        platform::UniqueFd fd; // closed while descriptors ran short, until the walk comes back
        std::optional<FolderId> id;
        fs::path path;
        std::vector<Entry> entries; // none when the folder could not be listed
        std::size_t next = 0;
    };

    // openat, letting go of a folder held above when no descriptor is left;
    // the folder `at` itself is kept.
    int open_at(int at, const char* name, int flags) {
        for (;;) {
            const int fd = ::openat(at, name, flags);
            if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
            if (!let_go_of_one(at)) return fd;
        }
    }

    // The folder held longest goes first: the walk comes back to it last.
    bool let_go_of_one(int keep) {
        for (Level& level : m_levels) {
            if (level.fd.get() >= 0 && level.fd.get() != keep) {
                level.fd = platform::UniqueFd();
                return true;
            }
        }
        return false;
    }

    Level enter(platform::UniqueFd fd, fs::path path) {
        Level level{platform::UniqueFd(), folder_id(fd.get()), std::move(path), {}, 0};
        if (auto reader = FolderReader::adopt(open_at(fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
            while (const dirent* entry = reader->next())
                level.entries.push_back({entry->d_name, kind_of(reader->fd(), *entry)});
        }
        level.fd = std::move(fd);
        return level;
    }

    // Back to the folder above the one walked whole; false when it cannot be
    // reached again as the same folder.
    bool leave() {
        const Level done = std::move(m_levels.back());
        m_levels.pop_back();
        if (m_levels.empty() || m_levels.back().fd.get() >= 0) return true;
        platform::UniqueFd above(open_at(done.fd.get(), "..", held_folder_flags));
        if (above.get() < 0 || !m_levels.back().id || folder_id(above.get()) != m_levels.back().id)
            return false;
        m_levels.back().fd = std::move(above);
        return true;
    }

    const OpenWalkVisitor& m_visit;
    std::vector<Level> m_levels;
};

} // namespace

bool walk_open_folder(platform::UniqueFd folder, const fs::path& shown, const OpenWalkVisitor& visit) {
    return DescriptorWalk(visit).run(std::move(folder), shown);
}

bool walk_folder(const fs::path& folder, const WalkVisitor& visit) {
    // The folder given is looked through when it is a link; nothing below it is.
    platform::UniqueFd opened(::open(folder.c_str(), held_folder_flags));
    if (opened.get() < 0) return true;
    return walk_open_folder(std::move(opened), folder, [&visit](const fs::path& path, WalkedKind kind) {
        return visit(path, kind.regular_file);
    });
}

Result<FolderEntries> read_folder(const fs::path& folder) {
    auto reader = FolderReader::open(folder);
    if (!reader) return fail("cannot list " + folder.string() + ": " + reader.error().detail);
    FolderEntries entries;
    while (const dirent* entry = reader->next()) {
        const EntryKind kind = kind_of(reader->fd(), *entry);
        if (kind.file)
            entries.files.emplace_back(entry->d_name);
        else if (kind.folder)
            entries.folders.emplace_back(entry->d_name);
    }
    return entries;
}

bool holds_a_file(const fs::path& folder) {
    // The files of a folder are looked at before anything below it: the
    // search ends at the first, usually without a second folder opened.
    std::vector<std::string> below;
    {
        auto reader = FolderReader::open(folder);
        if (!reader) return false;
        while (const dirent* entry = reader->next()) {
            const EntryKind kind = kind_of(reader->fd(), *entry);
            if (kind.file) return true;
            if (kind.entered()) below.emplace_back(entry->d_name);
        }
    }
    return std::ranges::any_of(below,
                               [&folder](const std::string& name) { return holds_a_file(folder / name); });
}

std::vector<std::string> list_child_dirs_with_files(const fs::path& folder) {
    auto entries = read_folder(folder);
    if (!entries) return {};
    std::erase_if(entries->folders,
                  [&folder](const std::string& name) { return !holds_a_file(folder / name); });
    return std::move(entries->folders);
}

std::vector<std::string> list_child_files(const fs::path& folder) {
    auto entries = read_folder(folder);
    if (!entries) return {};
    return std::move(entries->files);
}

std::int64_t now_millis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t system_time_to_millis(fs::file_time_type t) {
    using namespace std::chrono;
    const auto sys = fs::file_time_type::clock::to_sys(t);
    return floor<milliseconds>(sys.time_since_epoch()).count();
}

std::string format_local_time(std::int64_t millis) {
    std::int64_t secs = millis / 1000;
    std::int64_t rem = millis % 1000;
    if (rem < 0) {
        rem += 1000;
        secs -= 1;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    if (::localtime_r(&t, &tm) == nullptr) return std::to_string(millis) + " ms";
    const long long year = static_cast<long long>(tm.tm_year) + 1900;
    char buf[64];
    if (year >= 0 && year <= 9999) {
        std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d %02d:%02d:%02d", year, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
    } else {
        std::snprintf(buf, sizeof buf, "%+05lld-%02d-%02d %02d:%02d:%02d", year, tm.tm_mon + 1, tm.tm_mday,
                      tm.tm_hour, tm.tm_min, tm.tm_sec);
    }
    std::string out = buf;
    if (rem != 0) {
        char ms[8];
        std::snprintf(ms, sizeof ms, ".%03lld", static_cast<long long>(rem));
        out += ms;
    }
    return out;
}

} // namespace hvlib::path
