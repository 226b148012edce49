/*
 * Validates UTF-8 with a single forward scan in first_fault, on which the other helpers build.
 * describe and error_text turn a fault into a message. to_valid scans what remains of the text
 * again and again, copying the good prefix and writing one U+FFFD per bad sequence. encode writes
 * a code point as one to four bytes.
 */
#include "hvlib/src/utf8.hpp"

namespace hvlib::utf8 {

namespace {

constexpr std::string_view replacement = "\xef\xbf\xbd";

} // namespace

std::optional<Fault> first_fault(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Length of the sequence and the range its second byte must fall in
        // (the narrower ranges refuse overlong forms, surrogates and values
        // above U+10FFFF).
        std::size_t width = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            width = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            width = 3;
            if (lead == 0xe0) low = 0xa0;
            if (lead == 0xed) high = 0x9f;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            width = 4;
            if (lead == 0xf0) low = 0x90;
            if (lead == 0xf4) high = 0x8f;
        } else {
            // A lead byte from 0x80 to 0xC1 or from 0xF5 to 0xFF starts no sequence, so the fault
            // is that single byte.
            return Fault{i, 1};
        }
        for (std::size_t k = 1; k < width; ++k) {
            // Input that ends after a good start gives a fault with no length: E2 82 at the end of
            // the text is one example.
            if (i + k >= n) return Fault{i, std::nullopt};
            const std::uint8_t b = bytes[i + k];
            const bool fits = k == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xbf);
            // The length counts the bytes before the one that does not fit. E0 80 gives length 1,
            // because a second byte after E0 must lie between A0 and BF.
            if (!fits) return Fault{i, k};
        }
        i += width;
    }
    return std::nullopt;
}

std::optional<Fault> first_fault(std::string_view text) {
    return first_fault(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string describe(const Fault& fault) {
    if (!fault.length) return "incomplete utf-8 byte sequence from index " + std::to_string(fault.index);
    return "invalid utf-8 sequence of " + std::to_string(*fault.length) + " bytes from index " +
           std::to_string(fault.index);
}

std::optional<std::string> error_text(std::span<const std::uint8_t> bytes) {
    if (auto fault = first_fault(bytes)) return describe(*fault);
    return std::nullopt;
}

std::size_t encode(std::uint32_t code_point, char* out) {
    auto byte = [](std::uint32_t value) { return static_cast<char>(static_cast<std::uint8_t>(value)); };
    if (code_point < 0x80) {
        out[0] = byte(code_point);
        return 1;
    }
    if (code_point < 0x800) {
        out[0] = byte(0xc0 | (code_point >> 6));
        out[1] = byte(0x80 | (code_point & 0x3f));
        return 2;
    }
    if (code_point < 0x10000) {
        out[0] = byte(0xe0 | (code_point >> 12));
        out[1] = byte(0x80 | ((code_point >> 6) & 0x3f));
        out[2] = byte(0x80 | (code_point & 0x3f));
        return 3;
    }
    // Example: U+1F600 gives F0 9F 98 80.
    out[0] = byte(0xf0 | (code_point >> 18));
    out[1] = byte(0x80 | ((code_point >> 12) & 0x3f));
    out[2] = byte(0x80 | ((code_point >> 6) & 0x3f));
    out[3] = byte(0x80 | (code_point & 0x3f));
    return 4;
}

std::string to_valid(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (auto fault = first_fault(text)) {
        out.append(text.substr(0, fault->index));
        out.append(replacement);
        // A fault with no length can only end the text, so the single replacement covers
        // everything that is left.
        if (!fault->length) return out;
        // Example: "a\xFFb" gives fault {1, 1}; out becomes "a" plus U+FFFD, and the scan resumes
        // at "b".
        text.remove_prefix(fault->index + *fault->length);
    }
    out.append(text);
    return out;
}

} // namespace hvlib::utf8
