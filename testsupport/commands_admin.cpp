// Login, workspaces, change lists, users, groups and permissions: the
// commands that the server answers with one reply.

#include "testsupport/group_value.hpp"
#include "testsupport/session.hpp"

#include <algorithm>

namespace hvtest {

namespace {

using Replies = std::vector<Reply>;

// Wraps one text in a single error reply; every command in this file answers with exactly one
// reply.
Replies error(std::string text) {
    return {{Flag::Error, std::move(text)}};
}
// Wraps one text in a single success reply.
Replies ok(std::string text) {
    return {{Flag::Ok, std::move(text)}};
}

// Splits a comma-separated list into names, passing each piece through normalize, dropping empty
// results and keeping only the first copy of a repeated name. Order of first appearance is kept.
std::vector<std::string> split_names(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The loop runs while start is at most the size, so a trailing empty piece is still visited.
    // Setting start to end + 1 past the last comma ends the loop. Empty input makes one pass that
    // yields nothing, so the result is an empty list.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string name = normalize(text.substr(start, end - start));
        // Raw pieces "x", "", "y" and "x" from "x,,y,x" give two names at most: the empty piece is
        // dropped and the second "x" is skipped if normalize maps both to the same name.
        if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
        start = end + 1;
    }
    return out;
}

// Joins names with bare commas and no spaces, so an empty list gives an empty string.
std::string join_names(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += ",";
        out += n;
    }
    return out;
}

// The JSON object for one workspace, as sent by GetWorkspace and the workspace listing. The root
// goes out through root_text rather than the raw field.
Json workspace_item(const Workspace& w) {
    Json j;
    j["id"] = w.id;
    j["name"] = w.name;
    j["root"] = w.root_text();
    j["mapping"] = w.mapping;
    j["description"] = w.description;
    j["lock"] = w.lock;
    j["user"] = w.user;
    j["host"] = w.host;
    j["time"] = w.time;
    return j;
}

// The JSON object for one user. The password field is never written here.
Json user_item(const User& u) {
    Json j;
    j["name"] = u.name;
    j["fullname"] = u.fullname;
    j["email"] = u.email;
    j["desc"] = u.desc;
    // The user's group list goes out under the key "group" as one comma-joined string.
    j["group"] = join_names(u.groups);
    j["user"] = u.edited_user;
    j["host"] = u.edited_host;
    j["time"] = u.time;
    return j;
}

// The JSON object for one group. Its parent groups go out under "group" as one comma-joined
// string.
Json group_item(const Group& g) {
    Json j;
    j["name"] = g.name;
    j["email"] = g.email;
    j["desc"] = g.desc;
    j["group"] = join_names(g.parents);
    j["user"] = g.edited_user;
    j["host"] = g.edited_host;
    j["time"] = g.time;
    return j;
}

Json privilege_item(const Privilege& p) {
    Json j;
    j["id"] = p.id;
    j["group_name"] = p.group_name;
    j["permission"] = p.permission;
    j["path"] = p.path;
    j["comment"] = p.comment;
    j["user"] = p.user;
    j["host"] = p.host;
    j["time"] = p.time;
    return j;
}

// The JSON object that the default change query returns for each known change.
Json change_info(const Change& c) {
    Json j;
    j["change"] = c.number;
    // The status goes out as its underlying integer, the same number that ListChangeIds compares
    // against the "status" field.
    j["status"] = static_cast<std::int64_t>(c.status);
    j["user"] = c.user;
    j["host"] = c.host;
    j["workspace"] = c.workspace;
    j["desc"] = c.desc;
    j["time"] = c.time;
    return j;
}

} // namespace

// Compiles the "rgx" field into a path filter. An empty pattern returns a filter with no regex
// set.
hvlib::Result<PathFilter> make_filter(const std::string& rgx) {
    PathFilter filter;
    if (rgx.empty()) return filter;
    try {
        // An ill-formed ECMAScript pattern throws regex_error here. It is turned into a failure
        // whose text holds the pattern and the library's message.
        filter.re.emplace(rgx, std::regex::ECMAScript);
    } catch (const std::regex_error& e) {
        return hvlib::fail("invalid regex " + rgx + ": " + e.what());
    }
    return filter;
}

