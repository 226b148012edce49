#include "hvclib/src/workspace_bounds.hpp"

#include "hvlib/src/log.hpp"
#include "hvlib/src/path.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace hvclib::bounds {

using hvlib::db::workspace::map_arc_to_local;

namespace {

bool clean_components(std::string_view rest) {
    for (;;) {
        const std::size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

// An absolute path of at least one folder below "/", each component a name.
bool usable_root(std::string_view root) {
    if (!root.starts_with('/') || root.size() < 2 || !valid_file_name(root)) return false;
    return clean_components(root.substr(1));
}

struct FreeDeleter {
    void operator()(char* p) const noexcept { std::free(p); }
};

std::optional<std::string> real_path(const std::string& path) {
    std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
    if (!resolved) return std::nullopt;
    return std::string(resolved.get());
}

// The absolute path with every link on the way that exists resolved; below
// the first component that does not exist the rest is taken as written.
// None when a link cannot be resolved (dangling, a loop) or a component
// cannot be asked about.
std::optional<std::string> resolve_links(std::string_view path) {
    std::string current;
    std::string_view rest = path.substr(1);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (piece.empty()) continue;
        std::string next = current + "/" + std::string(piece);
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
            // Nothing below a missing entry can be a link yet.
            next += rest.empty() ? "" : "/" + std::string(rest);
            return next;
        }
        if (S_ISLNK(st.st_mode)) {
            auto target = real_path(next);
            if (!target) return std::nullopt;
            next = std::move(*target);
        }
        current = std::move(next);
    }
    return current.empty() ? std::string("/") : current;
}

// Whether the path rules (white space trimmed at either end, "\" read as
// "/") leave the text as it is.
bool reads_unchanged(std::string_view path) {
    return hvlib::path::normalize_path_text(path) == path;
}

bool lies_below(std::string_view path, std::string_view root, bool or_equal) {
    if (or_equal && path == root) return true;
    if (root == "/") return path.size() > 1 && path.starts_with('/');
    return path.size() > root.size() + 1 && path.starts_with(root) && path[root.size()] == '/';
}

} // namespace

std::string outside_text(std::string_view path) {
    std::string text(path);
    text += " -- outside workspace";
    return text;
}

std::string invalid_name_text(std::string_view path) {
    // NOTE: the NUL is shown, not written: a text with one in it would end
    // there in a window and in most tools.
    std::string text;
    for (const char c : path) {
        if (c == '\0') {
            text += "\\0";
        } else {
            text += c;
        }
    }
    text += " -- invalid file name";
    return text;
}

bool valid_file_name(std::string_view path) {
    return path.find('\0') == std::string_view::npos;
}

hvlib::Result<WorkspaceBounds> WorkspaceBounds::make(const hvlib::proto::WorkspaceItem& workspace) {
    std::string root = hvlib::path::normalize_path_text(workspace.root);
    while (root.size() > 1 && root.ends_with('/'))
        root.pop_back();
    if (!usable_root(root)) {
        return hvlib::fail("invalid workspace root \"" + workspace.root +
                           "\": it must be an absolute path that names a folder");
    }
    return WorkspaceBounds(std::move(root),
                           hvlib::db::workspace::parse_mapping(workspace.root, workspace.mapping));
}

bool WorkspaceBounds::contains(std::string_view local_path) const {
    const std::string path = hvlib::path::normalize_path_text(local_path);
    const std::string prefix = m_root + "/";
    if (!path.starts_with(prefix) || path.size() == prefix.size()) return false;
    return clean_components(std::string_view(path).substr(prefix.size()));
}

bool WorkspaceBounds::reachable(std::string_view local_path, Reach reach) const {
    FolderLinks pass;
    return reachable_in(local_path, reach, pass);
}

bool WorkspaceBounds::reachable_in(std::string_view local_path, Reach reach, FolderLinks& pass) const {
    const std::string path = hvlib::path::normalize_path_text(local_path);
    if (!contains(path) || !valid_file_name(path)) return false;
    if (!pass.m_root) pass.m_root = resolve_links(m_root);
    const std::optional<std::string>& root = *pass.m_root;
    if (!root) return false;
    if (reach == Reach::File) {
        const auto resolved = resolve_links(path);
        return resolved && lies_below(*resolved, *root, false);
    }
    std::string folder = path.substr(0, path.rfind('/'));
    if (pass.m_folder != folder) {
        pass.m_resolved = resolve_links(folder);
        pass.m_folder = std::move(folder);
    }
    return pass.m_resolved && lies_below(*pass.m_resolved, *root, true);
}

