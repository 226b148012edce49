/*
 * Encodes and decodes the server's side of the test wire: framed transfers whose end frame carries
 * a BLAKE3 check text and the payload total, and JSON envelopes that name a message flag.
 * encode_transfer builds every frame in memory. read_transfer pulls frames from a socket through
 * read_exact, hashing and collecting data frames until the end frame arrives, then compares the
 * total and the check text. Flag names live in one table whose order must match the Flag enum,
 * since both directions convert by index.
 */
#include "testsupport/wire.hpp"

#include "testsupport/socket.hpp"

#include <array>
#include <blake3.h>
#include <nlohmann/json.hpp>

namespace hvtest::wire {

namespace {

// Indexed by the Flag value, so this order must follow the enum's declaration order; a new flag
// needs its name at the same position.
constexpr std::array<std::string_view, 12> kFlagNames = {
    "Close", "Debug", "Ok",       "Error",       "Info",       "Warning",
    "Recv",  "Send",  "DialogOk", "DialogError", "DialogInfo", "DialogWarning",
};

// Finalizes into 64 bytes of BLAKE3's extended output, giving 128 hex digits; shared by check_text
// and read_transfer so both produce identical text.
std::string finish_check_text(blake3_hasher& hasher) {
    std::array<std::uint8_t, 64> out{};
    blake3_hasher_finalize(&hasher, out.data(), out.size());
    return hex_of(out);
}

} // namespace

void put_u64_be(std::vector<std::uint8_t>& out, std::uint64_t value) {
    // Most significant byte first: 8192 becomes 00 00 00 00 00 00 20 00.
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// Reads only the first eight bytes; the caller must supply at least eight.
std::uint64_t get_u64_be(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

std::string hex_of(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        // High nibble first, so 0xa7 becomes "a7".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0f]);
    }
    return out;
}

std::string check_text(std::span<const std::uint8_t> bytes) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, bytes.data(), bytes.size());
    return finish_check_text(hasher);
}

std::string check_text(std::string_view bytes) {
    return check_text(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> encode_transfer(std::span<const std::uint8_t> payload, std::uint8_t mark) {
    std::vector<std::uint8_t> out;
    // Room for the payload, a header per data frame with slack, the end frame's header and check
    // text, and the trailing total.
    out.reserve(payload.size() + (payload.size() / kMaxPayload + 2) * kHeaderSize + kCheckTextSize + 8);
    // An empty payload produces no data frames, only the end frame with a zero total; 20000 bytes
    // give data frames of 8192, 8192 and 3616.
    for (std::size_t at = 0; at < payload.size(); at += kMaxPayload) {
        std::size_t n = std::min(kMaxPayload, payload.size() - at);
        out.push_back(mark);
        out.push_back(0);
        put_u64_be(out, n);
        out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                   payload.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    std::string check = check_text(payload);
    out.push_back(mark);
    out.push_back(1);
    put_u64_be(out, check.size());
    out.insert(out.end(), check.begin(), check.end());
    // The total follows the end frame's body and is not counted in that frame's length.
    put_u64_be(out, payload.size());
    return out;
}

std::vector<std::uint8_t> encode_transfer(std::string_view payload, std::uint8_t mark) {
    return encode_transfer(std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()),
                           mark);
}

hvlib::Result<std::vector<std::uint8_t>> read_transfer(int fd, std::uint8_t mark) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    std::uint64_t total = 0;
    std::vector<std::uint8_t> payload;
    while (true) {
        auto header = read_exact(fd, kHeaderSize);
        if (!header) return std::unexpected(header.error());
        std::uint8_t frame_mark = (*header)[0];
        std::uint8_t is_end = (*header)[1];
        // Header bytes 2 to 9 hold the length.
        std::uint64_t length = get_u64_be(std::span(*header).subspan(2));
        if (frame_mark != mark) return hvlib::fail("content mark error.");
        // Checked before the body is read, so read_exact is never asked for more than one frame's
        // worth.
        if (length > kMaxPayload) return hvlib::fail("invalid size.");
        if (is_end > 1) return hvlib::fail("unknown is_end value.");
        // For the end frame this body is the check text, read at whatever length its header gives.
        auto body = read_exact(fd, static_cast<std::size_t>(length));
        if (!body) return std::unexpected(body.error());
        if (is_end == 0) {
            blake3_hasher_update(&hasher, body->data(), body->size());
            payload.insert(payload.end(), body->begin(), body->end());
            total += length;
            continue;
        }
        auto sent_total = read_exact(fd, 8);
        if (!sent_total) return std::unexpected(sent_total.error());
        // Both checks run only after the total is read, so a stream that ends early fails with the
        // read error rather than a mismatch.
        if (get_u64_be(*sent_total) != total) return hvlib::fail("nonequal size.");
        if (to_text(*body) != finish_check_text(hasher)) return hvlib::fail("nonequal file hash.");
        return payload;
    }
}

// std::array::at throws std::out_of_range for a value outside the twelve names.
std::string_view flag_name(Flag flag) {
    return kFlagNames.at(static_cast<std::size_t>(flag));
}

// Exact, case-sensitive match; any other text, empty included, gives nullopt.
std::optional<Flag> flag_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kFlagNames.size(); ++i) {
        if (kFlagNames[i] == name) return static_cast<Flag>(i);
    }
    return std::nullopt;
}

std::string encode_envelope(Flag flag, std::string_view detail) {
    nlohmann::ordered_json j;
    j["mf"] = std::string(flag_name(flag));
    j["detail"] = std::string(detail);
    // Compact output; invalid UTF-8 in detail is replaced instead of making dump throw.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

hvlib::Result<Envelope> parse_envelope(std::string_view text) {
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return hvlib::fail(std::string("envelope is not JSON: ") + e.what());
    }
    if (!j.is_object()) return hvlib::fail("envelope is not a JSON object");
    // Size 2 together with both keys rules out any extra member.
    if (j.size() != 2 || !j.contains("mf") || !j.contains("detail")) {
        return hvlib::fail("envelope must hold exactly the members mf and detail");
    }
    if (!j["mf"].is_string() || !j["detail"].is_string()) {
        return hvlib::fail("envelope members mf and detail must be strings");
    }
    auto flag = flag_from_name(j["mf"].get<std::string>());
    if (!flag) return hvlib::fail("unknown message flag " + j["mf"].get<std::string>());
    return Envelope{*flag, j["detail"].get<std::string>()};
}

// Byte-for-byte copy with no encoding check; read_transfer uses it to compare the end frame's body
// with the computed check text.
std::string to_text(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::vector<std::uint8_t> to_bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

} // namespace hvtest::wire
