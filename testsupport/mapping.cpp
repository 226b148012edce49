/*
 * Parses workspace mapping text into rules and maps paths both ways with them. parse_mapping
 * splits each line into trimmed sides at "-->", prefixes local sides with the root and keeps one
 * rule per arc text. Both map functions scan the rules from the end, so later lines take
 * precedence, and a rule path ending in "/" covers a whole folder.
 */
#include "testsupport/mapping.hpp"

#include <algorithm>
#include <set>

namespace hvtest {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// "a --> b" gives {"a", "b"} and a line without an arrow gives one part; "a --> b --> c" gives
// three, which parse_mapping drops.
std::vector<std::string_view> split_arrows(std::string_view line) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = line.find("-->", start);
        if (at == std::string_view::npos) {
            parts.push_back(trim(line.substr(start)));
            return parts;
        }
        parts.push_back(trim(line.substr(start, at - start)));
        start = at + 3;
    }
}

// Every leading "./" is dropped, so "./" with root "/ws/" gives "/ws/" and "./src" gives
// "/ws/src".
std::string local_side(std::string_view root, std::string_view text) {
    while (text.starts_with("./"))
        text.remove_prefix(2);
    return std::string(root) + normalize(text);
}

bool covers(std::string_view rule_path, std::string_view path) {
    // "//depot/" covers "//depot/a.txt", while "//depot/a.txt" covers only itself.
    if (!rule_path.empty() && rule_path.ends_with('/')) return path.starts_with(rule_path);
    return rule_path == path;
}

} // namespace

std::string normalize(std::string_view text) {
    std::string out(trim(text));
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::vector<MappingRule> parse_mapping(std::string_view root, std::string_view mapping) {
    std::vector<MappingRule> rules;
    std::size_t start = 0;
    // The "<=" lets a last line without a newline be read; after it start is size + 1 and the loop
    // stops.
    while (start <= mapping.size()) {
        std::size_t end = mapping.find('\n', start);
        if (end == std::string_view::npos) end = mapping.size();
        std::string_view line = trim(mapping.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        auto parts = split_arrows(line);
        // Lines starting with "-" exclude: "-//a/" gives a rule without a local side, "-//a/ -->
        // x" keeps one; any other arrow count is dropped.
        if (line.front() == '-') {
            if (parts[0].empty()) continue; // a line that begins with the arrow itself
            std::string arc = normalize(parts[0].substr(1));
            if (parts.size() == 1)
                rules.push_back({arc, std::nullopt, false});
            else if (parts.size() == 2)
                rules.push_back({arc, local_side(root, parts[1]), false});
        } else if (parts.size() == 2) {
            rules.push_back({normalize(parts[0]), local_side(root, parts[1]), true});
        }
    }
    std::vector<MappingRule> unique;
    std::set<std::string> seen;
    // Walking from the end keeps the last rule of each arc text; the reverse puts the survivors
    // back in line order.
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
        if (seen.insert(it->arc).second) unique.push_back(*it);
    }
    std::reverse(unique.begin(), unique.end());
    return unique;
}

MapResult map_arc_to_local(std::string_view path, const std::vector<MappingRule>& rules) {
    std::string p = normalize(path);
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
        if (!covers(it->arc, p)) continue;
        // An exclusion covering the path decides at once, even when an earlier rule would map it.
        if (!it->include) return {MapKind::Excluded, {}};
        if (!it->local) continue;
        // Rule "//depot/" to "/ws/" maps "//depot/src/a.c" to "/ws/" + "src/a.c".
        return {MapKind::Mapped, *it->local + p.substr(it->arc.size())};
    }
    return {};
}

MapResult map_local_to_arc(std::string_view path, const std::vector<MappingRule>& rules) {
    std::string p = normalize(path);
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
        // Exclusions written without a local side never match from this direction.
        if (!it->local || !covers(*it->local, p)) continue;
        if (!it->include) return {MapKind::Excluded, {}};
        // Rule "//depot/" to "/ws/" maps "/ws/src/a.c" back to "//depot/src/a.c".
        return {MapKind::Mapped, it->arc + p.substr(it->local->size())};
    }
    return {};
}

} // namespace hvtest
