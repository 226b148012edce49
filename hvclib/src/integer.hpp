#pragma once

#include "hvlib/src/error.hpp"

#include <cstdint>
#include <string_view>

namespace hvclib::integer {

// A signed 64-bit decimal: an optional "+" or "-", then one or more digits,
// nothing else (no blanks). The failures read "cannot parse integer from empty
// string", "invalid digit found in string", "number too large to fit in target
// type" and "number too small to fit in target type"; the characters are
// judged from left to right, so the first fault met decides.
[[nodiscard]] hvlib::Result<std::int64_t> parse_i64(std::string_view text);

} // namespace hvclib::integer
