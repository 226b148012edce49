/*
 * Builds the workspace, change-list and administration records and writes each one as JSON text.
 * Each `new_*` function runs normalize_path over the head and selected texts, passes the rest
 * through by move, and fills the record by positional brace initialisation. Each `write_*`
 * function starts from with_head, so user, host and uid come first. It then assigns the remaining
 * fields in member order to an insertion-ordered object and returns its compact dump. Nothing is
 * shared between calls.
 */
#include "hvlib/src/proto/request_admin.hpp"

#include "hvlib/src/path.hpp"
#include "hvlib/src/proto/request_json.hpp"

#include <utility>

namespace hvlib::proto {

using hvlib::path::normalize_path;
using request_json::dump;
using request_json::optional_text;
using request_json::with_head;

namespace {

// Keeps absence apart from emptiness: nullopt stays nullopt, while a present "" still goes through
// normalize_path and stays a string.
std::optional<std::string> normalize_optional(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    return normalize_path(std::move(*text));
}

// Pops every trailing '/', not just one: "/a/b//" becomes "/a/b", and "/" or "//" becomes "".
std::string without_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace

WorkspaceRequest new_workspace_request(std::string user, std::string host, std::string uid, std::string name,
                                       std::string new_name, std::string root, std::string mapping,
                                       std::string desc, std::int64_t lock, std::int64_t max_number,
                                       std::int64_t offset, bool descending) {
    // Brace initialisation is positional, so this list must follow WorkspaceRequest's member
    // order. root is stripped after normalising, so whatever normalize_path returns ends without
    // '/'.
    return WorkspaceRequest{normalize_path(std::move(user)),
                            normalize_path(std::move(host)),
                            normalize_path(std::move(uid)),
                            normalize_path(std::move(name)),
                            normalize_path(std::move(new_name)),
                            without_trailing_slashes(normalize_path(std::move(root))),
                            std::move(mapping),
                            std::move(desc),
                            lock,
                            max_number,
                            offset,
                            descending};
}

std::string write_workspace_request(const WorkspaceRequest& r) {
    // The assignment order below is the key order in the text, because the object keeps insertion
    // order; reordering these lines changes the bytes sent even though the JSON means the same.
    auto j = with_head(r);
    j["name"] = r.name;
    j["new_name"] = r.new_name;
    j["root"] = r.root;
    j["mapping"] = r.mapping;
    j["desc"] = r.desc;
    j["lock"] = r.lock;
    j["max_number"] = r.max_number;
    j["offset"] = r.offset;
    j["descending"] = r.descending;
    return dump(j);
}

ChangeRequest new_change_request(std::string user, std::string host, std::string uid, std::string workspace,
                                 std::vector<std::int64_t> change_list, std::string desc, std::int64_t status,
                                 std::string query_user, std::string query_workspace, std::string query_host,
                                 std::int64_t max_number, std::int64_t offset, bool descending) {
    // Here workspace is normalised like the head texts, while change_list and desc are moved in
    // untouched.
    return ChangeRequest{normalize_path(std::move(user)),
                         normalize_path(std::move(host)),
                         normalize_path(std::move(uid)),
                         normalize_path(std::move(workspace)),
                         std::move(change_list),
                         std::move(desc),
                         status,
                         normalize_path(std::move(query_user)),
                         normalize_path(std::move(query_workspace)),
                         normalize_path(std::move(query_host)),
                         max_number,
                         offset,
                         descending};
}

std::string write_change_request(const ChangeRequest& r) {
    auto j = with_head(r);
    j["workspace"] = r.workspace;
    // The int64 vector becomes a JSON array; an empty list is written as [] rather than left out.
    j["change_list"] = r.change_list;
    j["desc"] = r.desc;
    j["status"] = r.status;
    j["query_user"] = r.query_user;
    j["query_workspace"] = r.query_workspace;
    j["query_host"] = r.query_host;
    j["max_number"] = r.max_number;
    j["offset"] = r.offset;
    j["descending"] = r.descending;
    return dump(j);
}

GroupRequest new_group_request(std::string user, std::string host, std::string uid, std::string grp_name,
                               std::optional<std::string> email, std::optional<std::string> desc,
                               std::optional<std::string> groups) {
    // email and groups go through normalize_optional, but desc is moved in as it is, so a
    // description is never normalised.
    return GroupRequest{normalize_path(std::move(user)),      normalize_path(std::move(host)),
                        normalize_path(std::move(uid)),       normalize_path(std::move(grp_name)),
                        normalize_optional(std::move(email)), std::move(desc),
                        normalize_optional(std::move(groups))};
}

std::string write_group_request(const GroupRequest& r) {
    auto j = with_head(r);
    j["grp_name"] = r.grp_name;
    // For example, email "" writes "email":"" while no email writes "email":null.
    j["email"] = optional_text(r.email);
    j["desc"] = optional_text(r.desc);
    j["groups"] = optional_text(r.groups);
    return dump(j);
}

PrivilegeRequest new_privilege_request(std::string user, std::string host, std::string uid, std::int64_t id,
                                       std::string group_name, std::string permission, std::string path,
                                       std::string comment) {
    // id is copied as given, so the -1 used by add and list must come from the caller; permission
    // and path are normalised along with the names.
    return PrivilegeRequest{normalize_path(std::move(user)),       normalize_path(std::move(host)),
                            normalize_path(std::move(uid)),        id,
                            normalize_path(std::move(group_name)), normalize_path(std::move(permission)),
                            normalize_path(std::move(path)),       std::move(comment)};
}

std::string write_privilege_request(const PrivilegeRequest& r) {
    auto j = with_head(r);
    j["id"] = r.id;
    j["group_name"] = r.group_name;
    j["permission"] = r.permission;
    j["path"] = r.path;
    j["comment"] = r.comment;
    return dump(j);
}

UserRequest new_user_request(std::string user, std::string host, std::string uid, std::string username,
                             std::optional<std::string> fullname, std::optional<std::string> passwd,
                             std::optional<std::string> new_passwd, std::optional<std::string> groups,
                             std::optional<std::string> email, std::optional<std::string> desc) {
    // passwd and new_passwd are moved in without normalize_optional, so a password with leading or
    // trailing spaces reaches the text unchanged.
    return UserRequest{normalize_path(std::move(user)),
                       normalize_path(std::move(host)),
                       normalize_path(std::move(uid)),
                       normalize_path(std::move(username)),
                       normalize_optional(std::move(fullname)),
                       std::move(passwd),
                       std::move(new_passwd),
                       normalize_optional(std::move(groups)),
                       normalize_optional(std::move(email)),
                       std::move(desc)};
}

std::string write_user_request(const UserRequest& r) {
    auto j = with_head(r);
    j["username"] = r.username;
    j["fullname"] = optional_text(r.fullname);
    j["passwd"] = optional_text(r.passwd);
    j["new_passwd"] = optional_text(r.new_passwd);
    j["groups"] = optional_text(r.groups);
    j["email"] = optional_text(r.email);
    j["desc"] = optional_text(r.desc);
    // dump replaces invalid UTF-8 with U+FFFD, so a password holding such bytes is sent altered
    // rather than rejected.
    return dump(j);
}

} // namespace hvlib::proto