// Two ways in. With an empty passwd, uid must be a known ticket mapped to the session's user. With
// a password, the session user's stored password must match, and a fresh ticket is issued and sent
// back as the reply text.
Session::Replies Session::login() {
    std::string uid = text("uid");
    std::string passwd = text("passwd");
    if (passwd.empty()) {
        auto it = repo().tickets.find(uid);
        // An empty uid is refused even when a ticket keyed by the empty string exists. The reply
        // echoes the ticket unchanged.
        if (!uid.empty() && it != repo().tickets.end() && it->second == m_user) return ok(uid);
        return error(std::string(kPasswordRequired));
    }
    // The password is checked against m_user, the session's user, not against the uid field.
    auto user = repo().users.find(m_user);
    if (user == repo().users.end() || user->second.password != passwd)
        return error(std::string(kWrongPassword));
    return ok(repo().issue_ticket(m_user));
}

// Erases the ticket named by uid. The reply is ok even when no such ticket existed.
Session::Replies Session::logout() {
    repo().tickets.erase(text("uid"));
    return ok("logged out");
}

Session::Replies Session::workspace_command() {
    std::string name = text("name");
    // Looked up once before the switch. Each case that needs an existing workspace tests this
    // pointer for null.
    Workspace* ws = workspace_named(name);
    bool admin = repo().is_admin(m_user);
    switch (static_cast<Command>(m_code)) {
    case Command::NewWorkspace: {
        if (name.empty()) return error("workspace name is empty");
        if (text("root").empty()) return error("workspace root is empty");
        // Checks run in a fixed order: empty name, then empty root, then a duplicate name. A
        // request failing several checks reports only the first.
        if (ws != nullptr) return error("workspace " + name + " already exists");
        Workspace w;
        // Ids come from a counter that only grows, so a deleted workspace's id is never reused.
        // The default listing sorts by this id.
        w.id = repo().next_workspace_id++;
        w.name = name;
        w.root = text("root");
        w.mapping = text("mapping");
        w.description = text("desc");
        w.lock = integer("lock");
        w.user = m_user;
        w.host = m_host;
        w.time = now_millis();
        repo().workspaces[name] = w;
        return ok("workspace " + name + " created");
    }
    case Command::DeleteWorkspace:
        if (ws == nullptr) return error("workspace " + name + " not found");
        // Only the owner or an admin may delete. The error names the owner.
        if (ws->user != m_user && !admin) return error("workspace " + name + " belongs to " + ws->user);
        repo().workspaces.erase(name);
        return ok("workspace " + name + " deleted");
    case Command::EditWorkspace: {
        if (ws == nullptr) return error("workspace " + name + " not found");
        if (ws->user != m_user && !admin) return error("workspace " + name + " belongs to " + ws->user);
        // An empty new_name means the name stays the same.
        std::string new_name = text("new_name").empty() ? name : text("new_name");
        if (new_name != name && workspace_named(new_name) != nullptr) {
            return error("workspace " + new_name + " already exists");
        }
        // Root, mapping, description and lock are replaced by whatever the request carries, so
        // fields the client leaves out are overwritten, not kept. The owner is kept; host and time
        // are updated.
        Workspace w = *ws;
        w.root = text("root");
        w.mapping = text("mapping");
        w.description = text("desc");
        w.lock = integer("lock");
        w.name = new_name;
        w.host = m_host;
        w.time = now_millis();
        // The edited value is a copy, so erasing the old entry first is safe even though ws points
        // into the map. The entry is then stored under the new name.
        repo().workspaces.erase(name);
        repo().workspaces[new_name] = w;
        // On a rename, only pending changes and locks follow the workspace to its new name.
        // Submitted changes keep the old name. The reply still uses the old name.
        if (new_name != name) {
            for (auto& [number, c] : repo().changes) {
                if (c.status == ChangeStatus::Pending && c.workspace == name) c.workspace = new_name;
            }
            for (auto& [arc, l] : repo().locks) {
                if (l.workspace == name) l.workspace = new_name;
            }
        }
        return ok("workspace " + name + " updated");
    }
    case Command::GetWorkspace:
        if (ws == nullptr) return error("workspace " + name + " not found");
        return ok(dump(workspace_item(*ws)));
    // Lists only the caller's workspaces, sorted by id, then cut by offset, max_number and
    // descending.
    default: {
        std::vector<const Workspace*> mine;
        for (const auto& [n, w] : repo().workspaces) {
            if (w.user == m_user) mine.push_back(&w);
        }
        std::sort(mine.begin(), mine.end(), [](auto* a, auto* b) { return a->id < b->id; });
        Json list = Json::array();
        for (const Workspace* w : page(mine, integer("offset"), integer("max_number"), flag("descending"))) {
            list.push_back(workspace_item(*w));
        }
        return ok(dump(list));
    }
    }
}

