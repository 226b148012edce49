/*
 * Renders an HvError three ways: as its plain detail, as the tail of the detail that is not yet
 * logged, and as an escaped diagnostic text.
 */
#include "hvlib/src/error.hpp"

#include <algorithm>
#include <cstdio>

namespace hvlib::error {

std::string format_error(const HvError& error) { return error.detail; }

std::string_view unlogged_text(const HvError& error) {
    const std::string_view detail = error.detail;
    // A `logged` count past the end of the detail is clamped, so the result is empty rather than
    // an out-of-range substr.
    return detail.substr(std::min(error.logged, detail.size()));
}

std::string debug_error(const HvError& error) {
    std::string out = "HvError { detail: \"";
    for (unsigned char c : error.detail) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[12];
                std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += "\" }";
    return out;
}

} // namespace hvlib::error
