#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Request records of the workspace, change-list and administration commands.
// The same conventions as the file-command records hold; an absent optional
// text is written as null, a present one as a string even when empty.
namespace hvlib::proto {

// Codes 0x2e to 0x32. `root` is normalised and loses every trailing "/".
struct WorkspaceRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::string name;
    std::string new_name;
    std::string root;
    std::string mapping;
    std::string desc;
    std::int64_t lock = 0;
    std::int64_t max_number = 0;
    std::int64_t offset = 0;
    bool descending = false;

    friend bool operator==(const WorkspaceRequest&, const WorkspaceRequest&) = default;
};
[[nodiscard]] WorkspaceRequest new_workspace_request(std::string user, std::string host, std::string uid,
                                                     std::string name, std::string new_name, std::string root,
                                                     std::string mapping, std::string desc, std::int64_t lock,
                                                     std::int64_t max_number, std::int64_t offset,
                                                     bool descending);
[[nodiscard]] std::string write_workspace_request(const WorkspaceRequest& r);

// Codes 0x02 to 0x06. The three query texts are normalised.
struct ChangeRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::string workspace;
    std::vector<std::int64_t> change_list;
    std::string desc;
    std::int64_t status = 0;
    std::string query_user;
    std::string query_workspace;
    std::string query_host;
    std::int64_t max_number = 0;
    std::int64_t offset = 0;
    bool descending = false;

    friend bool operator==(const ChangeRequest&, const ChangeRequest&) = default;
};
[[nodiscard]] ChangeRequest new_change_request(std::string user, std::string host, std::string uid,
                                               std::string workspace, std::vector<std::int64_t> change_list,
                                               std::string desc, std::int64_t status, std::string query_user,
                                               std::string query_workspace, std::string query_host,
                                               std::int64_t max_number, std::int64_t offset, bool descending);
[[nodiscard]] std::string write_change_request(const ChangeRequest& r);

// Codes 0x0c to 0x10. `email` and `groups` are normalised when present.
struct GroupRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::string grp_name;
    std::optional<std::string> email;
    std::optional<std::string> desc;
    std::optional<std::string> groups;

    friend bool operator==(const GroupRequest&, const GroupRequest&) = default;
};
[[nodiscard]] GroupRequest new_group_request(std::string user, std::string host, std::string uid,
                                             std::string grp_name, std::optional<std::string> email,
                                             std::optional<std::string> desc,
                                             std::optional<std::string> groups);
[[nodiscard]] std::string write_group_request(const GroupRequest& r);

// Codes 0x1a, 0x1b, 0x1c and 0x1e. Add and list send `id` -1.
struct PrivilegeRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::int64_t id = -1;
    std::string group_name;
    std::string permission;
    std::string path;
    std::string comment;

    friend bool operator==(const PrivilegeRequest&, const PrivilegeRequest&) = default;
};
[[nodiscard]] PrivilegeRequest new_privilege_request(std::string user, std::string host, std::string uid,
                                                     std::int64_t id, std::string group_name,
                                                     std::string permission, std::string path,
                                                     std::string comment);
[[nodiscard]] std::string write_privilege_request(const PrivilegeRequest& r);

// Codes 0x29 to 0x2d. `username` is the account acted on; `fullname`,
// `groups` and `email` are normalised when present; the passwords travel
// exactly as typed.
// NOTE: the passwords are in the clear, as the server expects them; the record
// has no printable form, and its JSON text must never be logged.
struct UserRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::string username;
    std::optional<std::string> fullname;
    std::optional<std::string> passwd;
    std::optional<std::string> new_passwd;
    std::optional<std::string> groups;
    std::optional<std::string> email;
    std::optional<std::string> desc;

    friend bool operator==(const UserRequest&, const UserRequest&) = default;
};
[[nodiscard]] UserRequest new_user_request(std::string user, std::string host, std::string uid,
                                           std::string username, std::optional<std::string> fullname,
                                           std::optional<std::string> passwd,
                                           std::optional<std::string> new_passwd,
                                           std::optional<std::string> groups,
                                           std::optional<std::string> email, std::optional<std::string> desc);
[[nodiscard]] std::string write_user_request(const UserRequest& r);

} // namespace hvlib::proto
