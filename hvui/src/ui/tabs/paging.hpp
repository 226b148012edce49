#pragma once

#include "hvclib/src/integer.hpp"
#include "hvlib/src/error.hpp"

#include <cstdint>
#include <string_view>

namespace hvui::ui::tabs {

// The page of a list that a tab asks the server for.
struct Paging {
    std::int64_t max_number = 0;
    std::int64_t offset = 0;

    friend bool operator==(const Paging&, const Paging&) = default;
};

// Both texts read as signed 64-bit decimals, the maximum first; the first one
// that is not such a number gives the parser's own text.
[[nodiscard]] inline hvlib::Result<Paging> read_paging(std::string_view max_text,
                                                       std::string_view offset_text) {
    auto max_number = hvclib::integer::parse_i64(max_text);
    if (!max_number) return std::unexpected(max_number.error());
    auto offset = hvclib::integer::parse_i64(offset_text);
    if (!offset) return std::unexpected(offset.error());
    return Paging{.max_number = *max_number, .offset = *offset};
}

} // namespace hvui::ui::tabs
