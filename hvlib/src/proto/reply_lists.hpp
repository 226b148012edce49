#pragma once

// Replies that carry plain lists rather than records: texts, change numbers,
// flags, and pairs written as two-element arrays. Any other shape can be read
// with json::read_json<T> directly.

#include "hvlib/src/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hvlib::proto {

using TextList = std::vector<std::string>;
// A path with the texts listed under it.
using TextWithTexts = std::pair<std::string, std::vector<std::string>>;
// A path with an optional message about it.
using TextWithOptionalText = std::pair<std::string, std::optional<std::string>>;
// Change numbers with a text.
using IntegersWithText = std::pair<std::vector<std::int64_t>, std::string>;

[[nodiscard]] Result<TextList> parse_text_list(std::string_view detail);
[[nodiscard]] Result<std::vector<std::int64_t>> parse_integer_list(std::string_view detail);
[[nodiscard]] Result<std::vector<bool>> parse_bool_list(std::string_view detail);
[[nodiscard]] Result<std::vector<std::optional<bool>>> parse_optional_bool_list(std::string_view detail);
[[nodiscard]] Result<std::vector<std::optional<std::string>>>
parse_optional_text_list(std::string_view detail);
[[nodiscard]] Result<std::vector<TextList>> parse_text_list_list(std::string_view detail);
[[nodiscard]] Result<std::vector<TextWithTexts>> parse_text_with_texts_list(std::string_view detail);
[[nodiscard]] Result<std::vector<TextWithOptionalText>>
parse_text_with_optional_text_list(std::string_view detail);
[[nodiscard]] Result<IntegersWithText> parse_integers_with_text(std::string_view detail);

} // namespace hvlib::proto
