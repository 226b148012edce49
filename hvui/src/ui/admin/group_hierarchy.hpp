#pragma once

#include "hvlib/src/proto/admin_records.hpp"
#include "hvui/src/ui/admin/group_list.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The group hierarchy as the groups pane shows it, free of GTK: every group at
// the top level and, below every row of a group, the groups that name it as a
// parent. A group is never nested below a row of its own name, so a group
// that names itself, or a ring of groups, is shown once along each branch and
// the tree always ends.
namespace hvui::ui::admin {

// Rows nested deeper than this many levels below the top are left out.
inline constexpr std::size_t k_max_group_depth = 100;
// Rows beyond this many are left out, so that a hierarchy whose branches
// multiply cannot hold the window.
inline constexpr std::size_t k_max_group_rows = 50000;

class GroupHierarchy {
  public:
    explicit GroupHierarchy(const std::vector<hvlib::proto::GroupQueryItem>& groups);

    // Every group once, in the server's order.
    [[nodiscard]] const std::vector<std::string>& names() const { return m_names; }
    // The groups that name `name` as a parent, in the server's order.
    [[nodiscard]] std::vector<std::string> children_of(std::string_view name) const;
    // What stands below a row whose names from the top down are `path`: the
    // children of its last name that are not on the path already.
    [[nodiscard]] std::vector<std::string> children_below(const std::vector<std::string>& path) const;

  private:
    std::vector<std::string> m_names;
    std::map<std::string, std::vector<std::string>, std::less<>> m_children;
};

// Brings a tree of named rows to the hierarchy in place, level by level: rows
// whose name is not wanted at their place go with everything below them, the
// missing ones are appended, the rest stay untouched (with their selection
// and expansion). `Rows` offers, for a row or the top (none):
//   std::vector<Row> children(std::optional<Row>);
//   std::string name(Row);
//   void remove(Row);
//   void append(std::optional<Row> parent, const std::string& name);
template <class Rows> void reconcile_group_tree(Rows& rows, const GroupHierarchy& hierarchy) {
    using Row = typename Rows::Row;
    std::size_t budget = k_max_group_rows;
    std::vector<std::string> path;
    auto level = [&](auto& self, std::optional<Row> parent) -> void {
        std::vector<std::string> wanted;
        if (!parent) {
            wanted = hierarchy.names();
        } else if (path.size() <= k_max_group_depth) {
            wanted = hierarchy.children_below(path);
        }
        std::vector<std::string> kept;
        for (const Row& row : rows.children(parent)) {
            std::string name = rows.name(row);
            if (!contains_name(wanted, name) || contains_name(kept, name)) {
                rows.remove(row);
            } else {
                kept.push_back(std::move(name));
            }
        }
        budget = budget > kept.size() ? budget - kept.size() : 0;
        for (const std::string& name : wanted) {
            if (contains_name(kept, name) || budget == 0) continue;
            rows.append(parent, name);
            --budget;
        }
        for (const Row& row : rows.children(parent)) {
            path.push_back(rows.name(row));
            self(self, row);
            path.pop_back();
        }
    };
    level(level, std::nullopt);
}

// The parent through which `parents` would put the group `name` below itself:
// `name` itself when it is listed, else the first parent from which `name` is
// reached by following the parents that `groups` record. None when the list
// is safe.
[[nodiscard]] std::optional<std::string>
parent_closing_ring(const std::vector<hvlib::proto::GroupQueryItem>& groups, std::string_view name,
                    const std::vector<std::string>& parents);

// One link of the hierarchy read from a nested row: `child` sits below `parent`.
struct HierarchyLink {
    std::string child;
    std::string parent;

    friend bool operator==(const HierarchyLink&, const HierarchyLink&) = default;
};

// A group whose parent list loses some links, with the list it is sent with.
struct AffectedGroup {
    std::string name;
    std::string new_parents;

    friend bool operator==(const AffectedGroup&, const AffectedGroup&) = default;
};

[[nodiscard]] std::vector<HierarchyLink> distinct_links(const std::vector<HierarchyLink>& links);

// For each group of the server's list that a link names as child, in the
// server's order: its parent list read as a group list, without the parents
// of its links, joined with ",".
[[nodiscard]] std::vector<AffectedGroup>
affected_groups(const std::vector<hvlib::proto::GroupQueryItem>& groups,
                const std::vector<HierarchyLink>& links);

// The question's list: "child, <up level>:parent", one link a line.
[[nodiscard]] std::string hierarchy_links_text(const std::vector<HierarchyLink>& links,
                                               std::string_view up_level);

// Whether every selected row sits below another row (true also for none).
[[nodiscard]] bool all_nested(const std::vector<bool>& selected_rows_have_parent);

} // namespace hvui::ui::admin
