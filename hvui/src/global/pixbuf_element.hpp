#pragma once

#include <cstdint>
#include <vector>

namespace hvui::global {

// One image held by value: rows from the top, `rowstride` bytes each, four
// bytes per pixel in the order red, green, blue, alpha (not premultiplied).
struct PixbufElement {
    std::vector<std::uint8_t> pixels;
    std::int32_t bits_per_sample = 8;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rowstride = 0;

    friend bool operator==(const PixbufElement&, const PixbufElement&) = default;
};

} // namespace hvui::global
