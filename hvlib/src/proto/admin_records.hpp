/*
 * Declares the records that administration queries return and registers each one with the proto
 * JSON reader through a Record specialization. Each fields table pairs a JSON key with a member,
 * and def bundles the record name with that table. The parse functions in the matching source only
 * call read_json, so these tables alone decide which keys fill which members. Changing a key
 * string changes what must arrive from the server, not the C++ member.
 */
#pragma once

// The server's answers to the administration queries: user accounts, groups
// and permission entries. Every field is required.

#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/reader.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hvlib::proto {

struct UserQueryItem {
    std::string name;
    std::string fullname;
    std::string email;
    std::string desc;
    std::string group; // group names separated by commas
    std::string user;  // who last edited the account, from which host, when
    std::string host;
    std::int64_t time = 0;

    // Defaulted equality compares all eight members in declaration order.
    friend bool operator==(const UserQueryItem&, const UserQueryItem&) = default;
};

// Like UserQueryItem without fullname; it is read through its own field table.
struct GroupQueryItem {
    std::string name;
    std::string email;
    std::string desc;
    std::string group; // the groups this group sits below, separated by commas
    std::string user;
    std::string host;
    std::int64_t time = 0;

    friend bool operator==(const GroupQueryItem&, const GroupQueryItem&) = default;
};

// permission is kept as plain text, so nothing in this header checks it against the six values
// listed.
struct PrivilegeQueryItem {
    std::int64_t id = 0;
    std::string group_name;
    std::string permission; // "NoAccess", "Access", "Read", "Edit", "Write" or "Admin"
    std::string path;
    std::string comment;
    std::string user;
    std::string host;
    std::int64_t time = 0;

    friend bool operator==(const PrivilegeQueryItem&, const PrivilegeQueryItem&) = default;
};

// Each parser takes the detail text of one answer and returns either the record or the reader's
// error.
[[nodiscard]] Result<UserQueryItem> parse_user_query_item(std::string_view detail);
[[nodiscard]] Result<std::vector<UserQueryItem>> parse_user_query_item_list(std::string_view detail);
[[nodiscard]] Result<GroupQueryItem> parse_group_query_item(std::string_view detail);
[[nodiscard]] Result<std::vector<GroupQueryItem>> parse_group_query_item_list(std::string_view detail);
[[nodiscard]] Result<std::vector<PrivilegeQueryItem>>
parse_privilege_query_item_list(std::string_view detail);

} // namespace hvlib::proto

namespace hvlib::proto::json {

// Each field<&R::member>(key) binds a JSON key to a member; the key text, not the member name,
// must match the server.
template <> struct Record<UserQueryItem> {
    using R = UserQueryItem;
    static constexpr FieldDef fields[] = {
        field<&R::name>("name"), field<&R::fullname>("fullname"), field<&R::email>("email"),
        field<&R::desc>("desc"), field<&R::group>("group"),       field<&R::user>("user"),
        field<&R::host>("host"), field<&R::time>("time"),
    };
    // def bundles the record name with the fields table above.
    static constexpr RecordDef def{"UserQueryItem", fields};
};

template <> struct Record<GroupQueryItem> {
    using R = GroupQueryItem;
    // There is no fullname entry, so a fullname key in a group answer fills no member.
    static constexpr FieldDef fields[] = {
        field<&R::name>("name"),   field<&R::email>("email"), field<&R::desc>("desc"),
        field<&R::group>("group"), field<&R::user>("user"),   field<&R::host>("host"),
        field<&R::time>("time"),
    };
    static constexpr RecordDef def{"GroupQueryItem", fields};
};

template <> struct Record<PrivilegeQueryItem> {
    using R = PrivilegeQueryItem;
    // The key here is group_name, not group as in the other two records; the strings must match
    // what the server sends.
    static constexpr FieldDef fields[] = {
        field<&R::id>("id"),
        field<&R::group_name>("group_name"),
        field<&R::permission>("permission"),
        field<&R::path>("path"),
        field<&R::comment>("comment"),
        field<&R::user>("user"),
        field<&R::host>("host"),
        field<&R::time>("time"),
    };
    static constexpr RecordDef def{"PrivilegeQueryItem", fields};
};

} // namespace hvlib::proto::json
