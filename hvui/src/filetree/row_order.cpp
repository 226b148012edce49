#include "hvui/src/filetree/row_order.hpp"

#include <algorithm>
#include <numeric>

namespace hvui::ui::treeview {

int compare_rows(std::optional<unsigned> kind_a, std::optional<std::string_view> name_a,
                 std::optional<unsigned> kind_b, std::optional<std::string_view> name_b,
                 SortDirection direction) {
    if (!kind_a || !kind_b) return 0;
    if (*kind_a != *kind_b) {
        const bool a_first = *kind_a < *kind_b;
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
    std::vector<std::size_t> by_place(fresh.size());
    std::iota(by_place.begin(), by_place.end(), std::size_t{0});
    const auto above_of = [&](std::size_t a, std::size_t b) { return shown_order(fresh[a], fresh[b], order) < 0; };
    // A worker usually hands the rows over in the order shown already.
    if (!std::ranges::is_sorted(by_place, above_of)) std::ranges::stable_sort(by_place, above_of);
    // From the row shown last to the first: each goes in after the present
    // rows that stand above it and before everything inserted so far.
    std::vector<RowInsert> plan;
    plan.reserve(fresh.size());
    std::size_t above = present.size();
    for (auto at = by_place.rbegin(); at != by_place.rend(); ++at) {
        while (above > 0 && shown_order(present[above - 1], fresh[*at], order) > 0)
            --above;
        plan.push_back({*at, above});
    }
    return plan;
}

} // namespace hvui::ui::treeview
