/*
 * Turns the detail text of an administration answer into records by passing it to json::read_json,
 * which reads keys using the Record field tables in the header.
 */
#include "hvlib/src/proto/admin_records.hpp"

namespace hvlib::proto {

Result<UserQueryItem> parse_user_query_item(std::string_view detail) {
    return json::read_json<UserQueryItem>(detail);
}

// Same as the single form, but the detail is read as a vector of UserQueryItem records.
Result<std::vector<UserQueryItem>> parse_user_query_item_list(std::string_view detail) {
    return json::read_json<std::vector<UserQueryItem>>(detail);
}

Result<GroupQueryItem> parse_group_query_item(std::string_view detail) {
    return json::read_json<GroupQueryItem>(detail);
}

Result<std::vector<GroupQueryItem>> parse_group_query_item_list(std::string_view detail) {
    return json::read_json<std::vector<GroupQueryItem>>(detail);
}

// Privileges have only this list parser; no single-record form is declared.
Result<std::vector<PrivilegeQueryItem>> parse_privilege_query_item_list(std::string_view detail) {
    return json::read_json<std::vector<PrivilegeQueryItem>>(detail);
}

} // namespace hvlib::proto
