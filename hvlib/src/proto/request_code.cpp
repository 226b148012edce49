/*
 * Builds one byte buffer holding the two header bytes, then each JSON char reinterpreted as an
 * unsigned byte, sized exactly up front.
 */
#include "hvlib/src/proto/request_code.hpp"

namespace hvlib::proto {

std::vector<std::uint8_t> request_payload(CommandCode code, std::string_view json) {
    std::vector<std::uint8_t> out;
    out.reserve(2 + json.size());
    for (std::uint8_t b : request_header(code))
        out.push_back(b);
    for (char c : json)
        out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

} // namespace hvlib::proto
