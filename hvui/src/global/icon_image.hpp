#pragma once

#include "hvui/src/global/pixbuf_element.hpp"

#include <cstdint>
#include <gdkmm/pixbuf.h>
#include <span>
#include <string_view>

// Image operations on the icon table's images: conversion to and from
// pixbufs, tinting, overlaying at fixed positions, and the 28x16 row icons.
// The operations on PixbufElement are pure and need no display.
namespace hvui::global {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// Where an overlay goes on a base image (w and h are the overlay's size):
//   TopLeft     rect (0, 0, w, h)        offset (0, 0)
//   BottomLeft  rect (0, h, w, h)        offset (0, h)
//   BaseIcon    rect (8, 0, 12, 16)      offset (6, 0)
//   StateMark   rect (10, 6, w, h)       offset (10, 6)
//   TopRight    rect (w + 12, 0, w, h)   offset (w + 12, 0)
//   BottomRight rect (w + 12, h, w, h)   offset (w + 12, h)
enum class IconPosition : std::uint8_t {
    TopLeft = 0,
    BottomLeft,
    BaseIcon,
    StateMark,
    TopRight,
    BottomRight
};

struct IconPlacement {
    int x = 0, y = 0, width = 0, height = 0; // the part of the base the overlay may change
    int offset_x = 0, offset_y = 0;          // where the overlay's top-left pixel lands
};

[[nodiscard]] IconPlacement icon_placement(IconPosition position, int overlay_width, int overlay_height);

inline constexpr int k_row_icon_width = 28;
inline constexpr int k_row_icon_height = 16;

// --- pure operations -------------------------------------------------------

[[nodiscard]] PixbufElement make_element(std::span<const std::uint8_t> pixels, std::int32_t bits_per_sample,
                                         std::int32_t width, std::int32_t height, std::int32_t rowstride);

// RGBA, 8 bits per sample, every pixel `colour` (red in the high byte, alpha
// in the low byte).
[[nodiscard]] PixbufElement make_filled_element(std::int32_t width, std::int32_t height,
                                                std::uint32_t colour);

// Every pixel that is not fully transparent takes the colour and keeps its
// alpha; fully transparent pixels become transparent black.
[[nodiscard]] PixbufElement tint_element(const PixbufElement& element, Rgb colour);

// Blends `overlay`, scaled and moved by the placement's offset, over `base`
// within the placement's rectangle (bilinear sampling, alpha "over"); base
// pixels outside the rectangle stay. A rectangle that does not lie wholly
// inside the base draws nothing.
[[nodiscard]] PixbufElement composite_element(const PixbufElement& base, const PixbufElement& overlay,
                                              const IconPlacement& placement, double scale);

[[nodiscard]] PixbufElement overlay_element(const PixbufElement& base, const PixbufElement& overlay,
                                            double scale, IconPosition position);

// The image centred on a transparent 28x16 canvas: x = (28 - width) / 2.
[[nodiscard]] PixbufElement centre_on_row_canvas(const PixbufElement& image);

// --- pixbuf operations -----------------------------------------------------

// A pixbuf over a copy of the pixels (RGB with alpha).
[[nodiscard]] Glib::RefPtr<Gdk::Pixbuf> create_pixbuf(const PixbufElement& element);
[[nodiscard]] PixbufElement copy_pixbuf(const Glib::RefPtr<Gdk::Pixbuf>& pixbuf);

[[nodiscard]] Glib::RefPtr<Gdk::Pixbuf> tint_icon(const PixbufElement& element, Rgb colour);
[[nodiscard]] PixbufElement overlay_icon(const PixbufElement& base, const PixbufElement& overlay,
                                         double scale, IconPosition position);

// A transparent 28x16 canvas.
[[nodiscard]] Glib::RefPtr<Gdk::Pixbuf> make_blank_icon();
// The named icon of the table centred on a transparent 28x16 canvas.
[[nodiscard]] PixbufElement make_row_icon(std::string_view name);
[[nodiscard]] Glib::RefPtr<Gdk::Pixbuf> make_folder_icon();
[[nodiscard]] Glib::RefPtr<Gdk::Pixbuf> make_local_folder_icon();

// The named icon of the table as a pixbuf.
[[nodiscard]] Glib::RefPtr<Gdk::Pixbuf> icon_pixbuf(std::string_view name);

} // namespace hvui::global
