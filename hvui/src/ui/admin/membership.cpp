/*
 * Answers membership questions from the user records alone. Each user's group field is split by
 * parse_group_list, and names are matched with contains_name. Duplicates are dropped by scanning
 * the output built so far, so each lookup is linear. add_to_groups_value only formats the names
 * and reads no record.
 */
#include "hvui/src/ui/admin/membership.hpp"

#include "hvui/src/ui/admin/group_list.hpp"

namespace hvui::ui::admin {

std::vector<std::string> group_names_of_users(const std::vector<hvlib::proto::UserQueryItem>& users,
                                              const std::vector<std::string>& user_names) {
    std::vector<std::string> groups;
    for (const auto& user : users) {
        if (!contains_name(user_names, user.name)) continue;
        for (std::string& group : parse_group_list(user.group)) {
            if (!contains_name(groups, group)) groups.push_back(std::move(group));
        }
    }
    return groups;
}

std::vector<std::string> user_names_in_groups(const std::vector<hvlib::proto::UserQueryItem>& users,
                                              const std::vector<std::string>& group_names) {
    std::vector<std::string> names;
    for (const auto& user : users) {
        // A user listed twice by the server is counted once, because the check against names
        // already taken comes before the group list is parsed.
        if (contains_name(names, user.name)) continue;
        for (const std::string& group : parse_group_list(user.group)) {
            if (contains_name(group_names, group)) {
                names.push_back(user.name);
                break;
            }
        }
    }
    return names;
}

std::string add_to_groups_value(const std::vector<std::string>& group_names) {
    return ":+" + join_names(group_names, ",");
}

} // namespace hvui::ui::admin
