#pragma once

#include "hvui/src/ui/admin/input_problem.hpp"

#include <optional>
#include <string>

// What the new-group and edit-group windows read and send, free of GTK.
namespace hvui::ui::admin {

enum class GroupFormKind {
    NewGroup,
    EditGroup,
};

// Every value trimmed at both ends; the parent list is otherwise sent as
// typed (the server reads it).
struct GroupForm {
    std::string name;
    std::string email;
    std::string description;
    std::string groups;

    friend bool operator==(const GroupForm&, const GroupForm&) = default;
};

[[nodiscard]] GroupForm read_group_form(std::string_view name, std::string_view email,
                                        std::string_view description, std::string_view groups);

// The first reason not to send: an empty name (new group); a name, or a
// parent, that begins with ":"; a parent list that names the group itself.
[[nodiscard]] std::optional<InputProblem> check_group_form(const GroupForm& form, GroupFormKind kind);

// The problem of a parent list that would put the group below itself
// through `parent`.
[[nodiscard]] InputProblem ring_problem(const std::string& name, const std::string& parent);

} // namespace hvui::ui::admin