bool WorkspaceBounds::folder_reachable(std::string_view folder, Reach reach) const {
    std::string path = hvlib::path::normalize_path_text(folder);
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path == m_root || reachable(path, reach);
}

WorkspaceBounds::Placement WorkspaceBounds::place(std::string_view arc_path, Reach reach) const {
    FolderLinks pass;
    return place_in(arc_path, reach, pass);
}

WorkspaceBounds::Placement WorkspaceBounds::place_by_name(std::string_view arc_path) const {
    FolderLinks pass;
    return place_in(arc_path, std::nullopt, pass);
}

WorkspaceBounds::Placement WorkspaceBounds::place_in(std::string_view arc_path, std::optional<Reach> reach,
                                                     FolderLinks& pass) const {
    const MappedPath mapped = map_arc_to_local(arc_path, m_rules);
    switch (mapped.kind()) {
    case MappedPath::Kind::Excluded:
        return {Outcome::Excluded, {}};
    case MappedPath::Kind::NotMapped:
        return {Outcome::NotMapped, {}};
    case MappedPath::Kind::Mapped:
        break;
    }
    // NOTE: the mapping reads the path as the path rules do; one that they
    // change would reach another file than the one the server named.
    if (!reads_unchanged(arc_path)) return {Outcome::InvalidName, std::string(arc_path)};
    std::string local = hvlib::path::normalize_path_text(mapped.text());
    if (!valid_file_name(local)) return {Outcome::InvalidName, std::move(local)};
    const bool inside = reach ? reachable_in(local, *reach, pass) : contains(local);
    return {inside ? Outcome::Inside : Outcome::Outside, std::move(local)};
}

hvlib::Result<std::string> WorkspaceBounds::check_claimed(std::string_view arc_path,
                                                          std::string_view claimed_local, Reach reach) const {
    FolderLinks pass;
    return check_claimed(arc_path, claimed_local, reach, pass);
}

hvlib::Result<std::string> WorkspaceBounds::check_claimed(std::string_view arc_path,
                                                          std::string_view claimed_local, Reach reach,
                                                          FolderLinks& pass) const {
    if (!valid_file_name(claimed_local) || !reads_unchanged(claimed_local))
        return hvlib::fail(invalid_name_text(claimed_local));
    const Placement p = place_in(arc_path, reach, pass);
    if (p.outcome == Outcome::InvalidName) return hvlib::fail(unusable_text(arc_path, p));
    if (p.outcome == Outcome::Inside && p.local_path == claimed_local) return p.local_path;
    return hvlib::fail(outside_text(claimed_local));
}

// ---- SettledFolders ----

namespace {

using Miss = SettledFolders::Miss;
using hvlib::platform::UniqueFd;

// NOTE: O_PATH asks for no right to list the folder, only to pass through it.
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
// NOTE: O_NONBLOCK so that a FIFO put where a file was expected is opened at
// once instead of waiting for a writer, for the caller to refuse; on a
// regular file it changes nothing, so it stays set.
constexpr int file_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
// More folders than any path holds: a climb that has met neither the root nor
// the top by then is taken as outside.
constexpr int max_climb = 4096;

std::unexpected<Miss> system_miss(int code) {
    return std::unexpected(Miss{false, hvlib::platform::os_error(code)});
}

std::unexpected<Miss> outside_miss() {
    return std::unexpected(Miss{true, hvlib::HvError("")});
}

// The folder part and the last name of an absolute path; "" for the folder
// of a name right below "/".
std::pair<std::string_view, std::string> split_last(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {std::string_view(), std::string(path)};
    return {path.substr(0, slash), std::string(path.substr(slash + 1))};
}

SettledFolders::Reached<std::string> real_path_of(int fd) {
    auto path = hvlib::platform::open_path(fd);
    if (!path) return std::unexpected(Miss{false, std::move(path.error())});
    return std::move(*path);
}

SettledFolders::Reached<std::pair<std::uint64_t, std::uint64_t>> id_of(int fd) {
    auto facts = hvlib::platform::open_file_facts(fd);
    if (!facts) return std::unexpected(Miss{false, std::move(facts.error())});
    return std::pair{facts->device, facts->inode};
}

} // namespace

