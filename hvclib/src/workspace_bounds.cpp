#include "hvclib/src/workspace_bounds.hpp"

#include "hvlib/src/path.hpp"

namespace hvclib::bounds {

using hvlib::db::workspace::map_arc_to_local;

namespace {

bool clean_components(std::string_view rest) {
    for (;;) {
        const std::size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        if (piece.empty() || piece == "." || piece == "..") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

bool clean_root(std::string_view root) {
    // An absolute root keeps its leading "/"; every later component is a name.
    while (root.starts_with('/'))
        root.remove_prefix(1);
    return root.empty() || clean_components(root);
}

} // namespace

std::string outside_text(std::string_view path) {
    std::string text(path);
    text += " -- outside workspace";
    return text;
}

WorkspaceBounds::WorkspaceBounds(const hvlib::proto::WorkspaceItem& workspace)
    : m_root(hvlib::path::normalize_path_text(workspace.root)),
      m_rules(hvlib::db::workspace::parse_mapping(workspace.root, workspace.mapping)) {
    while (m_root.size() > 1 && m_root.ends_with('/'))
        m_root.pop_back();
}

bool WorkspaceBounds::contains(std::string_view local_path) const {
    if (m_root.empty() || !clean_root(m_root)) return false;
    const std::string path = hvlib::path::normalize_path_text(local_path);
    std::string prefix = m_root;
    if (!prefix.ends_with('/')) prefix += '/';
    if (!path.starts_with(prefix) || path.size() == prefix.size()) return false;
    return clean_components(std::string_view(path).substr(prefix.size()));
}

WorkspaceBounds::Placement WorkspaceBounds::place(std::string_view arc_path) const {
    const MappedPath mapped = map_arc_to_local(arc_path, m_rules);
    switch (mapped.kind()) {
    case MappedPath::Kind::Excluded:
        return {Outcome::Excluded, {}};
    case MappedPath::Kind::NotMapped:
        return {Outcome::NotMapped, {}};
    case MappedPath::Kind::Mapped:
        break;
    }
    std::string local = hvlib::path::normalize_path_text(mapped.text());
    const Outcome outcome = contains(local) ? Outcome::Inside : Outcome::Outside;
    return {outcome, std::move(local)};
}

MappedPath WorkspaceBounds::map_arc(std::string_view arc_path) const {
    Placement p = place(arc_path);
    switch (p.outcome) {
    case Outcome::Inside:
        return MappedPath::mapped(std::move(p.local_path));
    case Outcome::Excluded:
        return MappedPath::excluded();
    case Outcome::NotMapped:
    case Outcome::Outside:
        break;
    }
    return MappedPath::not_mapped();
}

hvlib::Result<std::string> WorkspaceBounds::check_claimed(std::string_view arc_path,
                                                          std::string_view claimed_local) const {
    const Placement p = place(arc_path);
    if (p.outcome == Outcome::Inside && p.local_path == hvlib::path::normalize_path_text(claimed_local)) {
        return p.local_path;
    }
    return hvlib::fail(outside_text(claimed_local));
}

} // namespace hvclib::bounds
