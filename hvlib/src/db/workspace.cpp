#include "hvlib/src/db/workspace.hpp"

#include "hvlib/src/path.hpp"

#include <set>

namespace hvlib::db::workspace {

using hvlib::path::is_sub_path;
using hvlib::path::normalize_path_text;

namespace {

constexpr std::string_view kArrow = "-->";

// Trims white space only; backslashes stay, since a local text's "./" is
// removed before its backslashes become slashes.
std::string_view trim(std::string_view s) { return hvlib::path::trim_white_space(s); }

std::vector<std::string_view> split(std::string_view text, std::string_view sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        start = at + sep.size();
    }
}

// The local side of a rule: the root without its trailing slashes, one "/",
// and the local text without leading "./" pieces or slashes.
std::string local_side(std::string_view root_base, std::string_view text) {
    while (text.starts_with("./"))
        text.remove_prefix(2);
    std::string local = normalize_path_text(text);
    const std::size_t first = local.find_first_not_of('/');
    local.erase(0, first == std::string::npos ? local.size() : first);
    std::string out(root_base);
    out += '/';
    out += local;
    return out;
}

// An arc path is clean when, after its leading "//" and one trailing "/", every
// component is a real name: not empty, not "." and not "..".
bool is_clean_arc_path(std::string_view path) {
    if (path.starts_with("//"))
        path.remove_prefix(2);
    else if (path.starts_with('/'))
        path.remove_prefix(1);
    if (path.empty()) return true;
    for (bool first = true;; first = false) {
        const std::size_t slash = path.find('/');
        const std::string_view piece = path.substr(0, slash);
        if (piece.empty()) return slash == std::string_view::npos && !first; // only the folder mark may be empty
        if (piece == "." || piece == "..") return false;
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

bool has_parent_component(std::string_view path) {
    for (std::string_view piece : split(path, "/")) {
        if (piece == "..") return true;
    }
    return false;
}

// Whether a text reads the same once normalized: no white space around it and
// no backslash.
bool is_normal_text(std::string_view text) {
    return hvlib::path::trim_white_space(text).size() == text.size() && text.find('\\') == std::string_view::npos;
}

// Whether a rule side covers the path (a normalized text): a folder side
// (ending with "/") covers the paths that begin with it by whole components,
// any other side only the identical path.
bool covers(std::string_view side, std::string_view path) {
    if (side == path) return true;
    if (side.empty() || side.back() != '/' || !path.starts_with(side)) return false;
    // A normal folder side that begins the path ends on a component boundary.
    return is_normal_text(side) || is_sub_path(path, side);
}

} // namespace

std::vector<MappingEntry> parse_mapping(std::string_view root, std::string_view mapping) {
    if (trim(root).empty()) return {};
    std::string_view root_base = root;
    while (root_base.ends_with('/'))
        root_base.remove_suffix(1);

    std::vector<MappingEntry> rules;
    for (std::string_view raw : split(mapping, "\n")) {
        const std::string_view line = trim(raw);
        if (line.empty() || line.starts_with('#')) continue;
        std::vector<std::string_view> parts = split(line, kArrow);
        for (auto& part : parts)
            part = trim(part);

        if (line.starts_with('-')) {
            // A line that begins with the arrow has no arc side at all.
            if (parts[0].empty()) continue;
            std::string arc = normalize_path_text(parts[0].substr(1));
            if (parts.size() == 1) {
                rules.push_back(MappingEntry{std::move(arc), std::nullopt, false});
            } else if (parts.size() == 2) {
                rules.push_back(MappingEntry{std::move(arc), local_side(root_base, parts[1]), false});
            }
        } else if (parts.size() == 2) {
            rules.push_back(
                MappingEntry{normalize_path_text(parts[0]), local_side(root_base, parts[1]), true});
        }
    }

    // For each arc path the last line wins, and the survivors keep their order.
    std::set<std::string_view> seen;
    std::vector<bool> keep(rules.size(), false);
    for (std::size_t i = rules.size(); i-- > 0;)
        keep[i] = seen.insert(rules[i].arc_path).second;
    std::vector<MappingEntry> out;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (keep[i]) out.push_back(std::move(rules[i]));
    }
    return out;
}

std::vector<MappingEntry> parse_mapping(const proto::WorkspaceItem& workspace) {
    return parse_mapping(workspace.root, workspace.mapping);
}

MappedPath map_arc_to_local(std::string_view arc_path, std::span<const MappingEntry> rules) {
    const std::string path = normalize_path_text(arc_path);
    if (!is_clean_arc_path(path)) return MappedPath::not_mapped();
    for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) {
        if (!covers(rule->arc_path, path)) continue;
        if (!rule->include) return MappedPath::excluded();
        if (!rule->local_path) continue;
        std::string local = *rule->local_path + path.substr(rule->arc_path.size());
        if (has_parent_component(local)) return MappedPath::not_mapped();
        return MappedPath::mapped(std::move(local));
    }
    return MappedPath::not_mapped();
}

MappedPath map_local_to_arc(std::string_view local_path, std::span<const MappingEntry> rules) {
    const std::string path = normalize_path_text(local_path);
    for (auto rule = rules.rbegin(); rule != rules.rend(); ++rule) {
        if (!rule->local_path || !covers(*rule->local_path, path)) continue;
        if (!rule->include) return MappedPath::excluded();
        std::string arc;
        arc.reserve(rule->arc_path.size() + path.size() - rule->local_path->size());
        arc += rule->arc_path;
        arc += std::string_view(path).substr(rule->local_path->size());
        if (!is_clean_arc_path(arc)) return MappedPath::not_mapped();
        return MappedPath::mapped(std::move(arc));
    }
    return MappedPath::not_mapped();
}

} // namespace hvlib::db::workspace
