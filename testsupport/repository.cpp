/*
 * Lookups on the in-memory repository: access levels through group membership and privilege paths,
 * login tickets, contents keyed by hash, and the numbering of changes and file versions.
 * commit_version appends a version and records it in its change only when that change already
 * exists, so new_change comes first for the change to list it. known_paths joins submitted files
 * with files opened in pending changes, and expand_arc selects from that set.
 */
#include "testsupport/repository.hpp"

#include "testsupport/content.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <random>

namespace hvtest {

namespace {

// The order matches the Access enumerators, so an index cast to Access gives the level of that
// name.
constexpr std::array<std::string_view, 6> kAccessNames = {"NoAccess", "Access", "Read",
                                                          "Edit",     "Write",  "Admin"};

// An empty rule matches only an empty arc path.
bool path_covers(const std::string& rule, const std::string& arc) {
    if (rule.ends_with('/')) return arc.starts_with(rule);
    return rule == arc;
}

} // namespace

std::int64_t now_millis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Workspace::root_text() const {
    // "/ws" gives "/ws/", "/ws/" stays as it is, and an empty root stays empty rather than
    // becoming "/".
    if (root.empty() || root.ends_with('/')) return root;
    return root + "/";
}

std::optional<Access> access_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kAccessNames.size(); ++i) {
        if (kAccessNames[i] == name) return static_cast<Access>(i);
    }
    return std::nullopt;
}

bool Repository::is_admin(const std::string& user) const {
    auto it = users.find(user);
    if (it == users.end()) return false;
    const auto& g = it->second.groups;
    return std::find(g.begin(), g.end(), kAdminGroup) != g.end();
}

Access Repository::access_of(const std::string& user, const std::string& arc) const {
    // Admins get Admin before any privilege is looked at, so no entry can lower them.
    if (is_admin(user)) return Access::Admin;
    auto it = users.find(user);
    if (it == users.end()) return Access::NoAccess;
    // The user's groups and every group above them.
    std::set<std::string> member_of;
    // Walks parents breadth-first; the set stops cycles and repeats. A user in "dev", whose parent
    // "eng" has parent "all", ends with {dev, eng, all}.
    std::deque<std::string> todo(it->second.groups.begin(), it->second.groups.end());
    while (!todo.empty()) {
        std::string g = todo.front();
        todo.pop_front();
        if (!member_of.insert(g).second) continue;
        if (auto git = groups.find(g); git != groups.end()) {
            todo.insert(todo.end(), git->second.parents.begin(), git->second.parents.end());
        }
    }
    // The most specific entry decides; among equally specific ones, the newest.
    const Privilege* best = nullptr;
    for (const auto& [id, p] : privileges) {
        if (!member_of.contains(p.group_name) || !path_covers(p.path, arc)) continue;
        // With ">=", a later entry in id order replaces an equally long one. For
        // "//depot/assets/a.bin", "//depot/assets/" (15 characters) beats "//depot/" (8).
        if (best == nullptr || p.path.size() >= best->path.size()) best = &p;
    }
    // No covering entry leaves the path writable; a permission name outside the list gives
    // NoAccess.
    if (best == nullptr) return Access::Write;
    return access_from_name(best->permission).value_or(Access::NoAccess);
}

std::string Repository::issue_ticket(const std::string& user) {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device rd;
    std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^
                        static_cast<std::uint64_t>(now_millis()));
    std::string ticket;
    // Draws hex digits up to 32; a ticket already issued is cleared and drawn again, so no two
    // stored tickets are equal.
    while (ticket.size() < 32 || tickets.contains(ticket)) {
        if (ticket.size() >= 32) ticket.clear();
        ticket.push_back(digits[gen() & 0x0f]);
    }
    tickets[ticket] = user;
    return ticket;
}

std::string Repository::store_content(const std::string& bytes) {
    std::string hash = content::content_hash(bytes);
    // An existing entry under the same hash is overwritten.
    contents[hash] = bytes;
    return hash;
}

std::int64_t Repository::new_change(ChangeStatus status, const std::string& user, const std::string& host,
                                    const std::string& workspace, const std::string& desc) {
    Change c;
    // next_change is advanced, so consecutive calls give consecutive numbers.
    c.number = next_change++;
    c.status = status;
    c.user = user;
    c.host = host;
    c.workspace = workspace;
    c.desc = desc;
    c.time = now_millis();
    changes[c.number] = c;
    return c.number;
}

std::int64_t Repository::commit_version(const std::string& arc, const std::string& op,
                                        const std::string& hash, std::int64_t size, std::int64_t change,
                                        const std::string& user, const std::string& host,
                                        const std::string& workspace) {
    ArcFile& file = files[arc];
    FileVersion v;
    // A file with two versions gets version 3.
    v.version = static_cast<std::int64_t>(file.versions.size()) + 1;
    v.op = op;
    // A delete stores an empty hash and size 0, whatever was passed.
    v.hash = op == "delete" ? "" : hash;
    v.size = op == "delete" ? 0 : size;
    v.change = change;
    v.time = now_millis();
    v.user = user;
    v.host = host;
    v.workspace = workspace;
    file.versions.push_back(v);
    // An unknown change number still adds the version, but no change lists it.
    if (auto it = changes.find(change); it != changes.end()) {
        it->second.files.push_back({arc, v.version, op});
    }
    return v.version;
}

Change* Repository::pending(std::int64_t number) {
    auto it = changes.find(number);
    // Unknown and submitted numbers both give null.
    if (it == changes.end() || it->second.status != ChangeStatus::Pending) return nullptr;
    return &it->second;
}

Change* Repository::self_pending_of(const std::string& user, const std::string& workspace,
                                    const std::string& arc) {
    // When several pendings open the file, the lowest number wins, as the map iterates in number
    // order.
    for (auto& [number, c] : changes) {
        if (c.status == ChangeStatus::Pending && c.user == user && c.workspace == workspace &&
            c.opened.contains(arc)) {
            return &c;
        }
    }
    return nullptr;
}

std::set<std::string> Repository::known_paths() const {
    std::set<std::string> out;
    for (const auto& [arc, f] : files)
        out.insert(arc);
    for (const auto& [number, c] : changes) {
        // Opened paths of submitted changes are not added.
        if (c.status != ChangeStatus::Pending) continue;
        for (const auto& [arc, op] : c.opened)
            out.insert(arc);
    }
    return out;
}

std::set<std::string> Repository::expand_arc(const std::string& arc) const {
    std::set<std::string> out;
    // "//a/b" and "//a/b/" both give the folder "//a/b/": "//a/b/c" matches either, "//a/bc"
    // neither.
    std::string folder = arc.ends_with('/') ? arc : arc + "/";
    for (const std::string& p : known_paths()) {
        if (p == arc || p.starts_with(folder)) out.insert(p);
    }
    return out;
}

std::int64_t Repository::version_at_change(const std::string& arc, std::int64_t change) const {
    auto it = files.find(arc);
    if (it == files.end()) return 0;
    std::int64_t found = 0;
    for (const FileVersion& v : it->second.versions) {
        // The last version in order with a change at or below the given number wins: versions in
        // changes 2, 5 and 9 give version 2 at change 6.
        if (v.change <= change) found = v.version;
    }
    return found;
}

} // namespace hvtest
