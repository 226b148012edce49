#pragma once

#include "hvui/src/ui/row_inserts.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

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

// What the store sorts a row by.
struct RowKey {
    unsigned kind = 0;
    std::optional<std::string_view> name;
};

// How a store orders a folder's rows: the comparison it is given, and whether
// it reverses every result (a descending sort type).
struct RowOrder {
    SortDirection comparison = SortDirection::Ascending;
    bool reversed = false;
};
// The order the trees' sort button sets: both descending, or neither.
[[nodiscard]] constexpr RowOrder row_order(SortDirection direction) {
    return {direction, direction == SortDirection::Descending};
}

// Negative when the store shows `a` above `b`, positive when below, zero when
// it may show them either way.
[[nodiscard]] int shown_order(const RowKey& a, const RowKey& b, RowOrder order);

using ui::RowInsert;

// Where new rows go into a sorted folder: ui::plan_inserts in the order shown.
[[nodiscard]] std::vector<RowInsert> plan_inserts(std::span<const RowKey> present, std::span<const RowKey> fresh,
                                                  RowOrder order);

} // namespace hvui::ui::treeview
