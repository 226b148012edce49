/*
 * Reads and checks the group form free of GTK: it trims every value, finds the first reason not to
 * send, and words the problem of a ring.
 */
#include "hvui/src/ui/admin/group_form.hpp"

#include "hvlib/src/path.hpp"
#include "hvui/src/ui/admin/group_list.hpp"

namespace hvui::ui::admin {

GroupForm read_group_form(std::string_view name, std::string_view email, std::string_view description,
                          std::string_view groups) {
    // Only the ends are trimmed; the parts inside the groups text stay as typed.
    auto trim = [](std::string_view text) { return std::string(hvlib::path::trim_white_space(text)); };
    return {trim(name), trim(email), trim(description), trim(groups)};
}

std::optional<InputProblem> check_group_form(const GroupForm& form, GroupFormKind kind) {
    if (kind == GroupFormKind::NewGroup && form.name.empty())
        return InputProblem{"missing_name", "need_to_fill_in_name"};
    // The name goes first, so a bad name is reported before a bad parent. For example, name dev
    // with groups ":!x, qa" gives names [dev, :!x, qa] and reports :!x.
    const std::vector<std::string> parents = parse_group_list(form.groups);
    std::vector<std::string> names = parents;
    names.insert(names.begin(), form.name);
    if (auto bad = first_mode_like_name(names))
        return InputProblem{"invalid_group_name", "group_name_cannot_begin_with_colon", *bad};
    if (contains_name(parents, form.name)) return ring_problem(form.name, form.name);
    return std::nullopt;
}

InputProblem ring_problem(const std::string& name, const std::string& parent) {
    // A group listed as its own parent gets its own message, without a second name.
    if (parent == name) return {"group_cycle", "group_cannot_be_its_own_parent", name};
    return {"group_cycle", "group_parents_close_a_ring", name, parent};
}

} // namespace hvui::ui::admin
