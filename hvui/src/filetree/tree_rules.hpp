#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"
#include "hvui/src/filetree/tree_item.hpp"
#include "hvui/src/modifier_keys.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the trees do with the mouse, the keys and their context menu, decided
// without widgets: the glue reads the event and the rows into these facts and
// carries out the answer.
namespace hvui::ui::treeview {

namespace modifier = hvui::modifier;

enum class PressType { Single, Double, Other };

// The row under the pointer.
struct PointerRow {
    bool selected = false;
    TreeItemKind kind = TreeItemKind::Placeholder;
};

struct PressFacts {
    PressType type = PressType::Single;
    unsigned button = 1;
    unsigned modifiers = 0;
    std::optional<PointerRow> row;
    int selected_count = 0;
};

struct PressAction {
    bool select_alone = false;     // clear the selection, then select the row
    bool open_menu = false;        // the context menu at the pointer
    bool send_history = false;     // ask the history tab to follow the selection
    bool clear_selection = false;  // a press beside the rows
    bool toggle_expansion = false; // collapse the folder when open, else open it
    bool write_path = false;       // the row's path goes into the path entry
    std::optional<bool> pressed_was_selected;
    bool stop = false; // the view's own handling does not run
};

// A press: right on a row selects it (unless selected) and opens the menu; a
// left press on one row of a selection of several keeps the selection whole
// for a drag; a left double press opens or closes a folder.
[[nodiscard]] PressAction on_press(const PressFacts& facts);

struct ReleaseFacts {
    unsigned button = 1;
    unsigned modifiers = 0;
    std::optional<bool> row_selected; // none: no row under the pointer
    int selected_count = 0;
    bool dragging = false;
    bool pressed_was_selected = false;
};

struct ReleaseAction {
    bool unselect_row = false;
    bool select_alone = false;
    bool clear_dragging = false;
    bool stop = false;
};

// A release: Shift keeps the selection, Control takes off a row that was
// selected before its press, a plain release settles a selection kept whole
// for a drag that did not come.
[[nodiscard]] ReleaseAction on_release(const ReleaseFacts& facts);

// Control and "c" (either case, so Caps Lock does not matter) copies the
// selected paths.
[[nodiscard]] bool is_copy_key(unsigned modifiers, std::string_view key_name);

// --- debug lines on standard output (no log records; nothing depends on them) ---

// "shift or ctrl press" for a press with exactly Shift or exactly Control held.
[[nodiscard]] std::optional<std::string> press_debug_line(unsigned modifiers);
// "shift release" or "ctrl release" for a left release with exactly that modifier held.
[[nodiscard]] std::optional<std::string> release_debug_line(unsigned button, unsigned modifiers);
// The three lines a drop prints: its info number, its target and the received
// URIs in list form (["a", "b"]), each ending with a line break.
[[nodiscard]] std::string drop_lines(unsigned info, std::string_view target,
                                     std::span<const std::string> uris);

// The two toggles of the tree panel's header.
enum class HeaderToggle { SortDescending, ShowDeleted };
// What a click on a header toggle prints, with the state it left the toggle in.
[[nodiscard]] std::string toggle_debug_line(HeaderToggle toggle, bool active);

// A right click on a row, with the event's time stamp.
[[nodiscard]] std::string right_click_debug_line(std::uint32_t event_time);
// The first part of a left press (finding the row, and asking the history tab
// to follow a file): the time it took, and on a file row the time the history
// message took to send, each written as the log writes an elapsed time.
[[nodiscard]] std::string left_press_debug_line(std::chrono::nanoseconds part,
                                                std::optional<std::chrono::nanoseconds> history);
enum class TreeOp;
// What a context-menu item prints before its operation runs; only the copy item prints.
[[nodiscard]] std::optional<std::string> menu_item_debug_line(TreeOp op);

// --- the context menu ---

enum class TreeOp {
    Submit,
    SyncLatest,
    SyncDialog,
    Add,
    Edit,
    Delete,
    Lock,
    Unlock,
    Revert,
    CopyPath,
    ShowInOtherTree,
    ShowInFolder,
    RemoveLocalFiles,
};

// One entry of the menu; without an operation, a separator.
struct MenuEntry {
    std::optional<TreeOp> op;
    std::string_view key; // catalogue key of the label
};

// The menu of a tree, top to bottom.
[[nodiscard]] std::span<const MenuEntry> context_menu_entries(TreeKind kind);

// --- what the operations send ---

// The local path a row stands for, to show it in the file manager or the
// workspace tree. A workspace row's is its `arc_file`, when that lies below
// the root. An arc row's is the place of its server path (func::local_place):
// a file's as its `client_file` claims it, accepted only where the mapping
// puts the file; a folder's where the mapping puts it. None for a row without
// one; the refusal's text for a place that must not be used.
[[nodiscard]] hvlib::Result<std::optional<std::string>>
local_path_of(TreeKind kind, const TreeItem& item, const hvlib::proto::WorkspaceItem& workspace);

// The server path of a workspace row: its `client_file` when that holds a path.
[[nodiscard]] std::optional<std::string> other_tree_path(const TreeItem& item);

// The specs that remove local copies ("path#0"), only for paths whose local
// copy lies inside the workspace: workspace paths below the root, arc paths
// that the mapping puts below it.
[[nodiscard]] std::vector<std::string> remove_local_specs(TreeKind kind, std::span<const std::string> paths,
                                                          std::string_view root,
                                                          std::span<const MappingEntry> mapping);

} // namespace hvui::ui::treeview
