#pragma once

#include "hvlib/src/db/workspace.hpp"
#include "hvlib/src/proto/status_item.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// One row of a file tree as a value: what both trees write into their stores,
// read back for menus, tooltips and operations, and compare when a listing
// arrives, so that a row is only rewritten when its item changed.
//
// The two paths of the status record follow the tree. In the arc tree
// `arc_file` is the server path and `client_file` the local path; in the
// workspace tree they are swapped: `arc_file` holds the local path and
// `client_file` the server path.
namespace hvui::ui::treeview {

using hvlib::db::workspace::MappingEntry;
using hvlib::proto::StatusItem;

// The server's tree ("arc") or the local workspace tree.
enum class TreeKind { Arc, Workspace };

// The log target of each tree's records.
[[nodiscard]] constexpr std::string_view log_target(TreeKind kind) {
    return kind == TreeKind::Arc ? "hvui::ui::treeview::arc" : "hvui::ui::treeview::workspace";
}

enum class TreeItemKind : std::uint8_t { Folder = 0, File = 1, Placeholder = 2 };

// Whether the local copy of a file differs from the server's record. Unknown
// (no local copy to test, or a folder) is never shown as unchanged.
enum class Changed : std::uint8_t { No = 0, Yes = 1, Unknown = 2 };

struct TreeItem {
    std::optional<std::string> name;
    TreeItemKind kind = TreeItemKind::Placeholder;
    Changed changed = Changed::Unknown;
    std::optional<StatusItem> status;

    friend bool operator==(const TreeItem&, const TreeItem&) = default;
};

// The key by which rows and new items are matched: the status record's
// `arc_file`, or none (the loading placeholder).
[[nodiscard]] const std::string* identity(const TreeItem& item);

// True when one of the items equals `item` in every field.
[[nodiscard]] bool contains_item(std::span<const TreeItem> items, const TreeItem& item);

// "version|version_count" of a file, "0|version_count" without a version;
// none without a status or without a version count.
[[nodiscard]] std::optional<std::string> revision_text(const TreeItem& item);

// The "loading" child a folder shows before its contents arrive.
[[nodiscard]] TreeItem placeholder_item(std::string name);

// A kind read from a store: 0 folder, 1 file, anything else the placeholder.
[[nodiscard]] TreeItemKind kind_from_number(unsigned number);

// The item builders of both trees.
namespace arc {

// A file of the arc tree; `changed` tests the local copy at `client_file`.
[[nodiscard]] TreeItem item_from_status(const StatusItem& status);
// A file of the workspace tree (swapped record); `changed` tests `arc_file`.
[[nodiscard]] TreeItem item_from_local_status(StatusItem status);
// A folder of the arc tree; `client_file` holds where the mapping puts it:
// absent when no rule covers it, present but empty when a rule excludes it.
[[nodiscard]] TreeItem item_from_arc_path(std::string_view path, std::span<const MappingEntry> mapping);
// A folder of the workspace tree; `client_file` holds its server path the same way.
[[nodiscard]] TreeItem item_from_local_path(std::string_view path, std::span<const MappingEntry> mapping);

} // namespace arc

} // namespace hvui::ui::treeview
