// Parses an arbitrary mapping under an arbitrary root and maps arbitrary paths
// through it. Whatever the server sends, a mapped local path stays under the
// root by whole components and never climbs out with "..".
//
// Input layout: root, mapping text and then paths, separated by NUL bytes.

#include "hvlib/src/db/workspace.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace hvlib::db::workspace;

std::vector<std::string_view> split_nul(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find('\0', start);
        if (at == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

bool has_component(std::string_view path, std::string_view name) {
    std::size_t start = 0;
    while (true) {
        const std::size_t at = path.find('/', start);
        const std::string_view piece = path.substr(start, at == std::string_view::npos ? at : at - start);
        if (piece == name) return true;
        if (at == std::string_view::npos) return false;
        start = at + 1;
    }
}

void check_local(const MappedPath& m, std::string_view root) {
    if (!m.is_mapped()) return;
    std::string_view base = root;
    while (base.ends_with('/'))
        base.remove_suffix(1);
    const std::string& local = m.text();
    if (!local.starts_with(base) || local.size() <= base.size() || local[base.size()] != '/') std::abort();
    if (has_component(local, "..")) std::abort();
}

void check_arc(const MappedPath& m) {
    if (!m.is_mapped()) return;
    if (has_component(m.text(), "..") || has_component(m.text(), ".")) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = split_nul(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string_view root = parts[0];
    const std::string_view mapping = parts.size() > 1 ? parts[1] : std::string_view();
    const std::vector<MappingEntry> rules = parse_mapping(root, mapping);

    // At most one rule per arc path.
    for (std::size_t i = 0; i < rules.size(); ++i) {
        for (std::size_t j = i + 1; j < rules.size(); ++j) {
            if (rules[i].arc_path == rules[j].arc_path) std::abort();
        }
        if (rules[i].include && !rules[i].local_path) std::abort();
    }

    for (std::size_t i = 2; i < parts.size(); ++i) {
        const MappedPath local = map_arc_to_local(parts[i], rules);
        check_local(local, root);
        check_arc(map_local_to_arc(parts[i], rules));
        if (local.is_mapped()) check_arc(map_local_to_arc(local.text(), rules));
    }
    // The rules' own sides, mapped through the rules.
    for (const auto& rule : rules) {
        check_local(map_arc_to_local(rule.arc_path, rules), root);
        if (rule.local_path) check_arc(map_local_to_arc(*rule.local_path, rules));
    }
    return 0;
}