SettledFolders::Reached<int> SettledFolders::folder(std::string_view path, Look look) {
    if (m_folder_fd.get() >= 0 && path == m_folder) {
        if (look == Look::First) return m_folder_fd.get();
        // NOTE: the folder held open must still be where it was found: moved
        // away, out of the workspace with a link left at its name, or with a
        // folder above it, the system knows it by another path now.
        auto now = hvlib::platform::open_path(m_folder_fd.get());
        if (!now) return std::unexpected(Miss{false, std::move(now.error())});
        if (*now != m_folder_real) return std::unexpected(Miss{false, hvlib::HvError(""), true});
        // A name that went through a link when the folder was opened must
        // still lead to it: one look at the name, links and all; nothing is
        // opened through it, only its identity compared.
        if (m_folder_real != path) {
            auto again = hvlib::platform::file_facts(path.empty() ? std::string("/") : std::string(path));
            if (!again) return std::unexpected(Miss{false, std::move(again.error())});
            if (FileId{again->device, again->inode} != m_folder_id)
                return std::unexpected(Miss{false, hvlib::HvError(""), true});
        }
        return m_folder_fd.get();
    }
    m_folder_fd = UniqueFd();
    m_folder.clear();
    if (!m_root_settled) {
        m_root_settled = true;
        auto settled = [this]() -> Reached<std::string> {
            const UniqueFd root(::open(m_bounds->root().c_str(), folder_flags));
            if (root.get() < 0) return system_miss(errno);
            auto id = id_of(root.get());
            if (!id) return std::unexpected(std::move(id.error()));
            m_inside.insert(*id);
            return real_path_of(root.get());
        }();
        if (settled) {
            m_root_real = std::move(*settled);
        } else {
            m_root_failure = std::move(settled.error().error);
        }
    }
    if (m_root_failure) return std::unexpected(Miss{false, *m_root_failure});
    const std::string name = path.empty() ? std::string("/") : std::string(path);
    UniqueFd fd(::open(name.c_str(), folder_flags));
    if (fd.get() < 0) return system_miss(errno);
    auto id = id_of(fd.get());
    if (!id) return std::unexpected(std::move(id.error()));
    if (!m_inside.contains(*id)) {
        auto inside = climb(fd, *id);
        if (!inside) return std::unexpected(std::move(inside.error()));
        if (!*inside) return outside_miss();
    }
    // The folders this pass found inside may have moved out since: where the
    // folder is now, by the path the system knows it by, settles it too.
    auto real = real_path_of(fd.get());
    if (!real) return std::unexpected(std::move(real.error()));
    if (!lies_below(*real, m_root_real, true)) return outside_miss();
    m_folder = std::string(path);
    m_folder_fd = std::move(fd);
    m_folder_id = *id;
    m_folder_real = std::move(*real);
    return m_folder_fd.get();
}

SettledFolders::Reached<bool> SettledFolders::climb(const UniqueFd& folder, FileId id) {
    std::vector<FileId> below{id};
    UniqueFd held;
    int at = folder.get();
    for (int step = 0; step < max_climb; ++step) {
        UniqueFd parent(::openat(at, "..", folder_flags));
        if (parent.get() < 0) return system_miss(errno);
        auto parent_id = id_of(parent.get());
        if (!parent_id) return std::unexpected(std::move(parent_id.error()));
        if (m_inside.contains(*parent_id)) {
            m_inside.insert(below.begin(), below.end());
            return true;
        }
        // ".." of the top of the file system is the top itself.
        if (*parent_id == below.back()) return false;
        below.push_back(*parent_id);
        held = std::move(parent);
        at = held.get();
    }
    return false;
}

SettledFolders::Reached<SettledFolders::OpenFile> SettledFolders::open_in(std::string_view local_path) {
    const auto [folder_path, name] = split_last(local_path);
    auto in = folder(folder_path);
    if (!in) return std::unexpected(std::move(in.error()));
    UniqueFd file(::openat(*in, name.c_str(), file_flags));
    if (file.get() >= 0) return OpenFile{std::move(file), false};
    if (errno != ELOOP) return system_miss(errno);
    // The name is a link: the file it leads to is opened in its own folder,
    // settled like any other.
    const auto target = real_path(std::string(local_path));
    if (!target) return outside_miss();
    const auto [target_folder, target_name] = split_last(*target);
    auto target_in = folder(target_folder);
    if (!target_in) return std::unexpected(std::move(target_in.error()));
    UniqueFd reached(::openat(*target_in, target_name.c_str(), file_flags));
    if (reached.get() < 0) return system_miss(errno);
    return OpenFile{std::move(reached), true};
}