Session::Replies Session::change_command() {
    bool admin = repo().is_admin(m_user);
    std::vector<std::int64_t> numbers = integers("change_list");
    switch (static_cast<Command>(m_code)) {
    case Command::NewPending: {
        std::string ws = text("workspace");
        if (workspace_named(ws) == nullptr) return error("workspace " + ws + " not found");
        return ok(std::to_string(repo().new_change(ChangeStatus::Pending, m_user, m_host, ws, text("desc"))));
    }
    case Command::UpdateDescription:
        // Every number is checked before any is changed, so one missing change or one owned by
        // someone else leaves all descriptions as they were.
        for (std::int64_t n : numbers) {
            auto it = repo().changes.find(n);
            if (it == repo().changes.end()) return error("change " + std::to_string(n) + " not found");
            if (it->second.user != m_user && !admin) {
                return error("change " + std::to_string(n) + " belongs to " + it->second.user);
            }
        }
        for (std::int64_t n : numbers)
            repo().changes[n].desc = text("desc");
        // The reply is a two-element array: the numbers as given, then the new description.
        return ok(dump(Json::array({Json(numbers), Json(text("desc"))})));
    case Command::DeletePending:
        // Each number must be a pending change owned by the caller (or the caller is an admin),
        // with no opened and no shelved files. Any failure aborts before any deletion.
        for (std::int64_t n : numbers) {
            Change* c = repo().pending(n);
            std::string which = "pending " + std::to_string(n);
            if (c == nullptr) return error(which + " not found");
            if (c->user != m_user && !admin) return error(which + " belongs to " + c->user);
            if (!c->opened.empty()) return error(which + " still has opened files");
            if (!c->shelved.empty()) return error(which + " still has shelved files");
        }
        for (std::int64_t n : numbers)
            repo().changes.erase(n);
        return ok(dump(Json(numbers)));
    case Command::ListChangeIds: {
        std::vector<std::int64_t> found;
        for (const auto& [n, c] : repo().changes) {
            // The status filter always applies, even when "status" is not set. The user, workspace
            // and host filters apply only when non-empty.
            if (static_cast<std::int64_t>(c.status) != integer("status")) continue;
            if (!text("query_user").empty() && c.user != text("query_user")) continue;
            if (!text("query_workspace").empty() && c.workspace != text("query_workspace")) continue;
            if (!text("query_host").empty() && c.host != text("query_host")) continue;
            found.push_back(n);
        }
        // Matching numbers are collected in the map's iteration order before paging.
        return ok(dump(Json(page(found, integer("offset"), integer("max_number"), flag("descending")))));
    }
    default: {
        Json list = Json::array();
        // Unknown numbers are skipped silently, so the list may be shorter than the request.
        for (std::int64_t n : numbers) {
            if (auto it = repo().changes.find(n); it != repo().changes.end())
                list.push_back(change_info(it->second));
        }
        return ok(dump(list));
    }
    }
}

// For a submitted change, the recorded files with their versions are listed. For any other status,
// the opened files are listed with a null version. Unknown numbers are skipped.
Session::Replies Session::change_files() {
    Json list = Json::array();
    for (std::int64_t n : integers("change_list")) {
        auto it = repo().changes.find(n);
        if (it == repo().changes.end()) continue;
        const Change& c = it->second;
        Json j;
        j["change"] = c.number;
        j["user"] = c.user;
        j["host"] = c.host;
        j["workspace"] = c.workspace;
        j["desc"] = c.desc;
        j["time"] = c.time;
        Json files = Json::array();
        if (c.status == ChangeStatus::Submitted) {
            for (const ChangeFile& f : c.files) {
                Json item;
                item["arc_file"] = f.arc_file;
                item["version"] = f.version;
                item["op"] = f.op;
                files.push_back(item);
            }
        } else {
            // Pending files have no version yet, so null marks them apart from submitted entries.
            for (const auto& [arc, op] : c.opened) {
                Json item;
                item["arc_file"] = arc;
                item["version"] = nullptr;
                item["op"] = op;
                files.push_back(item);
            }
        }
        j["change_file_list"] = files;
        list.push_back(j);
    }
    return ok(dump(list));
}

