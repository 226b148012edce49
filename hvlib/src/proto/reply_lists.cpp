/*
 * Turns the JSON detail text of a reply into plain lists and pairs. Each function hands its target
 * type to json::read_json, which reads the whole text strictly and reports the first fault with
 * its line and column.
 */
#include "hvlib/src/proto/reply_lists.hpp"

#include "hvlib/src/proto/reader.hpp"

namespace hvlib::proto {

Result<TextList> parse_text_list(std::string_view detail) {
    return json::read_json<TextList>(detail);
}

Result<std::vector<std::int64_t>> parse_integer_list(std::string_view detail) {
    return json::read_json<std::vector<std::int64_t>>(detail);
}

// std::vector<bool> goes through its own Codec specialisation, which appends flags as they are
// read, rather than through the generic list reader.
Result<std::vector<bool>> parse_bool_list(std::string_view detail) {
    return json::read_json<std::vector<bool>>(detail);
}

// A null element becomes an empty optional; any other element is read as a bool.
Result<std::vector<std::optional<bool>>> parse_optional_bool_list(std::string_view detail) {
    return json::read_json<std::vector<std::optional<bool>>>(detail);
}

Result<std::vector<std::optional<std::string>>> parse_optional_text_list(std::string_view detail) {
    return json::read_json<std::vector<std::optional<std::string>>>(detail);
}

Result<std::vector<TextList>> parse_text_list_list(std::string_view detail) {
    return json::read_json<std::vector<TextList>>(detail);
}

// Each element must be a JSON array read as a pair; any other value fails with "invalid type: ...,
// expected a tuple of size 2".
Result<std::vector<TextWithTexts>> parse_text_with_texts_list(std::string_view detail) {
    return json::read_json<std::vector<TextWithTexts>>(detail);
}

Result<std::vector<TextWithOptionalText>> parse_text_with_optional_text_list(std::string_view detail) {
    return json::read_json<std::vector<TextWithOptionalText>>(detail);
}

Result<IntegersWithText> parse_integers_with_text(std::string_view detail) {
    return json::read_json<IntegersWithText>(detail);
}

} // namespace hvlib::proto
