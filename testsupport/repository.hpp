#pragma once

#include "testsupport/mapping.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The test server's in-memory repository. Plain data plus the lookups that
// several commands share; the server guards it with one mutex.
namespace hvtest {

[[nodiscard]] std::int64_t now_millis();

struct FileVersion {
    std::int64_t version = 0;
    std::string op;   // "add", "edit" or "delete"
    std::string hash; // ContentHash of the contents; empty for a delete
    std::int64_t size = 0;
    std::int64_t change = 0;
    std::int64_t time = 0;
    std::string user;
    std::string host;
    std::string workspace;
};

struct ArcFile {
    std::vector<FileVersion> versions; // versions[i].version == i + 1
    [[nodiscard]] const FileVersion& latest() const { return versions.back(); }
    [[nodiscard]] bool latest_is_deleted() const { return latest().op == "delete"; }
};

// What a workspace holds of one file: the version the server sent and the
// modification time the client reported after installing it.
struct HaveRecord {
    std::int64_t version = 0;
    std::int64_t mod_time = 0;
    friend bool operator==(const HaveRecord&, const HaveRecord&) = default;
};

struct Workspace {
    std::int64_t id = 0;
    std::string name;
    std::string root; // as the client sent it (without trailing slashes)
    std::string mapping;
    std::string description;
    std::int64_t lock = 0;
    std::string user; // owner
    std::string host;
    std::int64_t time = 0;
    std::map<std::string, HaveRecord> have;

    // The root as the server hands it out: with one trailing "/", so that the
    // mapping's local sides land inside it.
    [[nodiscard]] std::string root_text() const;
    [[nodiscard]] std::vector<MappingRule> rules() const { return parse_mapping(root_text(), mapping); }
};

enum class ChangeStatus : std::int64_t { Pending = 0, Submitted = 1 };

struct ChangeFile {
    std::string arc_file;
    std::int64_t version = 0;
    std::string op;
};

struct Change {
    std::int64_t number = 0;
    ChangeStatus status = ChangeStatus::Pending;
    std::string user;
    std::string host;
    std::string workspace;
    std::string desc;
    std::int64_t time = 0;
    std::map<std::string, std::string> opened;  // pending: arc path -> "add", "edit" or "delete"
    std::map<std::string, std::string> shelved; // pending: arc path -> ContentHash
    std::vector<ChangeFile> files;              // submitted: what the change made
};

struct Lock {
    std::int64_t pending = 0;
    std::string user;
    std::string host;
    std::string workspace;
};

struct User {
    std::string name;
    std::string password;
    std::string fullname;
    std::string email;
    std::string desc;
    std::vector<std::string> groups;
    std::string edited_user;
    std::string edited_host;
    std::int64_t time = 0;
};

struct Group {
    std::string name;
    std::string email;
    std::string desc;
    std::vector<std::string> parents;
    std::string edited_user;
    std::string edited_host;
    std::int64_t time = 0;
};

struct Privilege {
    std::int64_t id = 0;
    std::string group_name;
    std::string permission;
    std::string path;
    std::string comment;
    std::string user;
    std::string host;
    std::int64_t time = 0;
};

// Access levels from lowest to highest; a path without any entry is open for
// writing, and members of the group "admin" may do everything.
enum class Access { NoAccess, Access, Read, Edit, Write, Admin };
[[nodiscard]] std::optional<Access> access_from_name(std::string_view name);

inline constexpr std::string_view kAdminGroup = "admin";

struct Repository {
    std::map<std::string, User> users;
    std::map<std::string, std::string> tickets; // login ticket -> user name
    std::map<std::string, Group> groups;
    std::map<std::int64_t, Privilege> privileges;
    std::map<std::string, Workspace> workspaces;
    std::map<std::string, ArcFile> files;
    std::map<std::string, std::string> contents; // ContentHash -> bytes
    std::map<std::int64_t, Change> changes;
    std::map<std::string, Lock> locks; // arc path -> holder
    std::int64_t next_change = 1;
    std::int64_t next_workspace_id = 1;
    std::int64_t next_privilege_id = 1;

    [[nodiscard]] bool is_admin(const std::string& user) const;
    [[nodiscard]] Access access_of(const std::string& user, const std::string& arc) const;

    // A new login ticket for the user.
    std::string issue_ticket(const std::string& user);

    // Stores contents and returns their identity text.
    std::string store_content(const std::string& bytes);

    // A new version of a file in a new submitted change (or in `change` when
    // it is given); "delete" ignores the contents.
    std::int64_t commit_version(const std::string& arc, const std::string& op, const std::string& hash,
                                std::int64_t size, std::int64_t change, const std::string& user,
                                const std::string& host, const std::string& workspace);

    std::int64_t new_change(ChangeStatus status, const std::string& user, const std::string& host,
                            const std::string& workspace, const std::string& desc);

    [[nodiscard]] Change* pending(std::int64_t number);
    // The pending of (user, workspace) in which the file is opened.
    [[nodiscard]] Change* self_pending_of(const std::string& user, const std::string& workspace,
                                          const std::string& arc);

    // Every arc path the server knows: submitted files and files opened for add.
    [[nodiscard]] std::set<std::string> known_paths() const;
    // Paths under an arc folder ("//a/b/"), or the path itself.
    [[nodiscard]] std::set<std::string> expand_arc(const std::string& arc) const;

    // The latest version of a file at or before a change; 0 when none.
    [[nodiscard]] std::int64_t version_at_change(const std::string& arc, std::int64_t change) const;
};

} // namespace hvtest