Session::Replies Session::move_to_pending() {
    std::string ws_name = text("workspace");
    Workspace* ws = workspace_named(ws_name);
    if (ws == nullptr) return error("workspace " + ws_name + " not found");
    // The workspace check runs first, then the regex, then the target. A missing workspace is
    // reported even when the pattern is also bad.
    auto filter = make_filter(text("rgx"));
    if (!filter) return error(filter.error().detail);

    std::int64_t target = integer("new_pending");
    // usable_target_pending decides whether the target is valid; a value of zero or below is later
    // read as a request for a new pending change.
    if (!usable_target_pending(target)) return error("pending " + std::to_string(target) + " not found");
    // Candidates are the paths resolved in this workspace plus every file opened in the listed
    // pending changes. Listed changes that are missing or belong to another user are skipped
    // without error.
    std::set<std::string> arcs = resolve(ws, texts("path_list"));
    for (std::int64_t n : integers("pendinglist")) {
        Change* c = repo().pending(n);
        if (c == nullptr || c->user != m_user) continue;
        for (const auto& [arc, op] : c->opened)
            arcs.insert(arc);
    }
    // The new change is created only after all validation, but it is created even when no file
    // ends up moved.
    if (target <= 0) target = repo().new_change(ChangeStatus::Pending, m_user, m_host, ws_name, "");
    Change& dest = repo().changes[target];
    Json moved = Json::array();
    // The set is ordered, so files are handled, and listed in the reply, in sorted order.
    for (const std::string& arc : arcs) {
        if (!filter->matches(arc)) continue;
        // A file already opened by the caller in this workspace has its operation moved to the
        // target. A lock held by the source change goes with it.
        Change* from = repo().self_pending_of(m_user, ws_name, arc);
        if (from != nullptr) {
            // A file already in the target is not touched but still appears in the reply.
            if (from->number != target) {
                dest.opened[arc] = from->opened[arc];
                from->opened.erase(arc);
                if (auto l = repo().locks.find(arc);
                    l != repo().locks.end() && l->second.pending == from->number) {
                    l->second.pending = target;
                }
            }
        } else {
            auto f = repo().files.find(arc);
            // Files not opened yet are opened for "edit" only if they exist and their latest
            // version is not a deletion. Other files are left out of the reply.
            if (f == repo().files.end() || f->second.latest_is_deleted()) continue;
            dest.opened[arc] = "edit";
        }
        moved.push_back(arc);
    }
    Json info;
    info["new_pending"] = target;
    info["arc_file_list"] = moved;
    return ok(dump(info));
}

// Unlike change_files, this lists only file names and no operations, and numbers that are not
// pending changes are skipped.
Session::Replies Session::pending_files() {
    Json list = Json::array();
    for (std::int64_t n : integers("pending_list")) {
        const Change* c = repo().pending(n);
        if (c == nullptr) continue;
        Json j;
        j["change"] = c->number;
        j["user"] = c->user;
        j["host"] = c->host;
        j["workspace"] = c->workspace;
        j["desc"] = c->desc;
        j["time"] = c->time;
        Json files = Json::array();
        for (const auto& [arc, op] : c->opened)
            files.push_back(arc);
        j["file_list"] = files;
        list.push_back(j);
    }
    return ok(dump(list));
}

