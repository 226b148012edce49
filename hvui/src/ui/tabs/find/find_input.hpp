#pragma once

#include "hvlib/src/proto/file_records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the find tab decides before and after a search, without a display.
namespace hvui::ui::tabs::find {

// The catalogue key of the reason a search cannot start, checked in this
// order: the path must begin with "//" as typed, the keyword must not be empty.
[[nodiscard]] std::optional<std::string> find_input_problem(std::string_view path, std::string_view name);

// The largest number of results to ask for: the text as a signed 64-bit
// decimal, else 500 with the line that says so in the log.
struct FindMax {
    std::int64_t value = 500;
    std::optional<std::string> complaint;
};
[[nodiscard]] FindMax read_find_max(std::string_view text);

// "op_delete" for a file whose latest version is a deletion, else "text_file".
[[nodiscard]] std::string find_icon_name(const hvlib::proto::FindItem& item);

} // namespace hvui::ui::tabs::find
