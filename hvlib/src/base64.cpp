/*
 * Encodes bytes as padded standard Base64 and decodes it strictly, using the alphabet string and a
 * compile-time table that maps each byte to its 6-bit index or to kInvalid. Decoding checks the
 * whole text first, in a fixed order (symbols, length, padding, spare bits), so the fault reported
 * is the first of these kinds, and only then turns bits into bytes.
 */
#include "hvlib/src/base64.hpp"

#include <array>
#include <string>

namespace hvlib::base64 {

namespace {

// Marks bytes outside the alphabet; real indices run only from 0 to 63, so this value never
// collides with one.
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr std::array<std::uint8_t, 256> kTable = make_table();

std::string symbol_at(const char* what, unsigned char byte, std::size_t offset) {
    return std::string(what) + " " + std::to_string(byte) + " at offset " + std::to_string(offset);
}

} // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    // Every started group of three bytes takes four symbols: 4 input bytes reserve (4+2)/3*4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group =
            (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
            (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
            static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6)
            out += kAlphabet[(group >> shift) & 0x3f];
    }
    // One or two leftover bytes still fill four symbols; with one byte only two data symbols and
    // "==" follow, so 4 input bytes give 8 symbols.
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (left == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += kAlphabet[(group >> 18) & 0x3f];
        out += kAlphabet[(group >> 12) & 0x3f];
        out += left == 2 ? kAlphabet[(group >> 6) & 0x3f] : '=';
        out += '=';
    }
    return out;
}

Result<std::vector<std::uint8_t>> decode(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c != '=' && kTable[c] == kInvalid) return fail(symbol_at("invalid symbol", c, i));
    }
    if (text.size() % 4 != 0) return fail("invalid input length " + std::to_string(text.size()));

    std::size_t pad = 0;
    // Counts trailing "=" only; an "=" elsewhere is caught next by comparing the first "=" with
    // the data end. For "A===", pad is 3 and the error names offset 1.
    while (pad < text.size() && text[text.size() - 1 - pad] == '=')
        ++pad;
    const std::size_t data_end = text.size() - pad;
    if (const auto stray = text.find('='); stray < data_end || pad > 2)
        return fail("invalid padding at offset " + std::to_string(std::min(stray, data_end)));

    if (pad > 0) {
        // The last data symbol must not carry bits past the final byte.
        const std::size_t last = data_end - 1;
        const auto c = static_cast<unsigned char>(text[last]);
        // One pad leaves 18 bits for 2 bytes (2 spare bits); two pads leave 12 bits for 1 byte (4
        // spare bits).
        const std::uint8_t spare_mask = pad == 1 ? 0x03 : 0x0f;
        if ((kTable[c] & spare_mask) != 0) return fail(symbol_at("invalid last symbol", c, last));
    }

    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    // Each symbol adds 6 bits and a byte is taken once 8 are held, so at most 13 bits are live and
    // bits shifted off the 32-bit accumulator are never needed; the checked spare bits are simply
    // left unused.
    for (std::size_t i = 0; i < data_end; ++i) {
        acc = (acc << 6) | kTable[static_cast<unsigned char>(text[i])];
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
        }
    }
    return out;
}

} // namespace hvlib::base64