Session::Replies Session::group_command() {
    std::string name = text("grp_name");
    auto it = repo().groups.find(name);
    bool exists = it != repo().groups.end();
    // Returns nothing when the groups field is absent. Each listed parent must exist and must not
    // be the group itself. Existence is tested first, so adding group "a" with parent "a" reports
    // "group a not found", because "a" does not exist yet.
    auto check_parents = [&](const std::optional<std::string>& groups) -> std::optional<std::string> {
        if (!groups) return std::nullopt;
        for (const std::string& g : split_names(*groups)) {
            if (!repo().groups.contains(g)) return "group " + g + " not found";
            if (g == name) return "group " + name + " cannot contain itself";
        }
        return std::nullopt;
    };
    switch (static_cast<Command>(m_code)) {
    case Command::AddGroup: {
        if (!repo().is_admin(m_user)) return error(std::string(kNotAdmin));
        if (name.empty()) return error("group name is empty");
        if (exists) return error("group " + name + " already exists");
        if (auto wrong = check_parents(opt_text("groups")); wrong) return error(*wrong);
        Group g;
        g.name = name;
        g.email = opt_text("email").value_or("");
        g.desc = opt_text("desc").value_or("");
        g.parents = split_names(opt_text("groups").value_or(""));
        g.edited_user = m_user;
        g.edited_host = m_host;
        g.time = now_millis();
        repo().groups[name] = g;
        return ok("group " + name + " added");
    }
    case Command::DeleteGroup:
        if (!repo().is_admin(m_user)) return error(std::string(kNotAdmin));
        if (!exists) return error("group " + name + " not found");
        // The group is erased before the sweeps below, which then remove its name from every
        // user's group list and from every other group's parents.
        repo().groups.erase(it);
        for (auto& [n, u] : repo().users)
            std::erase(u.groups, name);
        for (auto& [n, g] : repo().groups)
            std::erase(g.parents, name);
        return ok("group " + name + " deleted");
    case Command::EditGroup: {
        if (!repo().is_admin(m_user)) return error(std::string(kNotAdmin));
        if (!exists) return error("group " + name + " not found");
        // When none of email, desc or groups is present, nothing changes, the edit stamp is kept,
        // and the reply is a warning, not an error.
        if (!opt_text("email") && !opt_text("desc") && !opt_text("groups")) {
            return {{Flag::Warning, "nothing to change for group " + name}};
        }
        if (auto wrong = check_parents(opt_text("groups")); wrong) return error(*wrong);
        Group& g = it->second;
        // Only the fields that are present are replaced. A present but empty groups field clears
        // the parents.
        if (auto email = opt_text("email")) g.email = *email;
        if (auto desc = opt_text("desc")) g.desc = *desc;
        if (auto groups = opt_text("groups")) g.parents = split_names(*groups);
        g.edited_user = m_user;
        g.edited_host = m_host;
        g.time = now_millis();
        return ok("group " + name + " updated");
    }
    // Reading one group needs no admin rights, but listing all groups does.
    case Command::GetGroup:
        if (!exists) return error("group " + name + " not found");
        return ok(dump(group_item(it->second)));
    default: {
        if (!repo().is_admin(m_user)) return error(std::string(kNotAdmin));
        Json list = Json::array();
        for (const auto& [n, g] : repo().groups)
            list.push_back(group_item(g));
        return ok(dump(list));
    }
    }
}

Session::Replies Session::privilege_command() {
    std::int64_t id = integer("id");
    auto it = repo().privileges.find(id);
    // Checks the permission name, then that the group exists, then that the path starts with "//".
    // Only the first failure is reported.
    auto validate = [&]() -> std::optional<std::string> {
        if (!access_from_name(text("permission"))) return "invalid permission " + text("permission");
        if (!repo().groups.contains(text("group_name"))) return "group " + text("group_name") + " not found";
        if (!text("path").starts_with("//")) return "invalid path " + text("path");
        return std::nullopt;
    };
    // Overwrites every editable field and the edit stamp, so an edit replaces the privilege as a
    // whole.
    auto fill = [&](Privilege& p) {
        p.group_name = text("group_name");
        p.permission = text("permission");
        p.path = text("path");
        p.comment = text("comment");
        p.user = m_user;
        p.host = m_host;
        p.time = now_millis();
    };
    Command cmd = static_cast<Command>(m_code);
    // Every privilege command except ListPrivileges needs an admin. Deleting and editing also
    // report an unknown id as not found.
    if (cmd != Command::ListPrivileges && !repo().is_admin(m_user)) return error(std::string(kNotAdmin));
    switch (cmd) {
    case Command::AddPrivilege: {
        if (auto wrong = validate(); wrong) return error(*wrong);
        Privilege p;
        // Ids come from a growing counter and are not reused after deletion.
        p.id = repo().next_privilege_id++;
        fill(p);
        repo().privileges[p.id] = p;
        return ok("permission " + std::to_string(p.id) + " added");
    }
    case Command::DeletePrivilege:
        if (it == repo().privileges.end()) return error("permission " + std::to_string(id) + " not found");
        repo().privileges.erase(it);
        return ok("permission " + std::to_string(id) + " deleted");
    case Command::EditPrivilege:
        if (it == repo().privileges.end()) return error("permission " + std::to_string(id) + " not found");
        if (auto wrong = validate(); wrong) return error(*wrong);
        fill(it->second);
        return ok("permission " + std::to_string(id) + " updated");
    default: {
        Json list = Json::array();
        for (const auto& [n, p] : repo().privileges)
            list.push_back(privilege_item(p));
        return ok(dump(list));
    }
    }
}

