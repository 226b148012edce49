#pragma once

#include "hvlib/src/proto/admin_records.hpp"

#include <string>
#include <vector>

// Group membership as the accounts record it (the group list of each user),
// for the actions that work across the users and groups panes. Free of GTK.
namespace hvui::ui::admin {

// The groups that the named users belong to, each once, in first-seen order
// (users in the server's order).
[[nodiscard]] std::vector<std::string>
group_names_of_users(const std::vector<hvlib::proto::UserQueryItem>& users,
                     const std::vector<std::string>& user_names);

// The users that belong to at least one of the groups, each once, in the
// server's order.
[[nodiscard]] std::vector<std::string>
user_names_in_groups(const std::vector<hvlib::proto::UserQueryItem>& users,
                     const std::vector<std::string>& group_names);

// The groups value that adds the groups to an account's groups: ":+" and the
// names joined with ",".
[[nodiscard]] std::string add_to_groups_value(const std::vector<std::string>& group_names);

} // namespace hvui::ui::admin
