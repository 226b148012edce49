#pragma once

#include "hvlib/src/proto/admin_records.hpp"
#include "hvui/src/ui/admin/input_problem.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The permission entries as the permissions pane and the new-permission
// dialog hold them, free of GTK. An entry is known by the server's 64-bit id,
// which is kept whole everywhere.
namespace hvui::ui::admin {

// The access levels, always handled by name, in this order.
inline constexpr std::array<std::string_view, 6> k_permission_levels{"NoAccess", "Access", "Read",
                                                                     "Edit",     "Write",  "Admin"};

struct PermissionForm {
    std::string group;
    std::string permission;
    std::string path;
    std::string comment;
    std::int64_t id = -1; // none for a new entry

    friend bool operator==(const PermissionForm&, const PermissionForm&) = default;
};

[[nodiscard]] PermissionForm permission_form(const hvlib::proto::PrivilegeQueryItem& item);

// The entries in the server's order; with `only_groups`, those of the listed
// groups alone.
[[nodiscard]] std::vector<PermissionForm>
permission_forms(const std::vector<hvlib::proto::PrivilegeQueryItem>& items,
                 const std::optional<std::vector<std::string>>& only_groups);

// One row of the list as the level editor sees it.
struct PermissionRow {
    PermissionForm form;
    bool selected = false;
};

// The entries that a new level is sent for when the row at `edited` (an index
// of `rows`, which are in list order) is given `level`: the edited row alone,
// or every selected row in list order when the edited row is one of them;
// rows that have the level already are left out.
[[nodiscard]] std::vector<PermissionForm> level_change_edits(const std::vector<PermissionRow>& rows,
                                                             std::size_t edited, std::string_view level);

// The entry to send when a comment is edited, none when nothing changed.
// The comment is sent as typed.
[[nodiscard]] std::optional<PermissionForm> comment_edit(const PermissionForm& row, std::string_view text);

// The entry to send when a path is edited: both paths are compared trimmed
// and with "/" for "\"; none when they are the same.
[[nodiscard]] std::optional<PermissionForm> path_edit(const PermissionForm& row, std::string_view text);

// The values of the new-permission dialog: one entry for each listed group.
struct NewPermission {
    std::vector<std::string> groups;
    std::string level;
    std::string path;
    std::string comment;
};

[[nodiscard]] NewPermission read_new_permission(std::string_view groups, std::string_view level,
                                                std::string_view path, std::string_view comment);

// A missing group comes before a missing path.
[[nodiscard]] std::optional<InputProblem> check_new_permission(const NewPermission& values);

// What the group entry keeps after the first `added` groups got their entry,
// so that the next OK does not add them twice.
[[nodiscard]] std::string groups_left_to_add(const std::vector<std::string>& groups, std::size_t added);

} // namespace hvui::ui::admin
