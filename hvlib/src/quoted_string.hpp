#pragma once

#include <string>
#include <string_view>

namespace hvlib {

// What sets the quoted strings of JSON and TOML apart: TOML escapes 0x7F too
// and writes its hex digits upper-case.
struct QuotedStringStyle {
    bool escape_delete = false;
    bool upper_hex = false;
};

inline constexpr QuotedStringStyle json_quoted{.escape_delete = false, .upper_hex = false};
inline constexpr QuotedStringStyle toml_quoted{.escape_delete = true, .upper_hex = true};

// Appends text between quotation marks: the quotation mark and the backslash
// escaped with a backslash, \b \t \n \f \r for those controls, \u00xx for the
// other bytes below 0x20 (and 0x7F where the style says so); every other byte,
// "/" included, unchanged.
void append_quoted_string(std::string& out, std::string_view text, QuotedStringStyle style);

} // namespace hvlib
