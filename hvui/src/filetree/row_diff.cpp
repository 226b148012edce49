#include "hvui/src/filetree/row_diff.hpp"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace hvui::ui::treeview {

RowDiff diff_rows(std::span<const TreeItem> present, std::vector<TreeItem> fresh) {
    RowDiff diff;

    // Rows the listing no longer holds; done first, while `fresh` is whole.
    std::unordered_set<std::string_view> listed;
    listed.reserve(fresh.size());
    for (const auto& item : fresh)
        if (const auto* key = identity(item)) listed.insert(*key);
    bool placeholder_removed = false;
    std::unordered_set<std::string_view> removed;
    for (const auto& row : present) {
        const auto* key = identity(row);
        if (key == nullptr) {
            if (!std::exchange(placeholder_removed, true)) diff.remove.emplace_back(std::nullopt);
        } else if (!listed.contains(*key) && removed.insert(*key).second) {
            diff.remove.emplace_back(*key);
        }
    }

    // Present rows by identity; a folder of many thousand rows costs one pass.
    std::unordered_map<std::string_view, std::vector<const TreeItem*>> rows;
    rows.reserve(present.size());
    for (const auto& row : present)
        if (const auto* key = identity(row)) rows[*key].push_back(&row);

    for (auto& item : fresh) {
        const auto* key = identity(item);
        if (key == nullptr) continue; // a listing never holds a placeholder
        const auto found = rows.find(*key);
        if (found == rows.end()) {
            diff.add.push_back(std::move(item));
            continue;
        }
        bool same = false;
        for (const auto* row : found->second)
            same = same || *row == item;
        if (!same) diff.update.push_back(std::move(item));
    }
    return diff;
}

} // namespace hvui::ui::treeview
