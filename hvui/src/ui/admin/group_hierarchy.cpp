/*
 * Turns the server's group records into what the groups pane needs. The constructor keeps each
 * name once and builds a map from a parent to the groups that name it; children_below uses both as
 * the pane's reconcile_group_tree walks the tree. parent_closing_ring checks a new parent list by
 * walking up from each parent. affected_groups and hierarchy_links_text turn links read from
 * selected nested rows into the new parent lists and the question's text.
 */
#include "hvui/src/ui/admin/group_hierarchy.hpp"

#include <algorithm>
#include <set>

namespace hvui::ui::admin {

GroupHierarchy::GroupHierarchy(const std::vector<hvlib::proto::GroupQueryItem>& groups) {
    for (const auto& group : groups) {
        // Distinct names in first-seen order; contains_name makes this a linear search for each
        // record.
        if (contains_name(m_names, group.name)) continue;
        m_names.push_back(group.name);
    }
    // Children in the server's order; a group listed twice counts once, with
    // the parents of its first record.
    std::set<std::string, std::less<>> seen;
    for (const auto& group : groups) {
        // Only the first record of a name adds children, which matches the first place kept in
        // m_names.
        if (!seen.insert(group.name).second) continue;
        // distinct_names keeps a group from sitting twice below one parent. For example, qa with
        // "dev, dev, ops" is added once under dev and once under ops.
        for (const std::string& parent : distinct_names(parse_group_list(group.group))) {
            m_children[parent].push_back(group.name);
        }
    }
}

std::vector<std::string> GroupHierarchy::children_of(std::string_view name) const {
    auto it = m_children.find(name);
    // An unknown name gets an empty list; a known one is returned as a copy.
    return it == m_children.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> GroupHierarchy::children_below(const std::vector<std::string>& path) const {
    if (path.empty()) return m_names;
    std::vector<std::string> children;
    for (const std::string& child : children_of(path.back())) {
        // Names already on the path are skipped, so a ring stops at its first repeat. For example,
        // path [a, b] where b's children are [a, c] gives [c].
        if (!contains_name(path, child)) children.push_back(child);
    }
    return children;
}

std::optional<std::string> parent_closing_ring(const std::vector<hvlib::proto::GroupQueryItem>& groups,
                                               std::string_view name,
                                               const std::vector<std::string>& parents) {
    if (contains_name(parents, name)) return std::string(name);
    std::map<std::string, std::vector<std::string>, std::less<>> parents_of;
    for (const auto& group : groups) {
        // The group's own record is left out, so its old parents do not count and `parents` stands
        // in for them. As in the constructor, only the first record of a name is used.
        if (group.name != name && !parents_of.contains(group.name))
            parents_of[group.name] = parse_group_list(group.group);
    }
    for (const std::string& first : parents) {
        // Walk up from this parent; reaching `name` closes a ring.
        std::set<std::string, std::less<>> visited;
        // Each parent gets its own depth-first walk with its own visited set, so the parent
        // returned is the first in list order from which a ring is reached.
        std::vector<std::string> todo{first};
        while (!todo.empty()) {
            std::string current = std::move(todo.back());
            todo.pop_back();
            // Checked before the lookup because `name` has no entry in parents_of. For example, qa
            // with parents [dev], where dev lists ops and ops lists qa, walks dev, ops, qa and
            // returns dev.
            if (current == name) return first;
            if (!visited.insert(current).second) continue;
            auto it = parents_of.find(current);
            // A parent the server does not list ends that branch of the walk.
            if (it == parents_of.end()) continue;
            todo.insert(todo.end(), it->second.begin(), it->second.end());
        }
    }
    return std::nullopt;
}

std::vector<HierarchyLink> distinct_links(const std::vector<HierarchyLink>& links) {
    std::vector<HierarchyLink> out;
    for (const HierarchyLink& link : links) {
        // Order of first appearance is kept; each link is compared with every link kept so far.
        if (std::find(out.begin(), out.end(), link) == out.end()) out.push_back(link);
    }
    return out;
}

std::vector<AffectedGroup> affected_groups(const std::vector<hvlib::proto::GroupQueryItem>& groups,
                                           const std::vector<HierarchyLink>& links) {
    std::vector<AffectedGroup> affected;
    for (const auto& group : groups) {
        std::vector<std::string> removals;
        for (const HierarchyLink& link : links) {
            if (link.child == group.name) removals.push_back(link.parent);
        }
        // Groups that no link names as child are not sent again.
        if (removals.empty()) continue;
        std::vector<std::string> kept;
        // Every occurrence of a removed parent goes. For example, qa with "dev, ops, dev" and the
        // link qa below dev gives "ops"; with no parent left the list is empty.
        for (std::string& parent : parse_group_list(group.group)) {
            if (!contains_name(removals, parent)) kept.push_back(std::move(parent));
        }
        affected.push_back({group.name, join_names(kept, ",")});
    }
    return affected;
}

std::string hierarchy_links_text(const std::vector<HierarchyLink>& links, std::string_view up_level) {
    std::string text;
    for (std::size_t i = 0; i < links.size(); ++i) {
        if (i > 0) text += "\n";
        // For example, the link qa below dev with up_level "up" gives "qa, up:dev".
        text += links[i].child + ", " + std::string(up_level) + ":" + links[i].parent;
    }
    return text;
}

bool all_nested(const std::vector<bool>& selected_rows_have_parent) {
    // An empty selection gives true, since all_of holds on no rows.
    return std::all_of(selected_rows_have_parent.begin(), selected_rows_have_parent.end(),
                       [](bool has_parent) { return has_parent; });
}

} // namespace hvui::ui::admin
