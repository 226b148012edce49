// File commands answered without file contents: add, edit, delete, erase,
// find, history, lock, unlock, listing, revert, status and the shelf queries.

#include "testsupport/session.hpp"

#include <algorithm>

namespace hvtest {

namespace {

using Replies = std::vector<Reply>;

// Wraps one message as a one-element reply list flagged Error. The commands use it for refusals
// that end the call before any per-file warnings have been collected.
Replies error(std::string text) {
    return {{Flag::Error, std::move(text)}};
}

// Each byte goes through unsigned char before std::tolower, so bytes above 127 never reach tolower
// as negative values. find uses this for case-insensitive name matching.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Returns the text after the last slash, or the whole text when there is no slash. For example,
// "//a/b.txt" gives "b.txt" and "//a/" gives "".
std::string base_name(const std::string& arc) {
    std::size_t slash = arc.rfind('/');
    return slash == std::string::npos ? arc : arc.substr(slash + 1);
}

} // namespace

// The workspace, filter and target pending are all checked before any file is looked at. After
// that, each rejected file only adds a warning. Changes are made only when at least one file
// passes every check.
Session::Replies Session::add_files() {
    std::string ws_name = text("workspace");
    if (workspace_named(ws_name) == nullptr) return error("workspace " + ws_name + " not found");
    auto filter = make_filter(text("rgx"));
    if (!filter) return error(filter.error().detail);
    std::int64_t target = integer("pending");
    if (!usable_target_pending(target)) return error("pending " + std::to_string(target) + " not found");

    Replies replies;
    std::vector<std::string> added;
    for (const std::string& arc : texts("arc_file_list")) {
        // Files the filter rejects, and repeats of a path already accepted, are dropped without a
        // warning. The repeat test is a linear search of added.
        if (!filter->matches(arc) || std::find(added.begin(), added.end(), arc) != added.end()) continue;
        // Only full arc file paths are accepted: the path must start with "//" and must not end
        // with a folder slash.
        if (!arc.starts_with("//") || arc.ends_with('/')) {
            replies.push_back({Flag::Warning, arc + " -- not an arc file path"});
            continue;
        }
        if (repo().access_of(m_user, arc) < Access::Edit) {
            replies.push_back({Flag::Warning, arc + " -- no permission"});
            continue;
        }
        // A file whose latest version is a delete counts as absent, so it can be added again.
        if (auto f = repo().files.find(arc); f != repo().files.end() && !f->second.latest_is_deleted()) {
            replies.push_back({Flag::Warning, arc + " -- already exists on server"});
            continue;
        }
        // Refused when the caller already has this path open in one of their pendings for this
        // workspace, whatever the op.
        if (Change* c = repo().self_pending_of(m_user, ws_name, arc)) {
            replies.push_back(
                {Flag::Warning, arc + " -- already opened in pending " + std::to_string(c->number)});
            continue;
        }
        added.push_back(arc);
    }
    // When nothing was accepted, the error is appended after the warnings and no pending is
    // created.
    if (added.empty()) {
        replies.push_back({Flag::Error, "no file was added"});
        return replies;
    }
    // A target of zero or below asks for a fresh pending, and the number returned by new_change is
    // used from here on. A positive target was already accepted by usable_target_pending.
    if (target <= 0) target = repo().new_change(ChangeStatus::Pending, m_user, m_host, ws_name, "");
    for (const std::string& arc : added)
        repo().changes[target].opened[arc] = "add";
    Json info;
    info["pending"] = target;
    info["arc_file_list"] = added;
    replies.push_back({Flag::Ok, dump(info)});
    return replies;
}

// Serves both the edit and the delete ops, given as op. A file the caller already has open for the
// same op, in any of their pendings, counts as included but is not moved to the target. Only files
// not yet open are recorded in the target.
Session::Replies Session::open_files(const std::string& op) {
    std::string ws_name = text("workspace");
    Workspace* ws = workspace_named(ws_name);
    if (ws == nullptr) return error("workspace " + ws_name + " not found");
    auto filter = make_filter(text("rgx"));
    if (!filter) return error(filter.error().detail);
    std::int64_t target = integer("pending");
    if (!usable_target_pending(target)) return error("pending " + std::to_string(target) + " not found");

    Replies replies;
    std::vector<std::string> unmapped;
    // Workspace paths that no mapping rule covers come back in unmapped. They become warnings but
    // do not stop the call.
    std::set<std::string> arcs = resolve(ws, texts("path_list"), &unmapped);
    for (const std::string& path : unmapped)
        replies.push_back({Flag::Warning, path + " -- not mapped in workspace"});
    std::vector<std::string> included;
    std::vector<std::string> to_open;
    std::int64_t already_in = 0;
    for (const std::string& arc : arcs) {
        if (!filter->matches(arc)) continue;
        auto f = repo().files.find(arc);
        if (f == repo().files.end() || f->second.latest_is_deleted()) {
            replies.push_back({Flag::Warning, arc + " -- no such file on server"});
            continue;
        }
        if (repo().access_of(m_user, arc) < Access::Edit) {
            replies.push_back({Flag::Warning, arc + " -- no permission"});
            continue;
        }
        // A lock held by someone else blocks opening. A lock held by the caller in this workspace
        // does not.
        if (auto l = repo().locks.find(arc); l != repo().locks.end() && !held_by_self(l->second, ws_name)) {
            replies.push_back({Flag::Warning, arc + " -- locked by " + holder_text(l->second)});
            continue;
        }
        if (Change* c = repo().self_pending_of(m_user, ws_name, arc)) {
            // A file already open under a different op is refused. One already open under the same
            // op is kept as included without reopening it.
            if (c->opened[arc] != op) {
                replies.push_back({Flag::Warning, arc + " -- already opened for " + c->opened[arc] +
                                                      " in pending " + std::to_string(c->number)});
                continue;
            }
            // Only the first pending found holding an already-open file is remembered, for the
            // reply.
            if (already_in == 0) already_in = c->number;
        } else {
            to_open.push_back(arc);
        }
        included.push_back(arc);
    }
    if (included.empty()) {
        replies.push_back({Flag::Error, "no file was opened for " + op});
        return replies;
    }
    // A new pending is created only when at least one file actually needs opening. A call that
    // finds every file already open creates none.
    if (!to_open.empty() && target <= 0) {
        target = repo().new_change(ChangeStatus::Pending, m_user, m_host, ws_name, "");
    }
    for (const std::string& arc : to_open)
        repo().changes[target].opened[arc] = op;
    // The reply names the target when anything was newly opened, otherwise the first pending that
    // already held a file. For example, two files both already open for edit in pending 7 give "2
    // file(s) opened for edit in pending 7".
    std::int64_t pending = to_open.empty() ? already_in : target;
    replies.push_back({Flag::Ok, std::to_string(included.size()) + " file(s) opened for " + op +
                                     " in pending " + std::to_string(pending)});

    Json info;
    info["pending"] = pending;
    // Edit answers with plain arc paths. Delete answers with one item per file, holding its local
    // path and the modification time from the workspace's have record, or null where the file is
    // unmapped or not held.
    if (op == "edit") {
        info["arc_file_list"] = included;
    } else {
        std::vector<MappingRule> rules = ws->rules();
        Json items = Json::array();
        for (const std::string& arc : included) {
            Json item;
            item["arc_file"] = arc;
            MapResult local = map_arc_to_local(arc, rules);
            item["client_file"] = local.mapped() ? Json(local.path) : Json(nullptr);
            auto have = ws->have.find(arc);
            item["mod_time"] = have != ws->have.end() ? Json(have->second.mod_time) : Json(nullptr);
            items.push_back(item);
        }
        info["delete_item_list"] = items;
    }
    replies.push_back({Flag::Recv, dump(info)});
    return replies;
}

// Only admins may erase. Each given path matches that exact arc or anything under it as a folder.
// Files opened or shelved in any pending of any user are reported as unable and left alone. The
// others are removed from the file table, the locks and every workspace's have records.
Session::Replies Session::erase() {
    if (!repo().is_admin(m_user)) return error(std::string(kNotAdmin));
    auto filter = make_filter(text("rgx"));
    if (!filter) return error(filter.error().detail);
    std::set<std::string> targets;
    for (const std::string& given : texts("arc_path_list")) {
        // The slash is added so that "//a/b" matches "//a/b/x.txt" but not "//a/bc.txt".
        std::string folder = given.ends_with('/') ? given : given + "/";
        for (const auto& [arc, f] : repo().files) {
            if ((arc == given || arc.starts_with(folder)) && filter->matches(arc)) targets.insert(arc);
        }
    }
    Json erased = Json::array();
    Json unable = Json::array();
    for (const std::string& arc : targets) {
        bool in_use = false;
        // Every pending of every user is scanned, not only the caller's.
        for (const auto& [n, c] : repo().changes) {
            if (c.status == ChangeStatus::Pending && (c.opened.contains(arc) || c.shelved.contains(arc)))
                in_use = true;
        }
        if (in_use) {
            unable.push_back(arc);
            continue;
        }
        repo().files.erase(arc);
        repo().locks.erase(arc);
        for (auto& [name, w] : repo().workspaces)
            w.have.erase(arc);
        erased.push_back(arc);
    }
    Json info;
    info["process_erasing_path_list"] = erased;
    info["unable_to_deleted_file_list"] = unable;
    return {{Flag::Recv, dump(info)}};
}

// Lists files under a folder whose base name contains name, ignoring case. An empty name matches
// every file. Files whose latest version is a delete are listed only when include_deleted is set.
// Matches are collected in file-table order and then paged.
Session::Replies Session::find() {
    auto filter = make_filter(text("rgx"));
    if (!filter) return error(filter.error().detail);
    std::string path = text("path");
    // Only files strictly below the folder qualify. A file whose path equals the given path itself
    // is not listed.
    std::string folder = path.ends_with('/') ? path : path + "/";
    std::string name = lower(text("name"));
    std::vector<std::pair<std::string, bool>> found;
    for (const auto& [arc, f] : repo().files) {
        if (!arc.starts_with(folder)) continue;
        bool deleted = f.latest_is_deleted();
        if (deleted && !flag("include_deleted")) continue;
        if (!filter->matches(arc) || lower(base_name(arc)).find(name) == std::string::npos) continue;
        found.emplace_back(arc, deleted);
    }
    Json list = Json::array();
    for (const auto& [arc, deleted] : page(std::move(found), 0, integer("max_number"), flag("descending"))) {
        Json item;
        item["path"] = arc;
        item["latest_is_deleted"] = deleted;
        list.push_back(item);
    }
    return {{Flag::Ok, dump(list)}};
}

// History is served for any arc still in the file table, including one whose latest version is a
// delete. An erased file gives the "file not found" error.
Session::Replies Session::history() {
    std::string arc = text("file");
    auto f = repo().files.find(arc);
    if (f == repo().files.end()) return error("file not found: " + arc);
    Json list = Json::array();
    for (const FileVersion& v :
         page(f->second.versions, integer("offset"), integer("max_number"), flag("descending"))) {
        Json item;
        item["version"] = v.version;
        item["op"] = v.op;
        item["time"] = v.time;
        item["submitted_user"] = v.user;
        item["submitted_host"] = v.host;
        item["submitted_workspace"] = v.workspace;
        // Delete versions carry no size. The description is null when the version's change number
        // is no longer in the change table.
        item["size"] = v.op == "delete" ? Json(nullptr) : Json(v.size);
        item["change"] = v.change;
        auto c = repo().changes.find(v.change);
        item["desc"] = c != repo().changes.end() ? Json(c->second.desc) : Json(nullptr);
        list.push_back(item);
    }
    Json info;
    info["file"] = arc;
    info["history_version"] = list;
    return {{Flag::Ok, dump(info)}};
}

// Candidates are the resolved paths plus every file opened in the listed pendings. Each candidate
// must be open in one of the caller's pendings for this workspace. The lock is tied to the pending
// that opened the file.
Session::Replies Session::lock_files() {
    std::string ws_name = text("workspace");
    Workspace* ws = workspace_named(ws_name);
    if (ws == nullptr) return error("workspace " + ws_name + " not found");
    auto filter = make_filter(text("rgx"));
    if (!filter) return error(filter.error().detail);
    Replies replies;
    std::set<std::string> arcs = resolve(ws, texts("path_list"));
    for (std::int64_t n : integers("pending_list")) {
        Change* c = own_pending(n, replies);
        if (c == nullptr) continue;
        for (const auto& [arc, op] : c->opened)
            arcs.insert(arc);
    }
    Json locked = Json::array();
    for (const std::string& arc : arcs) {
        if (!filter->matches(arc)) continue;
        Change* c = repo().self_pending_of(m_user, ws_name, arc);
        if (c == nullptr) {
            replies.push_back({Flag::Warning, arc + " -- not opened in a pending, can't lock"});
            continue;
        }
        // A lock the caller already holds is reported as locked again without being touched. This
        // check comes before the permission check, so such a file is reported even without edit
        // access.
        if (auto l = repo().locks.find(arc); l != repo().locks.end()) {
            if (held_by_self(l->second, ws_name)) {
                locked.push_back(arc);
            } else {
                replies.push_back({Flag::Warning, arc + " -- locked by " + holder_text(l->second)});
            }
            continue;
        }
        if (repo().access_of(m_user, arc) < Access::Edit) {
            replies.push_back({Flag::Warning, arc + " -- no permission"});
            continue;
        }
        // The lock stores the opening pending's number. unlock_files with a pending list and
        // revert both match on this number.
        repo().locks[arc] = Lock{c->number, m_user, m_host, ws_name};
        locked.push_back(arc);
    }
    replies.push_back({Flag::Ok, dump(locked)});
    return replies;
}

Session::Replies Session::unlock_files() {
    std::string ws_name = text("workspace");
    Workspace* ws = workspace_named(ws_name);
    auto filter = make_filter(text("rgx"));
    if (!filter) return error(filter.error().detail);
    Replies replies;
    std::set<std::string> arcs = resolve(ws, texts("path_list"));
    for (std::int64_t n : integers("pending_list")) {
        // Every lock tied to pending n is collected, whoever holds it. The holder check below then
        // decides whether it may be released.
        for (const auto& [arc, l] : repo().locks) {
            if (l.pending == n) arcs.insert(arc);
        }
    }
    Json unlocked = Json::array();
    for (const std::string& arc : arcs) {
        if (!filter->matches(arc)) continue;
        auto l = repo().locks.find(arc);
        if (l == repo().locks.end()) {
            replies.push_back({Flag::Warning, arc + " -- not locked"});
            continue;
        }
        // Locks held by another user or workspace are released only when force is set.
        if (!held_by_self(l->second, ws_name) && !flag("force")) {
            replies.push_back({Flag::Warning, arc + " -- locked by " + holder_text(l->second)});
            continue;
        }
        repo().locks.erase(l);
        unlocked.push_back(arc);
    }
    replies.push_back({Flag::Ok, dump(unlocked)});
    return replies;
}

// Produces one [given path, entries] pair per requested path. With ls_dir the entries are
// subfolder names ending in "/". Without it they are files directly in the folder, or all files
// below it when recur is set. Files whose latest version is a delete are skipped unless indel is
// set.
Session::Replies Session::list_paths() {
    auto filter = make_filter(text("rgx"));
    if (!filter) return error(filter.error().detail);
    bool dirs = flag("ls_dir");
    bool recur = flag("recur");
    Json result = Json::array();
    for (const std::string& given : texts("path_list")) {
        std::string folder = given.ends_with('/') ? given : given + "/";
        std::set<std::string> entries;
        for (const auto& [arc, f] : repo().files) {
            if (!arc.starts_with(folder) || (f.latest_is_deleted() && !flag("indel"))) continue;
            std::string rest = arc.substr(folder.size());
            if (dirs) {
                // Each slash in the remainder marks one folder level. For folder "//a/" and arc
                // "//a/b/c/d.txt" the remainder is "b/c/d.txt". The first slash yields "//a/b/",
                // and recur adds "//a/b/c/". Files directly in the folder yield no folder entries.
                for (std::size_t slash = rest.find('/'); slash != std::string::npos;
                     slash = rest.find('/', slash + 1)) {
                    entries.insert(folder + rest.substr(0, slash + 1));
                    if (!recur) break;
                }
            } else if (recur || rest.find('/') == std::string::npos) {
                entries.insert(arc);
            }
        }
        Json list = Json::array();
        for (const std::string& e : entries) {
            // The filter applies to the entries themselves, so folder names must match it too.
            if (filter->matches(e)) list.push_back(e);
        }
        result.push_back(Json::array({Json(given), list}));
    }
    return {{Flag::Recv, dump(result)}};
}

// Resolved paths are reverted in whichever of the caller's pendings for this workspace has them
// open. The listed pendings contribute all of their opened files. Only the open entry is removed,
// and the pending itself stays even when left empty.
Session::Replies Session::revert() {
    std::string ws_name = text("workspace");
    Workspace* ws = workspace_named(ws_name);
    if (ws == nullptr) return error("workspace " + ws_name + " not found");
    auto filter = make_filter(text("rgx"));
    if (!filter) return error(filter.error().detail);
    Replies replies;
    std::vector<std::pair<std::int64_t, std::string>> targets;
    for (const std::string& arc : resolve(ws, texts("path_list"))) {
        if (Change* c = repo().self_pending_of(m_user, ws_name, arc)) {
            targets.emplace_back(c->number, arc);
        } else {
            replies.push_back({Flag::Warning, arc + " -- not opened"});
        }
    }
    for (std::int64_t n : integers("pending_list")) {
        Change* c = own_pending(n, replies);
        if (c == nullptr) continue;
        for (const auto& [arc, op] : c->opened)
            targets.emplace_back(n, arc);
    }
    Json pairs = Json::array();
    for (const auto& [n, arc] : targets) {
        if (!filter->matches(arc)) continue;
        Change& c = repo().changes[n];
        auto op = c.opened.find(arc);
        // The same file can be named both by path and by pending. After the first pass removes it,
        // the second lookup fails and it is skipped.
        if (op == c.opened.end()) continue;
        pairs.push_back(Json::array({Json(arc), Json(op->second)}));
        c.opened.erase(op);
        // The lock is released only when it belongs to the pending being reverted. A lock tied to
        // another pending survives.
        if (auto l = repo().locks.find(arc); l != repo().locks.end() && l->second.pending == n)
            repo().locks.erase(l);
    }
    replies.push_back({Flag::Ok, dump(pairs)});
    return replies;
}

// Reports one status item per resolved file that known accepts and that matches the filter. The
// items are built by status_item from the workspace and the pendings that openers found holding
// the file.
Session::Replies Session::status() {
    std::string ws_name = text("workspace");
    Workspace* ws = workspace_named(ws_name);
    if (ws == nullptr) return error("workspace " + ws_name + " not found");
    auto filter = make_filter(text("rgx"));
    if (!filter) return error(filter.error().detail);
    Replies replies;
    std::vector<std::string> unmapped;
    std::set<std::string> arcs = resolve(ws, texts("path_list"), &unmapped);
    for (const std::string& path : unmapped)
        replies.push_back({Flag::Warning, path + " -- not mapped in workspace"});
    const auto opened = openers(arcs);
    // A single empty list is passed for files that no pending has open, so status_item always
    // receives a list.
    static const std::vector<const Change*> none;
    Json items = Json::array();
    for (const std::string& arc : arcs) {
        if (!known(arc, opened) || !filter->matches(arc)) continue;
        const auto by = opened.find(arc);
        items.push_back(status_item(*ws, arc, by != opened.end() ? by->second : none));
    }
    replies.push_back({Flag::Ok, dump(items)});
    return replies;
}

// Returns one list of shelved paths per requested pending, in request order. An unknown pending
// yields an empty list rather than an error, so positions still line up with the request.
Session::Replies Session::list_shelved() {
    auto filter = make_filter(text("rgx"));
    if (!filter) return {{Flag::Error, filter.error().detail}};
    Json lists = Json::array();
    for (std::int64_t n : integers("pending_list")) {
        Json list = Json::array();
        if (const Change* c = repo().pending(n)) {
            for (const auto& [arc, hash] : c->shelved) {
                if (filter->matches(arc)) list.push_back(arc);
            }
        }
        lists.push_back(list);
    }
    return {{Flag::Recv, dump(lists)}};
}

// Only the caller's own pending can be unshelved from. An empty arc_list selects every shelved
// file, an entry ending in "/" selects everything shelved under it, and any other entry must match
// exactly. Stored contents are left in place; only the pending's shelved entries are removed.
Session::Replies Session::unshelve() {
    auto filter = make_filter(text("rgx"));
    if (!filter) return error(filter.error().detail);
    std::int64_t n = integer("pending");
    Change* c = repo().pending(n);
    if (c == nullptr || c->user != m_user) return error("pending " + std::to_string(n) + " not found");
    // Targets are gathered first and erased afterwards, so c->shelved is not modified while it is
    // being iterated.
    std::set<std::string> targets;
    std::vector<std::string> given = texts("arc_list");
    for (const auto& [arc, hash] : c->shelved) {
        bool named = given.empty();
        for (const std::string& g : given) {
            if (arc == g || (g.ends_with('/') && arc.starts_with(g))) named = true;
        }
        if (named && filter->matches(arc)) targets.insert(arc);
    }
    Json removed = Json::array();
    for (const std::string& arc : targets) {
        c->shelved.erase(arc);
        removed.push_back(arc);
    }
    return {{Flag::Recv, dump(removed)}};
}

} // namespace hvtest