SettledFolders::Reached<SettledFolders::Facts> SettledFolders::facts_in(std::string_view local_path,
                                                                        Look look) {
    const auto [folder_path, name] = split_last(local_path);
    auto in = folder(folder_path, look);
    if (!in) return std::unexpected(std::move(in.error()));
    auto facts = hvlib::platform::entry_facts(*in, name.c_str());
    if (!facts) return std::unexpected(Miss{false, std::move(facts.error())});
    if (!facts->link) return Facts{*facts, false};
    const auto target = real_path(std::string(local_path));
    if (!target) return outside_miss();
    const auto [target_folder, target_name] = split_last(*target);
    auto target_in = folder(target_folder, look);
    if (!target_in) return std::unexpected(std::move(target_in.error()));
    auto reached = hvlib::platform::entry_facts(*target_in, target_name.c_str());
    if (!reached) return std::unexpected(Miss{false, std::move(reached.error())});
    // A link put where the resolved name was a moment ago.
    if (reached->link) return system_miss(ELOOP);
    return Facts{*reached, true};
}

template <class T>
SettledFolders::Reached<T> SettledFolders::judged(std::string_view local_path, Reached<T> reached) const {
    if (reached || reached.error().outside) return reached;
    if (!m_bounds->reachable(local_path, Reach::File)) return outside_miss();
    return reached;
}

SettledFolders::Reached<SettledFolders::OpenFile> SettledFolders::open(std::string_view local_path) {
    if (!m_bounds->contains(local_path) || !valid_file_name(local_path)) return outside_miss();
    return judged(local_path, open_in(local_path));
}

SettledFolders::Reached<SettledFolders::Facts> SettledFolders::facts(std::string_view local_path) {
    if (!m_bounds->contains(local_path) || !valid_file_name(local_path)) return outside_miss();
    return judged(local_path, facts_in(local_path, Look::First));
}

SettledFolders::Reached<SettledFolders::Facts> SettledFolders::facts_again(std::string_view local_path) {
    if (!m_bounds->contains(local_path) || !valid_file_name(local_path)) return outside_miss();
    return judged(local_path, facts_in(local_path, Look::Again));
}

void SettledFolders::start_pass() {
    m_folder_fd = UniqueFd();
    m_folder.clear();
    m_inside.clear();
    m_root_settled = false;
    m_root_failure.reset();
    m_root_real.clear();
}

hvlib::HvError SettledFolders::failure(std::string_view local_path, Miss miss) {
    if (miss.outside) return hvlib::HvError(outside_text(local_path));
    return std::move(miss.error);
}

SettledFolders::Reached<UniqueFd> SettledFolders::open_folder(std::string_view path) {
    std::string_view folder_path = path;
    while (folder_path.size() > 1 && folder_path.ends_with('/'))
        folder_path.remove_suffix(1);
    const bool named_inside = folder_path == m_bounds->root() || m_bounds->contains(folder_path);
    if (!named_inside || !valid_file_name(folder_path)) return outside_miss();
    auto in = folder(folder_path);
    if (!in) {
        // As judged(): a folder that cannot be opened is told outside when
        // its name leads out.
        if (in.error().outside || m_bounds->folder_reachable(folder_path)) return std::unexpected(in.error());
        return outside_miss();
    }
    // NOTE: "." in the folder held open is that folder again, not its path.
    UniqueFd own(::openat(*in, ".", folder_flags));
    if (own.get() < 0) return system_miss(errno);
    return own;
}

std::string unusable_text(std::string_view arc_path, const WorkspaceBounds::Placement& placement) {
    using Outcome = WorkspaceBounds::Outcome;
    switch (placement.outcome) {
    case Outcome::Excluded:
        return std::string(arc_path) + " -- is disabled in workspace";
    case Outcome::NotMapped:
        return std::string(arc_path) + " -- is not mapped in workspace";
    case Outcome::InvalidName:
        return invalid_name_text(placement.local_path);
    case Outcome::Outside:
    case Outcome::Inside:
        break;
    }
    return outside_text(placement.local_path);
}

void warn_unusable(std::string_view log_target, std::string_view text, std::source_location where) {
    hvlib::log::warn(log_target, text, where);
}

} // namespace hvclib::bounds
