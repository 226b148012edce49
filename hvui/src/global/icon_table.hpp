#pragma once

#include "hvlib/src/error.hpp"
#include "hvui/src/global/pixbuf_element.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

// The program's own icons, built into it as one encoded table:
//   u64 entry count, then per entry: u64 name length, the UTF-8 name,
//   u64 pixel byte count, the pixels, i32 bits per sample, width, height,
//   rowstride; every integer little-endian, nothing between entries.
namespace hvui::global {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Icon name (case-sensitive) -> image.
using IconTable = std::unordered_map<std::string, PixbufElement, StringHash, std::equal_to<>>;

// Decodes an encoded table; a later entry replaces an earlier one of the same
// name. Data that ends early fails with the record reader's text.
[[nodiscard]] hvlib::Result<IconTable> decode_icon_table(std::span<const std::uint8_t> bytes);

// The encoded built-in table (generated at build time).
[[nodiscard]] std::span<const std::uint8_t> builtin_icon_table_bytes();

// The built-in table, decoded once on first use (thread-safe). A table that
// cannot be decoded stops the program.
[[nodiscard]] const IconTable& load_icon_table();

// The named icon; a name the table does not hold gives the "error" icon.
[[nodiscard]] const PixbufElement& icon(std::string_view name);

} // namespace hvui::global