Session::Replies Session::user_command() {
    std::string name = text("username");
    auto it = repo().users.find(name);
    bool exists = it != repo().users.end();
    bool admin = repo().is_admin(m_user);
    // A groups value that groups_value_names cannot parse is reported with its own detail. The
    // admin group is accepted even though it has no entry in the group map.
    auto check_groups = [&](const std::optional<std::string>& groups) -> std::optional<std::string> {
        if (!groups) return std::nullopt;
        auto names = groups_value_names(*groups);
        if (!names) return names.error().detail;
        for (const std::string& g : *names) {
            if (g != kAdminGroup && !repo().groups.contains(g)) return "group " + g + " not found";
        }
        return std::nullopt;
    };
    switch (static_cast<Command>(m_code)) {
    case Command::AddUser: {
        if (!admin) return error(std::string(kNotAdmin));
        if (name.empty()) return error("user name is empty");
        if (exists) return error("user " + name + " already exists");
        // A missing password and an empty one are both refused.
        if (opt_text("passwd").value_or("").empty()) return error("password is empty");
        if (auto wrong = check_groups(opt_text("groups")); wrong) return error(*wrong);
        User u;
        u.name = name;
        u.password = *opt_text("passwd");
        u.fullname = opt_text("fullname").value_or("");
        u.email = opt_text("email").value_or("");
        u.desc = opt_text("desc").value_or("");
        u.groups = *apply_groups_value({}, opt_text("groups").value_or(""));
        u.edited_user = m_user;
        u.edited_host = m_host;
        u.time = now_millis();
        repo().users[name] = u;
        return ok("user " + name + " added");
    }
    case Command::DeleteUser:
        if (!admin) return error(std::string(kNotAdmin));
        if (!exists) return error("user " + name + " not found");
        repo().users.erase(it);
        // The user's tickets go with the user, so a ticket login cannot succeed for a deleted
        // name.
        std::erase_if(repo().tickets, [&](const auto& t) { return t.second == name; });
        return ok("user " + name + " deleted");
    case Command::EditUser: {
        if (!exists) return error("user " + name + " not found");
        // An admin editing their own entry also counts as self, and so must give the old password
        // to change it.
        bool self = name == m_user;
        if (!self && !admin) return error(std::string(kNotAdmin));
        // Changing group membership needs an admin even when users edit themselves.
        if (opt_text("groups") && !admin) return error(std::string(kNotAdmin));
        if (auto wrong = check_groups(opt_text("groups")); wrong) return error(*wrong);
        User& u = it->second;
        // The password is handled before the other fields, so an empty new password or a wrong old
        // one returns before anything is changed. An admin changing another user's password needs
        // no old password.
        if (auto new_passwd = opt_text("new_passwd")) {
            if (new_passwd->empty()) return error("new password is empty");
            if (self && opt_text("passwd").value_or("") != u.password) return error("old password is wrong");
            u.password = *new_passwd;
        }
        if (auto v = opt_text("fullname")) u.fullname = *v;
        if (auto v = opt_text("email")) u.email = *v;
        if (auto v = opt_text("desc")) u.desc = *v;
        if (auto v = opt_text("groups")) u.groups = *apply_groups_value(u.groups, *v);
        u.edited_user = m_user;
        u.edited_host = m_host;
        u.time = now_millis();
        return ok("user " + name + " updated");
    }
    case Command::GetUser:
        if (!exists) return error("user " + name + " not found");
        return ok(dump(user_item(it->second)));
    // Listing all users needs an admin, while GetUser for one name does not.
    default: {
        if (!admin) return error(std::string(kNotAdmin));
        Json list = Json::array();
        for (const auto& [n, u] : repo().users)
            list.push_back(user_item(u));
        return ok(dump(list));
    }
    }
}

} // namespace hvtest
