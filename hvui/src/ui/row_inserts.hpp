#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <span>
#include <vector>

// Where new rows go among the sorted rows of one level of a store, so that
// each lands in its place at once and the store never has to move one. No
// display needed.
//
// NOTE: a tree store finds a row by walking its siblings from the first, so a
// row that goes in at position k costs k steps (several times over: to insert
// it, to check its place, to name its path); moving a row tells the view of
// every sibling; and a view keeps the first row it shows in place, so rows
// that go in above it push it down and the view with it. Hence: the first rows
// shown go in from the top down, where the view shows them at once and keeps
// showing the top, and the rest goes in from the bottom up just below them,
// out of sight and a few steps from the top.
namespace hvui::ui {

// One new row: which of the new keys, and its position among the level's rows
// at the moment it goes in.
struct RowInsert {
    std::size_t item = 0;
    std::size_t position = 0;
};

// How many new rows go in from the top down: more than a window shows.
inline constexpr std::size_t k_rows_from_the_top = 100;

// `present` holds the keys of the level's rows in the order shown;
// `shown_order(a, b)` is negative when the store shows `a` above `b`. New rows
// equal to each other keep the order of `fresh` and stand after equal present
// rows. The first `head` new rows in the order shown go in from the top down,
// the others from the last up, each just below the head.
template <class Key, class ShownOrder>
[[nodiscard]] std::vector<RowInsert> plan_inserts(std::span<const Key> present, std::span<const Key> fresh,
                                                  ShownOrder shown_order,
                                                  std::size_t head = k_rows_from_the_top) {
    std::vector<std::size_t> by_place(fresh.size());
    std::iota(by_place.begin(), by_place.end(), std::size_t{0});
    const auto above_of = [&](std::size_t a, std::size_t b) { return shown_order(fresh[a], fresh[b]) < 0; };
    // A worker usually hands the rows over in the order shown already.
    if (!std::ranges::is_sorted(by_place, above_of)) std::ranges::stable_sort(by_place, above_of);
    head = std::min(head, by_place.size());

    // How many present rows stand above each new row, in the order shown.
    std::vector<std::size_t> present_above(by_place.size());
    std::size_t above = 0;
    for (std::size_t i = 0; i < by_place.size(); ++i) {
        while (above < present.size() && shown_order(present[above], fresh[by_place[i]]) <= 0)
            ++above;
        present_above[i] = above;
    }

    std::vector<RowInsert> plan;
    plan.reserve(by_place.size());
    for (std::size_t i = 0; i < head; ++i) // above it: its present rows and the head rows before it
        plan.push_back({by_place[i], present_above[i] + i});
    for (std::size_t i = by_place.size(); i-- > head;) // above it: its present rows and the whole head
        plan.push_back({by_place[i], present_above[i] + head});
    return plan;
}

} // namespace hvui::ui
