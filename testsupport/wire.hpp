#pragma once

#include "hvlib/src/error.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The server's side of the wire, written apart from the client's codec so that
// a fault in one is not hidden by the same fault in the other.
//
// A transfer is a run of data frames (mark, is_end 0, 8-byte big-endian length,
// at most 8192 payload bytes) and one end frame (mark, is_end 1, length 128,
// the 128-character BLAKE3 check text, the 8-byte big-endian total).
namespace hvtest::wire {

inline constexpr std::size_t kMaxPayload = 8192;
inline constexpr std::size_t kHeaderSize = 10;
inline constexpr std::size_t kCheckTextSize = 128;
inline constexpr std::uint8_t kMessageMark = 0;
inline constexpr std::uint8_t kFileMark = 1;

// The 8-byte big-endian numbers of the frames, and bytes as lowercase hex.
void put_u64_be(std::vector<std::uint8_t>& out, std::uint64_t value);
[[nodiscard]] std::uint64_t get_u64_be(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string hex_of(std::span<const std::uint8_t> bytes);

// 128 lowercase hex digits: the first 64 bytes of BLAKE3's extended output.
[[nodiscard]] std::string check_text(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string check_text(std::string_view bytes);

// All frames of one transfer, ready to be written.
[[nodiscard]] std::vector<std::uint8_t> encode_transfer(std::span<const std::uint8_t> payload,
                                                        std::uint8_t mark);
[[nodiscard]] std::vector<std::uint8_t> encode_transfer(std::string_view payload, std::uint8_t mark);

// Reads one transfer from a connected socket and checks every frame rule.
// Failure texts: "content mark error.", "invalid size.", "unknown is_end value.",
// "nonequal size.", "nonequal file hash.", "connection closed" or the system's.
[[nodiscard]] hvlib::Result<std::vector<std::uint8_t>> read_transfer(int fd, std::uint8_t mark);

// The twelve message flags; on the wire a flag is its name.
enum class Flag : std::uint8_t {
    Close,
    Debug,
    Ok,
    Error,
    Info,
    Warning,
    Recv,
    Send,
    DialogOk,
    DialogError,
    DialogInfo,
    DialogWarning,
};

[[nodiscard]] std::string_view flag_name(Flag flag);
[[nodiscard]] std::optional<Flag> flag_from_name(std::string_view name);

struct Envelope {
    Flag flag = Flag::Ok;
    std::string detail;
    friend bool operator==(const Envelope&, const Envelope&) = default;
};

// {"mf":"<name>","detail":"<detail>"}, compact, mf first.
[[nodiscard]] std::string encode_envelope(Flag flag, std::string_view detail);

// An envelope as the client must write it: a JSON object with exactly the two
// members mf (one of the twelve names) and detail (a string).
[[nodiscard]] hvlib::Result<Envelope> parse_envelope(std::string_view text);

[[nodiscard]] std::string to_text(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::vector<std::uint8_t> to_bytes(std::string_view text);

} // namespace hvtest::wire
