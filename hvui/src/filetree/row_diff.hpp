#pragma once

#include "hvui/src/filetree/tree_item.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

// How the rows of one folder follow a fresh listing: rows are never rebuilt,
// only added, rewritten in place or removed, matched by identity, so that an
// unchanged row keeps its expansion and its selection.
namespace hvui::ui::treeview {

struct RowDiff {
    // New items no row stands for, in the listing's order.
    std::vector<TreeItem> add;
    // New items whose row exists but differs, in the listing's order.
    std::vector<TreeItem> update;
    // Rows the listing no longer holds, by identity in row order; none stands
    // for the loading placeholders.
    std::vector<std::optional<std::string>> remove;

    [[nodiscard]] bool empty() const { return add.empty() && update.empty() && remove.empty(); }
};

// The same split as positions in the fresh items, which stay where they are.
struct RowDiffPlan {
    std::vector<std::size_t> add;
    std::vector<std::size_t> update;
    std::vector<std::optional<std::string>> remove;

    [[nodiscard]] bool empty() const { return add.empty() && update.empty() && remove.empty(); }
};
[[nodiscard]] RowDiffPlan plan_row_diff(std::span<const TreeItem> present, std::span<const TreeItem> fresh);

// Splits a folder's fresh items against the items of its present rows.
[[nodiscard]] RowDiff diff_rows(std::span<const TreeItem> present, std::vector<TreeItem> fresh);

} // namespace hvui::ui::treeview
