#pragma once

#include "hvlib/src/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hvlib::proto {

// The kind of an envelope. On the wire a flag travels as its name ("Ok");
// the numeric values never leave memory.
enum class MsgFlag : std::uint8_t {
    Close = 0xE0,
    Debug = 0xE1,
    Ok = 0xE2,
    Error = 0xE3,
    Info = 0xE4,
    Warning = 0xE5,
    Recv = 0xE6,
    Send = 0xE7,
    DialogOk = 0xE8,
    DialogError = 0xE9,
    DialogInfo = 0xEA,
    DialogWarning = 0xEB,
};

[[nodiscard]] std::string_view msg_flag_name(MsgFlag flag);
[[nodiscard]] std::optional<MsgFlag> msg_flag_from_name(std::string_view name);

// The envelope of every message after a request, in either direction.
struct HvMsg {
    MsgFlag mf = MsgFlag::Ok;
    std::string detail;

    friend bool operator==(const HvMsg&, const HvMsg&) = default;
};

// Appends text as a JSON string: the quotation mark and the backslash escaped
// with a backslash, \b \t \n \f \r for those controls, \u00xx (lowercase hex)
// for the other bytes below 0x20; every other byte, 0x7F and "/" included,
// unchanged.
void append_json_string(std::string& out, std::string_view text);

// Compact JSON: {"mf":"<flag>","detail":"<escaped detail>"}.
[[nodiscard]] std::string write_hv_msg(const HvMsg& msg);

// Strict reading of an envelope (either member order, unknown members skipped,
// duplicates refused, array form accepted); a failure carries the reader's
// description with line and column.
[[nodiscard]] Result<HvMsg> parse_hv_msg(std::string_view text);

// parse_hv_msg of a text it takes: the detail of an envelope in the compact
// form above is unescaped where it lies and becomes the detail, so that a
// large message is held once, not twice. Every other text, and every fault,
// is read by parse_hv_msg itself; the outcome is always the same as its.
[[nodiscard]] Result<HvMsg> parse_owned_hv_msg(std::string text);

} // namespace hvlib::proto
