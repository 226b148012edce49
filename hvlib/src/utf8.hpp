#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Checking texts that come from outside (the server, the file system, the
// operating system) for well-formed UTF-8.
namespace hvlib::utf8 {

// The first bad sequence of a byte string: where it starts and how many bytes
// it spans; no length when the input ends inside a sequence that began well.
struct Fault {
    std::size_t index = 0;
    std::optional<std::size_t> length;

    friend bool operator==(const Fault&, const Fault&) = default;
};

// Nothing for valid UTF-8. The bad sequence is the longest start of a
// well-formed one, so overlong forms, surrogates and values above U+10FFFF
// are refused at their first byte that cannot belong.
[[nodiscard]] std::optional<Fault> first_fault(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<Fault> first_fault(std::string_view text);

// "invalid utf-8 sequence of 1 bytes from index 3" or "incomplete utf-8 byte
// sequence from index 5".
[[nodiscard]] std::string describe(const Fault& fault);

// The description of the first fault, or nothing for valid UTF-8.
[[nodiscard]] std::optional<std::string> error_text(std::span<const std::uint8_t> bytes);

// Writes the code point (at most U+10FFFF, not a surrogate) as UTF-8 at
// `out`, which has room for 4 bytes; gives the number of bytes written.
std::size_t encode(std::uint32_t code_point, char* out);

// The text with every bad sequence replaced by one U+FFFD.
[[nodiscard]] std::string to_valid(std::string_view text);

} // namespace hvlib::utf8
