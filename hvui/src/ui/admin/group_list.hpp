#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Group list texts ("dev, qa"), and the name lists that the panes compare.
// Free of GTK. Names compare byte for byte: Dev and dev are two groups.
namespace hvui::ui::admin {

// Split at every ",", each part trimmed of Unicode white space, empty parts
// dropped; order and repeats kept.
[[nodiscard]] std::vector<std::string> parse_group_list(std::string_view text);

[[nodiscard]] std::string join_names(const std::vector<std::string>& names, std::string_view separator);

// The names without repeats, each at its first place.
[[nodiscard]] std::vector<std::string> distinct_names(const std::vector<std::string>& names);

// The names as a bracketed list of quoted texts, for a trace line:
// ["dev", "qa"]; a quote or backslash in a name is escaped.
[[nodiscard]] std::string quoted_list(const std::vector<std::string>& names);

[[nodiscard]] bool contains_name(const std::vector<std::string>& names, std::string_view name);

// A name that begins with ":" would be read by the server as the mode of a
// groups value (":!" replace, ":+" add), so such a name is never sent.
[[nodiscard]] std::optional<std::string> first_mode_like_name(const std::vector<std::string>& names);

// How a list of rows becomes `wanted` with the fewest changes: the rows whose
// name is no longer wanted go, the wanted names without a row come, in the
// order of `wanted`; the rest stay as they are.
struct NameDiff {
    std::vector<std::string> removed;
    std::vector<std::string> added;

    friend bool operator==(const NameDiff&, const NameDiff&) = default;
};
[[nodiscard]] NameDiff diff_names(const std::vector<std::string>& current,
                                  const std::vector<std::string>& wanted);

} // namespace hvui::ui::admin
