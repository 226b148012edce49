/*
 * Parses a groups value into names and applies it to an account's group list; apply_groups_value
 * checks the mode through groups_value_names, then returns the names as they are or appends them
 * to the current list.
 */
#include "testsupport/group_value.hpp"

#include "testsupport/mapping.hpp"

#include <algorithm>

namespace hvtest {

namespace {

bool has_mode(std::string_view value) {
    return value.size() >= 2 && value.front() == ':';
}

} // namespace

std::vector<std::string> split_group_names(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // Using <= means the part after the last comma, even an empty one, is still read: "a,,b,"
    // yields a and b, in first-seen order.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        std::string name = normalize(text.substr(start, end - start));
        if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
        start = end + 1;
    }
    return out;
}

hvlib::Result<std::vector<std::string>> groups_value_names(std::string_view value) {
    if (!has_mode(value)) return split_group_names(value);
    char mode = value[1];
    if (mode != '!' && mode != '+')
        return hvlib::fail("unknown groups mode " + std::string(value.substr(0, 2)));
    return split_group_names(value.substr(2));
}

hvlib::Result<std::vector<std::string>> apply_groups_value(const std::vector<std::string>& current,
                                                           std::string_view value) {
    auto names = groups_value_names(value);
    if (!names) return names;
    // For "+", current [a, b] with ":+b,c" gives [a, b, c].
    if (!has_mode(value) || value[1] == '!') return names;
    std::vector<std::string> out = current;
    for (std::string& name : *names) {
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
    }
    return out;
}

} // namespace hvtest
