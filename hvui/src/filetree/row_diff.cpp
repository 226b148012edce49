/*
 * Compares a folder's present rows with freshly loaded items by identity and splits the fresh
 * items into additions, updates and removals. plan_row_diff works only with positions and views,
 * so nothing is copied. diff_rows then moves the chosen fresh items out into a RowDiff.
 */
#include "hvui/src/filetree/row_diff.hpp"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace hvui::ui::treeview {

RowDiffPlan plan_row_diff(std::span<const TreeItem> present, std::span<const TreeItem> fresh) {
    RowDiffPlan plan;

    // Rows the listing no longer holds.
    std::unordered_set<std::string_view> listed;
    listed.reserve(fresh.size());
    for (const auto& item : fresh)
        if (const auto* key = identity(item)) listed.insert(*key);
    // Items without an identity are loading placeholders; however many are present, a single
    // nullopt entry in remove stands for all of them.
    bool placeholder_removed = false;
    std::unordered_set<std::string_view> removed;
    for (const auto& row : present) {
        const auto* key = identity(row);
        if (key == nullptr) {
            if (!std::exchange(placeholder_removed, true)) plan.remove.emplace_back(std::nullopt);
        } else if (!listed.contains(*key) && removed.insert(*key).second) {
            plan.remove.emplace_back(*key);
        }
    }

    // Present rows by identity; a folder of many thousand rows costs one pass.
    std::unordered_map<std::string_view, std::vector<const TreeItem*>> rows;
    rows.reserve(present.size());
    for (const auto& row : present)
        if (const auto* key = identity(row)) rows[*key].push_back(&row);

    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const auto* key = identity(fresh[i]);
        if (key == nullptr) continue; // a listing never holds a placeholder
        const auto found = rows.find(*key);
        if (found == rows.end()) {
            plan.add.push_back(i);
            continue;
        }
        bool same = false;
        // A fresh item counts as unchanged when it equals any row with its identity: with two rows
        // "x", one of them matching, no update is planned.
        for (const auto* row : found->second)
            same = same || *row == fresh[i];
        if (!same) plan.update.push_back(i);
    }
    return plan;
}

RowDiff diff_rows(std::span<const TreeItem> present, std::vector<TreeItem> fresh) {
    RowDiffPlan plan = plan_row_diff(present, fresh);
    RowDiff diff;
    diff.remove = std::move(plan.remove);
    diff.add.reserve(plan.add.size());
    // The plan's indexes point into `fresh`, which this function owns, so each chosen item is
    // moved out; add and update never share an index.
    for (const std::size_t i : plan.add)
        diff.add.push_back(std::move(fresh[i]));
    diff.update.reserve(plan.update.size());
    for (const std::size_t i : plan.update)
        diff.update.push_back(std::move(fresh[i]));
    return diff;
}

} // namespace hvui::ui::treeview
