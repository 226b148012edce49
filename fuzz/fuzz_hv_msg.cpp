// Reads arbitrary bytes as a message envelope, and checks that every envelope
// the writer makes is read back unchanged.

#include "hvlib/src/proto/msg.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using hvlib::proto::HvMsg;
using hvlib::proto::MsgFlag;

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF),
// written independently of the reader as the oracle for its refusals.
bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t lowest = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            lowest = 0x80;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            lowest = 0x800;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            lowest = 0x10000;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

[[noreturn]] void fault(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Any text: a value or a positioned description, never a crash.
    auto parsed = hvlib::proto::parse_hv_msg(text);
    // Read in place from a text of its own, the outcome is the same.
    auto owned = hvlib::proto::parse_owned_hv_msg(std::string(text));
    if (owned.has_value() != parsed.has_value() || (owned && !(*owned == *parsed)) ||
        (!owned && owned.error().detail != parsed.error().detail))
        fault("read in place differently", text);
    if (parsed) {
        auto again = hvlib::proto::parse_hv_msg(hvlib::proto::write_hv_msg(*parsed));
        if (!again || !(*again == *parsed)) fault("envelope changed on rewriting", text);
    } else if (parsed.error().detail.find(" at line ") == std::string::npos) {
        fault("description without a position", parsed.error().detail);
    }

    // The writer's own output, from a flag and any detail.
    if (size > 0) {
        const HvMsg msg{static_cast<MsgFlag>(0xE0 + data[0] % 12), std::string(text.substr(1))};
        const std::string written = hvlib::proto::write_hv_msg(msg);
        auto read = hvlib::proto::parse_hv_msg(written);
        if (is_utf8(msg.detail)) {
            if (!read) fault("written envelope not read", read.error().detail);
            if (!(*read == msg)) fault("written envelope read differently", written);
        } else if (read) {
            fault("ill-formed UTF-8 accepted", written);
        }
    }
    return 0;
}
