#pragma once

#include <cstdint>
#include <string_view>

namespace hvui::ops {

// What the operation dialog opens its paths for in a pending.
enum class OpKind : std::uint8_t { Add = 0, Edit = 1, Delete = 2 };

// Any value other than Add and Edit counts as Delete.
[[nodiscard]] constexpr OpKind op_kind_from_byte(std::uint8_t value) {
    if (value == 0) return OpKind::Add;
    if (value == 1) return OpKind::Edit;
    return OpKind::Delete;
}

// The catalogue keys of the dialog's title and of its path-list label.
[[nodiscard]] constexpr std::string_view op_title_key(OpKind kind) {
    switch (kind) {
    case OpKind::Add:
        return "add_files__";
    case OpKind::Edit:
        return "edit_files__";
    default:
        return "delete_files__";
    }
}

[[nodiscard]] constexpr std::string_view op_list_key(OpKind kind) {
    switch (kind) {
    case OpKind::Add:
        return "add_list";
    case OpKind::Edit:
        return "edit_list";
    default:
        return "delete_list";
    }
}

// The verb of the kind's log texts: "add", "edit", "delete".
[[nodiscard]] constexpr std::string_view op_verb(OpKind kind) {
    switch (kind) {
    case OpKind::Add:
        return "add";
    case OpKind::Edit:
        return "edit";
    default:
        return "delete";
    }
}

} // namespace hvui::ops
