#pragma once

#include "hvlib/src/proto/change_records.hpp"

#include <cstdint>
#include <string>
#include <vector>

// The rows of the workspace list as plain records, and what the list decides
// without a display: merging an answer by name and the context menu's items.
namespace hvui::ui::tabs::workspace {

// One row of the list; every row shows the same "workspace" icon.
struct HWorkspaceItem {
    std::string name; // the key by which rows are matched, byte for byte
    std::string user;
    std::string host;
    std::string desc; // on one line
    std::string time; // local time text
    std::int64_t time_order = 0;

    friend bool operator==(const HWorkspaceItem&, const HWorkspaceItem&) = default;
};

[[nodiscard]] HWorkspaceItem make_workspace_row(const hvlib::proto::WorkspaceItem& item);

// What to do with the rows to make them show an answer: names not shown are
// appended, names shown are rewritten in place (the first row of the name),
// and every row whose name the answer lacks is removed.
struct WorkspaceMerge {
    std::vector<HWorkspaceItem> add;
    std::vector<HWorkspaceItem> update;
    std::vector<HWorkspaceItem> remove;
};
[[nodiscard]] WorkspaceMerge plan_workspace_merge(const std::vector<HWorkspaceItem>& current,
                                                  std::vector<HWorkspaceItem> fresh);

enum class WorkspaceMenuItem { New, View, Edit, Delete, Separator, Refresh };

// The context menu for this many selected rows.
[[nodiscard]] std::vector<WorkspaceMenuItem> workspace_menu(std::size_t selected);

// The catalogue key of an item's label (none for a separator).
[[nodiscard]] std::string workspace_menu_key(WorkspaceMenuItem item);

// The diagnostic form of rows: the record's name and its fields in order.
[[nodiscard]] std::string debug_form(const HWorkspaceItem& item);
[[nodiscard]] std::string debug_list(const std::vector<HWorkspaceItem>& items);

// The names a delete question lists, one a line.
[[nodiscard]] std::string delete_question_text(const std::vector<std::string>& names);

} // namespace hvui::ui::tabs::workspace
