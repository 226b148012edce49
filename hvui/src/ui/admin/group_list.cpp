/*
 * Splits, joins, quotes and compares group names as plain strings free of GTK. Every search is
 * linear, and repeats are handled by each function as its header states.
 */
#include "hvui/src/ui/admin/group_list.hpp"

#include "hvlib/src/path.hpp"

#include <algorithm>

namespace hvui::ui::admin {

std::vector<std::string> parse_group_list(std::string_view text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // `<=` also visits the part after the last comma and the single part of an empty text. For
    // example, "dev, ,qa," has the parts "dev", "", "qa" and "" and gives [dev, qa].
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view part = hvlib::path::trim_white_space(text.substr(start, end - start));
        if (!part.empty()) names.emplace_back(part);
        // After the last part, end is the text's size, so start goes one past it and the loop
        // stops.
        start = end + 1;
    }
    return names;
}

std::string join_names(const std::vector<std::string>& names, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) joined += separator;
        joined += names[i];
    }
    return joined;
}

std::string quoted_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (const std::string& name : names) {
        // Anything past "[" means a name was already written, since even an empty name writes its
        // two quotes. For example, [a, b"c] becomes ["a", "b\"c"].
        if (out.size() > 1) out += ", ";
        out += '"';
        for (char c : name) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "]";
}

bool contains_name(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> distinct_names(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& name : names) {
        if (!contains_name(out, name)) out.push_back(name);
    }
    return out;
}

std::optional<std::string> first_mode_like_name(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (name.starts_with(':')) return name;
    }
    return std::nullopt;
}

// Repeats in current that are not wanted are each listed as removed; repeats in wanted are added
// once. For example, current [a, b] and wanted [b, c, c] give removed [a] and added [c].
NameDiff diff_names(const std::vector<std::string>& current, const std::vector<std::string>& wanted) {
    NameDiff diff;
    for (const std::string& name : current) {
        if (!contains_name(wanted, name)) diff.removed.push_back(name);
    }
    for (const std::string& name : wanted) {
        if (!contains_name(current, name) && !contains_name(diff.added, name)) diff.added.push_back(name);
    }
    return diff;
}

} // namespace hvui::ui::admin
