/*
 * Turns pointer and key facts into action flags, builds the debug lines, holds the two fixed
 * context menus, and works out the paths the menu operations send. on_press reports whether the
 * pressed row was selected, and on_release reads a fact with that meaning, so the glue has to
 * carry it from the press to the release. The path helpers read a row's status record, whose
 * arc_file and client_file swap meaning with the tree.
 */
#include "hvui/src/filetree/tree_rules.hpp"

#include "hvlib/src/logger.hpp"
#include "hvui/src/filetree/tree_paths.hpp"
#include "hvui/src/func/explorer.hpp"

#include <array>

namespace hvui::ui::treeview {

PressAction on_press(const PressFacts& f) {
    PressAction act;
    // A right single press beside the rows returns an empty action, so the view's own handling
    // still runs.
    if (f.type == PressType::Single && f.button == 3) {
        if (!f.row) return act;
        act.select_alone = !f.row->selected;
        act.open_menu = true;
        act.stop = true;
        return act;
    }
    // Any other button, and a right double press, gets no action.
    if (f.button != 1) return act;
    if (f.type == PressType::Double) {
        // Only a folder toggles; a double press on a file, on a placeholder or beside the rows
        // does nothing.
        act.toggle_expansion = f.row && f.row->kind == TreeItemKind::Folder;
        return act;
    }
    if (f.type != PressType::Single) return act;
    if (!f.row) {
        act.clear_selection = true;
        return act;
    }
    act.send_history = f.row->kind == TreeItemKind::File;
    // A placeholder names no path.
    act.write_path = f.row->kind != TreeItemKind::Placeholder;
    act.pressed_was_selected = f.row->selected;
    // With, for example, three rows selected, pressing one of them stops the view so the selection
    // stays whole; a press on a lone or unselected row lets the view select as usual.
    act.stop = f.row->selected && f.selected_count >= 2;
    return act;
}

ReleaseAction on_release(const ReleaseFacts& f) {
    ReleaseAction act;
    // Modifiers compare exactly, so Shift held together with Control matches neither branch and
    // falls through to the plain release.
    if (f.button == 1 && f.modifiers == modifier::shift) {
        act.stop = true;
        return act;
    }
    if (f.button == 1 && f.modifiers == modifier::control) {
        // A row is taken off only when it was already selected before its press; a row that the
        // press itself selected stays.
        act.unselect_row = f.row_selected.value_or(false) && f.pressed_was_selected;
        act.stop = true;
        return act;
    }
    if (!f.row_selected) return act;
    // During a drag, only a release on a selected row clears the drag, and it stops the view when
    // two or more rows are selected.
    if (f.dragging) {
        if (*f.row_selected) {
            act.clear_dragging = true;
            act.stop = f.selected_count >= 2;
        }
        return act;
    }
    // Reached with any button once a row is under the pointer and no drag is running.
    act.select_alone = true;
    return act;
}

bool is_copy_key(unsigned modifiers, std::string_view key_name) {
    return modifiers == modifier::control && (key_name == "c" || key_name == "C");
}

std::optional<std::string> press_debug_line(unsigned modifiers) {
    if (modifiers == modifier::shift || modifiers == modifier::control) return "shift or ctrl press";
    return std::nullopt;
}

std::optional<std::string> release_debug_line(unsigned button, unsigned modifiers) {
    if (button != 1) return std::nullopt;
    if (modifiers == modifier::shift) return "shift release";
    if (modifiers == modifier::control) return "ctrl release";
    return std::nullopt;
}

std::string drop_lines(unsigned info, std::string_view target, std::span<const std::string> uris) {
    std::string list = "[";
    for (std::size_t i = 0; i < uris.size(); ++i) {
        list += i > 0 ? ", \"" : "\"";
        // Quotes and backslashes are escaped, so the URI a"b prints as "a\"b" in the list.
        for (const char c : uris[i]) {
            if (c == '"' || c == '\\') list += '\\';
            list += c;
        }
        list += '"';
    }
    list += "]";
    return "dest_set info -------------------------------------> " + std::to_string(info) + "\n" +
           "target ------------------------------------------> " + std::string(target) + "\n" + "-->" + list +
           "\n";
}

std::string toggle_debug_line(HeaderToggle toggle, bool active) {
    return std::string(toggle == HeaderToggle::SortDescending ? "sort descending" : "show deleted") +
           " toggled --> " + (active ? "on" : "off");
}

std::string right_click_debug_line(std::uint32_t event_time) {
    return "right click on a row --> time " + std::to_string(event_time);
}

std::string left_press_debug_line(std::chrono::nanoseconds part,
                                  std::optional<std::chrono::nanoseconds> history) {
    std::string line = "left press, first part --> " + hvlib::logger::format_elapsed(part);
    if (history) line += ", history message --> " + hvlib::logger::format_elapsed(*history);
    return line;
}

std::optional<std::string> menu_item_debug_line(TreeOp op) {
    if (op == TreeOp::CopyPath) return "copy path item --> start";
    return std::nullopt;
}

namespace {

constexpr MenuEntry separator{std::nullopt, ""};

// Twenty entries: thirteen operations and seven separators. The two trees differ only in the key
// of ShowInOtherTree.
constexpr std::array<MenuEntry, 20> menu(std::string_view show_key) {
    return {{
        {TreeOp::Submit, "submit__"},
        separator,
        {TreeOp::SyncLatest, "sync_latest"},
        separator,
        {TreeOp::SyncDialog, "sync__"},
        {TreeOp::Add, "add__"},
        {TreeOp::Edit, "edit__"},
        {TreeOp::Delete, "delete__"},
        separator,
        {TreeOp::Lock, "lock"},
        {TreeOp::Unlock, "unlock"},
        separator,
        {TreeOp::Revert, "revert"},
        separator,
        {TreeOp::CopyPath, "copy_path"},
        separator,
        {TreeOp::ShowInOtherTree, show_key},
        {TreeOp::ShowInFolder, "show_in_folder"},
        separator,
        {TreeOp::RemoveLocalFiles, "remove_local_files"},
    }};
}

constexpr auto k_arc_menu = menu("show_in_workspace");
constexpr auto k_workspace_menu = menu("show_in_arc");

// Null both when client_file is absent and when it is present but holds no path.
const std::string* mapped_text(const hvlib::proto::DoublyOptional<std::string>& value) {
    return value && *value ? &**value : nullptr;
}

} // namespace

std::span<const MenuEntry> context_menu_entries(TreeKind kind) {
    return kind == TreeKind::Arc ? std::span<const MenuEntry>(k_arc_menu)
                                 : std::span<const MenuEntry>(k_workspace_menu);
}

hvlib::Result<std::optional<std::string>> local_path_of(TreeKind kind, const TreeItem& item,
                                                        const hvlib::proto::WorkspaceItem& workspace) {
    if (!item.status) return std::nullopt;
    const std::string& path = item.status->arc_file;
    if (kind == TreeKind::Workspace) {
        // A workspace row's arc_file is already local. The root itself is not strictly below the
        // root, so it gives none.
        if (!is_below_root(workspace.root, path)) return std::nullopt;
        return path;
    }
    // local_place's answer, a refusal included, is returned as it comes.
    if (item.kind == TreeItemKind::Folder) return func::local_place(workspace, path);
    // A file's local path is the one the server sent in its status record.
    const std::string* claimed = mapped_text(item.status->client_file);
    if (claimed == nullptr) return std::nullopt;
    return func::local_place(workspace, path, *claimed);
}

std::optional<std::string> other_tree_path(const TreeItem& item) {
    if (!item.status) return std::nullopt;
    if (const auto* other = mapped_text(item.status->client_file)) return *other;
    return std::nullopt;
}

std::vector<std::string> remove_local_specs(TreeKind kind, std::span<const std::string> paths,
                                            std::string_view root, std::span<const MappingEntry> mapping) {
    std::vector<std::string> specs;
    for (const auto& path : paths) {
        // An arc path counts only when the mapping maps it and the local place lies strictly below
        // the root: with root "/ws", "//a/b" mapped to "/ws/a/b" gives "//a/b#0". Each qualifying
        // path gives one spec, in input order, duplicates included.
        const bool inside = kind == TreeKind::Workspace ? is_below_root(root, path) : [&] {
            const auto local = hvlib::db::workspace::map_arc_to_local(path, mapping);
            return local.is_mapped() && is_below_root(root, local.text());
        }();
        if (inside) specs.push_back(path + "#0");
    }
    return specs;
}

} // namespace hvui::ui::treeview
