#pragma once

#include <optional>
#include <string_view>

// The order of the rows of both trees: folders before files before the
// loading placeholder, then names byte by byte ("B" before "a", "a" before
// "a.txt" before "ab"). No case folding, no locale collation.
namespace hvui::ui::treeview {

// Whether the store reverses every result (a descending sort). The comparison
// then inverts its kind order, so that folders stay first in both directions.
enum class SortDirection { Ascending, Descending };

// Negative, zero or positive. A row without a kind or without a name compares
// equal to every other row.
[[nodiscard]] int compare_rows(std::optional<unsigned> kind_a, std::optional<std::string_view> name_a,
                               std::optional<unsigned> kind_b, std::optional<std::string_view> name_b,
                               SortDirection direction = SortDirection::Ascending);

} // namespace hvui::ui::treeview
