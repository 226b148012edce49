/*
 * Builds and transforms the RGBA images of the icon table and hands them to GDK as pixbufs.
 * Helpers in the anonymous namespace read a pixel premultiplied by its alpha, sample an overlay
 * bilinearly and round results to bytes. composite_element uses them to draw one image over
 * another inside a placement rectangle. icon_placement turns a named position into that rectangle,
 * and the row-icon functions centre a table icon on a transparent 28x16 canvas through the same
 * compositing. create_pixbuf and copy_pixbuf copy pixels row by row between PixbufElement and
 * Gdk::Pixbuf.
 */
#include "hvui/src/global/icon_image.hpp"

#include "hvui/src/global/icon_table.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hvui::global {

namespace {

// Channels are already multiplied by alpha, so the four bilinear weights can be summed channel by
// channel without transparent neighbours darkening the colour.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 0; // premultiplied, 0..255
};

// Whole rows of rowstride bytes, then four bytes per pixel; the arithmetic is done in size_t, so a
// large image does not overflow int.
std::size_t byte_at(const PixbufElement& image, int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(image.rowstride) +
           static_cast<std::size_t>(x) * 4;
}

// Coordinates outside the image are clamped to the nearest edge pixel, so sampling past the border
// repeats the edge instead of reading out of range. Example: red 255 with alpha 128 gives r = 255
// * 128 / 255 = 128.
Rgba premultiplied(const PixbufElement& image, int x, int y) {
    x = std::clamp(x, 0, image.width - 1);
    y = std::clamp(y, 0, image.height - 1);
    const auto* p = image.pixels.data() + byte_at(image, x, y);
    const double a = p[3];
    return {p[0] * a / 255.0, p[1] * a / 255.0, p[2] * a / 255.0, a};
}

// Bilinear sample at pixel-centre coordinates (sx, sy) of the overlay.
Rgba sample(const PixbufElement& image, double sx, double sy) {
    // The position splits into its integer top-left neighbour and the fractions tx, ty. Example:
    // sx = 2.25 gives x0 = 2 and tx = 0.25, so columns 2 and 3 weigh 0.75 and 0.25.
    const double fx = std::floor(sx);
    const double fy = std::floor(sy);
    const double tx = sx - fx;
    const double ty = sy - fy;
    const int x0 = static_cast<int>(fx);
    const int y0 = static_cast<int>(fy);
    Rgba out;
    // The weights of top-left, top-right, bottom-left and bottom-right neighbours; they sum to 1.
    const double weights[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
    const int xs[4] = {x0, x0 + 1, x0, x0 + 1};
    const int ys[4] = {y0, y0, y0 + 1, y0 + 1};
    for (int i = 0; i < 4; ++i) {
        // Skipping a zero weight leaves the sum unchanged, and on a whole-pixel position only one
        // pixel is read.
        if (weights[i] == 0) continue;
        const auto px = premultiplied(image, xs[i], ys[i]);
        out.r += px.r * weights[i];
        out.g += px.g * weights[i];
        out.b += px.b * weights[i];
        out.a += px.a * weights[i];
    }
    return out;
}

// Rounds to the nearest integer and clamps to 0..255, so a value a little above 255 from floating
// error does not wrap to a small byte.
std::uint8_t to_byte(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Accepts 8-bit samples, a non-empty size, rows at least four bytes per pixel wide and a buffer
// holding every row; composite_element leaves the base untouched when either image fails this.
bool is_rgba8(const PixbufElement& image) {
    return image.bits_per_sample == 8 && image.width > 0 && image.height > 0 &&
           image.rowstride >= image.width * 4 &&
           image.pixels.size() >=
               static_cast<std::size_t>(image.rowstride) * static_cast<std::size_t>(image.height);
}

} // namespace

// BaseIcon ignores the overlay size and uses the 12x16 area at x 8, with the overlay drawn from x
// 6. Any other enum value gives an empty placement, which composite_element rejects.
IconPlacement icon_placement(IconPosition position, int w, int h) {
    switch (position) {
    case IconPosition::TopLeft:
        return {0, 0, w, h, 0, 0};
    case IconPosition::BottomLeft:
        return {0, h, w, h, 0, h};
    case IconPosition::BaseIcon:
        return {8, 0, 12, 16, 6, 0};
    case IconPosition::StateMark:
        return {10, 6, w, h, 10, 6};
    case IconPosition::TopRight:
        return {w + 12, 0, w, h, w + 12, 0};
    case IconPosition::BottomRight:
        return {w + 12, h, w, h, w + 12, h};
    }
    return {};
}

PixbufElement make_element(std::span<const std::uint8_t> pixels, std::int32_t bits_per_sample,
                           std::int32_t width, std::int32_t height, std::int32_t rowstride) {
    // The bytes are copied into the element's own vector, so it does not depend on the caller's
    // buffer.
    return PixbufElement{{pixels.begin(), pixels.end()}, bits_per_sample, width, height, rowstride};
}

// Example: colour 0xFF000080 gives red 255, green 0, blue 0 and alpha 128 in every pixel; the
// rowstride is exactly width * 4, with no padding.
PixbufElement make_filled_element(std::int32_t width, std::int32_t height, std::uint32_t colour) {
    PixbufElement image{{}, 8, width, height, width * 4};
    image.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = static_cast<std::uint8_t>(colour >> 24);
        image.pixels[i + 1] = static_cast<std::uint8_t>(colour >> 16);
        image.pixels[i + 2] = static_cast<std::uint8_t>(colour >> 8);
        image.pixels[i + 3] = static_cast<std::uint8_t>(colour);
    }
    return image;
}

