/*
 * Orders tree rows by kind, then by the bytes of their names. shown_order applies the store's
 * reversal on top of compare_rows, and plan_inserts passes that same comparison to
 * ui::plan_inserts.
 */
#include "hvui/src/filetree/row_order.hpp"

namespace hvui::ui::treeview {

int compare_rows(std::optional<unsigned> kind_a, std::optional<std::string_view> name_a,
                 std::optional<unsigned> kind_b, std::optional<std::string_view> name_b,
                 SortDirection direction) {
    if (!kind_a || !kind_b) return 0;
    if (*kind_a != *kind_b) {
        const bool a_first = *kind_a < *kind_b;
        // When descending, the larger kind wins, so folders stay first once the store reverses
        // every result. For kinds 0 and 1 the comparison gives 1, and the reversal turns it into
        // -1.
        return (a_first == (direction == SortDirection::Ascending)) ? -1 : 1;
    }
    if (!name_a || !name_b) return 0;
    const int order = name_a->compare(*name_b); // char_traits<char>::compare is unsigned-byte order
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int shown_order(const RowKey& a, const RowKey& b, RowOrder order) {
    const int result = compare_rows(a.kind, a.name, b.kind, b.name, order.comparison);
    return order.reversed ? -result : result;
}

std::vector<RowInsert> plan_inserts(std::span<const RowKey> present, std::span<const RowKey> fresh,
                                    RowOrder order) {
    return ui::plan_inserts(present, fresh, [order](const RowKey& a, const RowKey& b) { return shown_order(a, b, order); });
}

} // namespace hvui::ui::treeview
