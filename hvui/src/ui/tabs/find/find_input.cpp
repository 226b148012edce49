/*
 * Display-free decisions for the find tab: whether a search may start, how many results to
 * request, and which icon a result row gets.
 */
#include "hvui/src/ui/tabs/find/find_input.hpp"

#include "hvclib/src/integer.hpp"

namespace hvui::ui::tabs::find {

std::optional<std::string> find_input_problem(std::string_view path, std::string_view name) {
    // The path is checked first, so when both inputs are wrong only the path complaint is
    // returned.
    if (!path.starts_with("//")) return "path_should_be_start_with_slash";
    if (name.empty()) return "find_name_is_empty";
    return std::nullopt;
}

FindMax read_find_max(std::string_view text) {
    if (auto number = hvclib::integer::parse_i64(text)) return {.value = *number, .complaint = std::nullopt};
    // Any text parse_i64 refuses gives 500: "abc" yields 500 and a complaint naming "abc".
    return {.value = 500,
            .complaint =
                "failed to convert Max Display Number " + std::string(text) + " to digit, use default"};
}

std::string find_icon_name(const hvlib::proto::FindItem& item) {
    return item.latest_is_deleted ? "op_delete" : "text_file";
}

} // namespace hvui::ui::tabs::find