// Starts from a zeroed copy, so pixels with alpha 0 end up transparent black; the size fields and
// rowstride stay those of the input.
PixbufElement tint_element(const PixbufElement& element, Rgb colour) {
    PixbufElement out = element;
    std::fill(out.pixels.begin(), out.pixels.end(), std::uint8_t{0});
    // NOTE: the walk treats the bytes as rows without gaps, which holds for
    // every icon of the table (rowstride is four times the width).
    for (std::size_t i = 0; i + 3 < element.pixels.size(); i += 4) {
        const std::uint8_t alpha = element.pixels[i + 3];
        if (alpha == 0) continue;
        out.pixels[i] = colour.red;
        out.pixels[i + 1] = colour.green;
        out.pixels[i + 2] = colour.blue;
        out.pixels[i + 3] = alpha;
    }
    return out;
}

PixbufElement composite_element(const PixbufElement& base, const PixbufElement& overlay,
                                const IconPlacement& placement, double scale) {
    PixbufElement out = base;
    // The test !(scale > 0) also rejects a NaN scale.
    if (!is_rgba8(base) || !is_rgba8(overlay) || !(scale > 0)) return out;
    if (placement.x < 0 || placement.y < 0 || placement.width <= 0 || placement.height <= 0 ||
        placement.x + placement.width > base.width || placement.y + placement.height > base.height) {
        return out;
    }
    for (int y = placement.y; y < placement.y + placement.height; ++y) {
        for (int x = placement.x; x < placement.x + placement.width; ++x) {
            // Maps the centre of destination pixel x back into overlay coordinates: subtract the
            // offset, undo the scale, then shift back half a pixel. Example: offset 10, scale 2
            // and x = 12 give (12.5 - 10) / 2 - 0.5 = 0.75.
            const double sx = (x + 0.5 - placement.offset_x) / scale - 0.5;
            const double sy = (y + 0.5 - placement.offset_y) / scale - 0.5;
            const Rgba src = sample(overlay, sx, sy);
            auto* d = out.pixels.data() + byte_at(out, x, y);
            // Porter-Duff "over": the result alpha is sa + da * (1 - sa). Example: sa 0.5 over da
            // 1 gives 1; sa 0.5 over da 0 gives 0.5.
            const double sa = src.a / 255.0;
            const double da = d[3] / 255.0;
            const double oa = sa + da * (1 - sa);
            // Both the sample and the pixel are transparent; writing transparent black avoids
            // dividing by zero below.
            if (oa <= 0) {
                std::memset(d, 0, 4);
                continue;
            }
            // Colours of the result are not premultiplied.
            const double keep = da * (1 - sa);
            // src is premultiplied while d holds straight colour, so the destination colour is
            // weighted by its share keep and the sum is divided by oa to get straight colour
            // again.
            d[0] = to_byte((src.r + d[0] * keep) / oa);
            d[1] = to_byte((src.g + d[1] * keep) / oa);
            d[2] = to_byte((src.b + d[2] * keep) / oa);
            d[3] = to_byte(oa * 255.0);
        }
    }
    return out;
}

