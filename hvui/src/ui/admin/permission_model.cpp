/*
 * Turns the server's permission records into plain forms and works out which edits a pane should
 * send, without touching any widget. Listing can be narrowed to a set of group names. Each edit
 * helper returns a changed copy of a form only when the new value really differs, so an unchanged
 * cell sends nothing. The new-permission helpers read, trim and check the dialog's values, and
 * tell what remains to add after some groups already got their entry.
 */
#include "hvui/src/ui/admin/permission_model.hpp"

#include "hvlib/src/path.hpp"
#include "hvui/src/ui/admin/group_list.hpp"

namespace hvui::ui::admin {

PermissionForm permission_form(const hvlib::proto::PrivilegeQueryItem& item) {
    // The record's group_name becomes the form's group; the other values keep their names, and the
    // id is copied whole.
    return {item.group_name, item.permission, item.path, item.comment, item.id};
}

std::vector<PermissionForm> permission_forms(const std::vector<hvlib::proto::PrivilegeQueryItem>& items,
                                             const std::optional<std::vector<std::string>>& only_groups) {
    std::vector<PermissionForm> forms;
    for (const auto& item : items) {
        // Without a list every item is kept; with one, items are tested one by one, so the
        // server's order survives the filter.
        if (only_groups && !contains_name(*only_groups, item.group_name)) continue;
        forms.push_back(permission_form(item));
    }
    return forms;
}

std::vector<PermissionForm> level_change_edits(const std::vector<PermissionRow>& rows, std::size_t edited,
                                               std::string_view level) {
    std::vector<PermissionForm> edits;
    // An index past the end yields no edits rather than reading outside `rows`.
    if (edited >= rows.size()) return edits;
    auto add = [&](const PermissionForm& form) {
        if (form.permission == level) return;
        PermissionForm changed = form;
        changed.permission = std::string(level);
        edits.push_back(std::move(changed));
    };
    // An unselected edited row is changed alone even when other rows are selected; e.g. rows A
    // (selected) and B with `edited` 1 give only B.
    if (!rows[edited].selected) {
        add(rows[edited].form);
        return edits;
    }
    for (const PermissionRow& row : rows) {
        if (row.selected) add(row.form);
    }
    return edits;
}

std::optional<PermissionForm> comment_edit(const PermissionForm& row, std::string_view text) {
    // The comparison is exact, so a change in spaces alone still counts as an edit.
    if (row.comment == text) return std::nullopt;
    PermissionForm changed = row;
    changed.comment = std::string(text);
    return changed;
}

std::optional<PermissionForm> path_edit(const PermissionForm& row, std::string_view text) {
    std::string new_path = hvlib::path::normalize_path_text(text);
    // Both sides are normalized, so retyping the same path with other slashes or padding sends
    // nothing; when it differs, the normalized text is what gets sent.
    if (new_path == hvlib::path::normalize_path_text(row.path)) return std::nullopt;
    PermissionForm changed = row;
    changed.path = std::move(new_path);
    return changed;
}

NewPermission read_new_permission(std::string_view groups, std::string_view level, std::string_view path,
                                  std::string_view comment) {
    return {parse_group_list(groups), std::string(level), std::string(hvlib::path::trim_white_space(path)),
            std::string(hvlib::path::trim_white_space(comment))};
}

std::optional<InputProblem> check_new_permission(const NewPermission& values) {
    // Groups are checked before the path, so an empty dialog reports the missing group.
    if (values.groups.empty()) return InputProblem{"missing_group", "need_to_fill_in_group"};
    if (values.path.empty()) return InputProblem{"missing_path", "need_to_fill_in_path"};
    return std::nullopt;
}

std::string groups_left_to_add(const std::vector<std::string>& groups, std::size_t added) {
    if (added >= groups.size()) return {};
    // The rest is joined with "," from index `added`; e.g. groups a, b, c with 1 added give "b,c",
    // and 3 or more added give an empty text.
    return join_names({groups.begin() + static_cast<std::ptrdiff_t>(added), groups.end()}, ",");
}

} // namespace hvui::ui::admin
