/*
 * Writes a text as a double-quoted JSON or TOML string, escaping it byte by byte. Bytes at 0x80
 * and above pass through unchanged, so multi-byte UTF-8 stays intact.
 */
#include "hvlib/src/quoted_string.hpp"

namespace hvlib {

void append_quoted_string(std::string& out, std::string_view text, QuotedStringStyle style) {
    const char* const hex = style.upper_hex ? "0123456789ABCDEF" : "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        // Bytes are read as unsigned, so one above 0x7F cannot compare below 0x20 as a negative
        // char.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20 || (c == 0x7f && style.escape_delete)) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0x0f];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

} // namespace hvlib