PixbufElement overlay_element(const PixbufElement& base, const PixbufElement& overlay, double scale,
                              IconPosition position) {
    // The placement is sized from the overlay itself. Example: an 8x8 mark at TopRight covers x 20
    // to 27, the right edge of a 28-wide canvas.
    return composite_element(base, overlay, icon_placement(position, overlay.width, overlay.height), scale);
}

PixbufElement centre_on_row_canvas(const PixbufElement& image) {
    // Integer division centres the image, so a 13-wide image lands at x 7; it is drawn unscaled at
    // y 0, and an image wider than 28 or taller than 16 fails the bounds check and leaves the
    // canvas blank.
    const auto canvas = make_filled_element(k_row_icon_width, k_row_icon_height, 0);
    const int x = (k_row_icon_width - image.width) / 2;
    return composite_element(canvas, image, IconPlacement{x, 0, image.width, image.height, x, 0}, 1.0);
}

Glib::RefPtr<Gdk::Pixbuf> create_pixbuf(const PixbufElement& element) {
    // The new pixbuf has its own rowstride, so rows are copied one at a time at that stride; a
    // pixel buffer shorter than height rows copies only the bytes it holds for each row.
    auto pixbuf = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, element.bits_per_sample, element.width,
                                      element.height);
    const auto row_bytes = static_cast<std::size_t>(element.width) * 4;
    auto* dest = pixbuf->get_pixels();
    const auto dest_stride = static_cast<std::size_t>(pixbuf->get_rowstride());
    for (int y = 0; y < element.height; ++y) {
        const auto from = static_cast<std::size_t>(y) * static_cast<std::size_t>(element.rowstride);
        const auto n = std::min(row_bytes, element.pixels.size() > from ? element.pixels.size() - from : 0);
        std::memcpy(dest + static_cast<std::size_t>(y) * dest_stride, element.pixels.data() + from, n);
    }
    return pixbuf;
}

PixbufElement copy_pixbuf(const Glib::RefPtr<Gdk::Pixbuf>& source) {
    // A pixbuf without alpha first gets an alpha channel, so the rows read below have four bytes
    // per pixel.
    auto pixbuf = source->get_has_alpha() ? source : source->add_alpha(false, 0, 0, 0);
    PixbufElement element{{},
                          pixbuf->get_bits_per_sample(),
                          pixbuf->get_width(),
                          pixbuf->get_height(),
                          pixbuf->get_rowstride()};
    const auto stride = static_cast<std::size_t>(element.rowstride);
    // The buffer is zeroed to stride times height, then width * 4 bytes of each row are copied at
    // the source's stride, leaving any row padding zero.
    element.pixels.assign(stride * static_cast<std::size_t>(element.height), 0);
    const auto row_bytes = static_cast<std::size_t>(element.width) * 4;
    const auto* src = pixbuf->get_pixels();
    for (int y = 0; y < element.height; ++y) {
        std::memcpy(element.pixels.data() + static_cast<std::size_t>(y) * stride,
                    src + static_cast<std::size_t>(y) * stride, row_bytes);
    }
    return element;
}

Glib::RefPtr<Gdk::Pixbuf> tint_icon(const PixbufElement& element, Rgb colour) {
    return create_pixbuf(tint_element(element, colour));
}

PixbufElement overlay_icon(const PixbufElement& base, const PixbufElement& overlay, double scale,
                           IconPosition position) {
    return overlay_element(base, overlay, scale, position);
}

// Every pixel is 0, that is transparent black.
Glib::RefPtr<Gdk::Pixbuf> make_blank_icon() {
    return create_pixbuf(make_filled_element(k_row_icon_width, k_row_icon_height, 0));
}

// A name the table lacks falls back to the table's "error" icon through icon().
PixbufElement make_row_icon(std::string_view name) {
    return centre_on_row_canvas(icon(name));
}

Glib::RefPtr<Gdk::Pixbuf> make_folder_icon() {
    return create_pixbuf(make_row_icon("folder"));
}

Glib::RefPtr<Gdk::Pixbuf> make_local_folder_icon() {
    return create_pixbuf(make_row_icon("local_folder"));
}

Glib::RefPtr<Gdk::Pixbuf> icon_pixbuf(std::string_view name) {
    return create_pixbuf(icon(name));
}

} // namespace hvui::global
