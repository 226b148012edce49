/*
 * Checks the icon_image pixel helpers on plain RGBA byte buffers: filled elements, tinting, and
 * the fixed placement of overlays on a 28x16 row canvas. It also covers alpha-over blending,
 * scaling, centring, and conversion to and from pixbufs. The local helpers pack a Pixel into the
 * 0xRRGGBBAA word that make_filled_element takes, and address a pixel at byte y*rowstride + x*4.
 * Changed pixels are drawn as a '.'/'#' picture, so a mismatch shows its shape. The named
 * parameterised suites use each case's name field as the test name.
 */
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/global/icon_table.hpp"

#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace hvui::global {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Red goes in the top byte and alpha in the lowest; for example {200, 100, 50, 255} becomes
// 0xC86432FF.
PixbufElement solid(int width, int height, Pixel p) {
    return make_filled_element(width, height,
                               (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                   (std::uint32_t{p[2]} << 8) | p[3]);
}

Pixel at(const PixbufElement& image, int x, int y) {
    // Each pixel is four bytes and rows start rowstride bytes apart; for example x 2, y 1 with
    // rowstride 12 is byte 12 + 8 = 20.
    const auto i = static_cast<std::size_t>(y * image.rowstride + x * 4);
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

void set(PixbufElement& image, int x, int y, Pixel p) {
    const auto i = static_cast<std::size_t>(y * image.rowstride + x * 4);
    for (std::size_t k = 0; k < 4; ++k)
        image.pixels[i + k] = p[k];
}

// Which pixels of the image differ from `background`, as a picture of '.'
// and '#' rows, so a failure shows where the overlay landed.
std::string footprint(const PixbufElement& image, Pixel background) {
    std::string out;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x)
            out += at(image, x, y) == background ? '.' : '#';
        out += '\n';
    }
    return out;
}

// The picture expected when exactly one rectangle changed; a width or height of 0 gives all '.'.
std::string rect_footprint(int width, int height, int x0, int y0, int w, int h) {
    std::string out;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            out += (x >= x0 && x < x0 + w && y >= y0 && y < y0 + h) ? '#' : '.';
        out += '\n';
    }
    return out;
}

TEST(IconImage, FilledElementPutsRedInTheHighByte) {
    auto image = make_filled_element(3, 2, 0x11223344);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    // Three pixels of four bytes make a row of 12 with no padding, so two rows hold 24 bytes.
    EXPECT_EQ(image.rowstride, 12);
    EXPECT_EQ(image.bits_per_sample, 8);
    ASSERT_EQ(image.pixels.size(), 24u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(at(image, x, y), (Pixel{0x11, 0x22, 0x33, 0x44}));
}

struct TintCase {
    Pixel source;
    Pixel expected;
};

class Tint : public ::testing::TestWithParam<TintCase> {};

TEST_P(Tint, TakesTheColourAndKeepsTheAlpha) {
    auto image = solid(1, 1, GetParam().source);
    EXPECT_EQ(at(tint_element(image, {230, 10, 10}), 0, 0), GetParam().expected);
}

// Alpha 0 gives all zeros rather than the tint colour, while any other alpha, even 1, takes the
// tint's RGB and keeps its own alpha.
INSTANTIATE_TEST_SUITE_P(IconImage, Tint,
                         ::testing::Values(TintCase{{1, 2, 3, 0}, {0, 0, 0, 0}},
                                           TintCase{{1, 2, 3, 1}, {230, 10, 10, 1}},
                                           TintCase{{9, 9, 9, 128}, {230, 10, 10, 128}},
                                           TintCase{{0, 0, 0, 255}, {230, 10, 10, 255}}));

TEST(IconImage, TintIconGivesAPixbufOfTheTintedPixels) {
    auto image = solid(2, 2, {5, 6, 7, 77});
    set(image, 1, 1, {5, 6, 7, 0});
    // One pixel is fully transparent, so the comparison also covers the zeroed case.
    auto pixbuf = tint_icon(image, {10, 10, 230});
    EXPECT_EQ(copy_pixbuf(pixbuf), tint_element(image, {10, 10, 230}));
}

struct PlacementCase {
    IconPosition position;
    IconPlacement expected; // for an 8x8 overlay
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, MatchesTheFixedLayout) {
    const auto got = icon_placement(GetParam().position, 8, 8);
    const auto& want = GetParam().expected;
    EXPECT_EQ(std::tie(got.x, got.y, got.width, got.height, got.offset_x, got.offset_y),
              std::tie(want.x, want.y, want.width, want.height, want.offset_x, want.offset_y));
}

// Each mark sits in an 8-wide side column, at x 0 or 20 and y 0 or 8, or at (10, 6) for StateMark.
// BaseIcon is the only case whose offset (6) differs from its rectangle's origin (8), with a
// 12-wide rectangle.
INSTANTIATE_TEST_SUITE_P(IconImage, Placement,
                         ::testing::Values(PlacementCase{IconPosition::TopLeft, {0, 0, 8, 8, 0, 0}},
                                           PlacementCase{IconPosition::BottomLeft, {0, 8, 8, 8, 0, 8}},
                                           PlacementCase{IconPosition::BaseIcon, {8, 0, 12, 16, 6, 0}},
                                           PlacementCase{IconPosition::StateMark, {10, 6, 8, 8, 10, 6}},
                                           PlacementCase{IconPosition::TopRight, {20, 0, 8, 8, 20, 0}},
                                           PlacementCase{IconPosition::BottomRight, {20, 8, 8, 8, 20, 8}}));

struct FootprintCase {
    const char* name;
    int overlay_size;
    IconPosition position;
    int x, y, w, h; // where a 28x16 canvas changes; w == 0: nowhere
};

class OverlayFootprint : public ::testing::TestWithParam<FootprintCase> {};

TEST_P(OverlayFootprint, ChangesOnlyItsRectangle) {
    const auto& c = GetParam();
    // The canvas is fully transparent, so every pixel the overlay writes shows up as '#'.
    const auto canvas = make_filled_element(28, 16, 0);
    const auto mark = solid(c.overlay_size, c.overlay_size, {200, 100, 50, 255});
    const auto out = overlay_icon(canvas, mark, 1.0, c.position);
    EXPECT_EQ(out.width, 28);
    EXPECT_EQ(out.height, 16);
    // 28 pixels of 4 bytes give 112 bytes per row.
    EXPECT_EQ(out.rowstride, 112);
    EXPECT_EQ(footprint(out, {0, 0, 0, 0}), rect_footprint(28, 16, c.x, c.y, c.w, c.h));
}

// A 16-pixel icon at TopRight would span columns 20 to 35 of 28, at BottomLeft rows 8 to 23 of 16,
// and at StateMark rows 6 to 21, so those cases expect no change.
INSTANTIATE_TEST_SUITE_P(
    IconImage, OverlayFootprint,
    ::testing::Values(FootprintCase{"mark_top_left", 8, IconPosition::TopLeft, 0, 0, 8, 8},
                      FootprintCase{"mark_bottom_left", 8, IconPosition::BottomLeft, 0, 8, 8, 8},
                      FootprintCase{"mark_state", 8, IconPosition::StateMark, 10, 6, 8, 8},
                      FootprintCase{"mark_top_right", 8, IconPosition::TopRight, 20, 0, 8, 8},
                      FootprintCase{"mark_bottom_right", 8, IconPosition::BottomRight, 20, 8, 8, 8},
                      FootprintCase{"icon_base", 16, IconPosition::BaseIcon, 8, 0, 12, 16},
                      FootprintCase{"icon_top_left", 16, IconPosition::TopLeft, 0, 0, 16, 16},
                      // Rectangles that leave the canvas are refused: nothing is drawn.
                      FootprintCase{"icon_top_right_outside", 16, IconPosition::TopRight, 0, 0, 0, 0},
                      FootprintCase{"icon_bottom_left_outside", 16, IconPosition::BottomLeft, 0, 0, 0, 0},
                      FootprintCase{"icon_state_outside", 16, IconPosition::StateMark, 0, 0, 0, 0}),
    [](const ::testing::TestParamInfo<FootprintCase>& param_info) {
        return std::string(param_info.param.name);
    });

TEST(IconImage, BaseIconShowsTheMiddleColumnsOfTheIcon) {
    // Column x of the icon has red value x, so each canvas column tells which
    // icon column it shows.
    auto icon16 = make_filled_element(16, 16, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            set(icon16, x, y, {static_cast<std::uint8_t>(x), 0, 0, 255});
    // Offset 6 with the 8-to-19 rectangle means canvas column x shows icon column x - 6. Icon
    // columns 2 to 13 are kept and two are cut from each side.
    const auto out = overlay_icon(make_filled_element(28, 16, 0), icon16, 1.0, IconPosition::BaseIcon);
    for (int x = 8; x < 20; ++x)
        EXPECT_EQ(at(out, x, 5), (Pixel{static_cast<std::uint8_t>(x - 6), 0, 0, 255}));
    EXPECT_EQ(at(out, 7, 5), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(at(out, 20, 5), (Pixel{0, 0, 0, 0}));
}

struct BlendCase {
    const char* name;
    Pixel base;
    Pixel overlay;
    Pixel expected;
};

class Blend : public ::testing::TestWithParam<BlendCase> {};

TEST_P(Blend, IsAlphaOver) {
    const auto& c = GetParam();
    const auto out = overlay_icon(solid(8, 8, c.base), solid(8, 8, c.overlay), 1.0, IconPosition::TopLeft);
    EXPECT_EQ(at(out, 3, 3), c.expected);
}

// The opaque-base case gives red 255 × 128/255 ≈ 128, blue 255 × 127/255 = 127, alpha 255. For
// half over half, alpha is about 128 + 128 × 127/255 ≈ 192, and the colours divided by it give red
// about 170 and blue about 85.
INSTANTIATE_TEST_SUITE_P(
    IconImage, Blend,
    ::testing::Values(
        BlendCase{"opaque_replaces", {1, 2, 3, 255}, {200, 100, 50, 255}, {200, 100, 50, 255}},
        BlendCase{"transparent_keeps", {1, 2, 3, 255}, {200, 100, 50, 0}, {1, 2, 3, 255}},
        BlendCase{"transparent_keeps_translucent", {1, 2, 3, 60}, {200, 100, 50, 0}, {1, 2, 3, 60}},
        BlendCase{"half_over_nothing_stays_half", {0, 0, 0, 0}, {230, 10, 10, 128}, {230, 10, 10, 128}},
        BlendCase{"half_over_opaque_mixes", {0, 0, 255, 255}, {255, 0, 0, 128}, {128, 0, 127, 255}},
        BlendCase{"half_over_half", {0, 0, 255, 128}, {255, 0, 0, 128}, {170, 0, 85, 192}}),
    [](const ::testing::TestParamInfo<BlendCase>& param_info) { return std::string(param_info.param.name); });

TEST(IconImage, ScaledOverlayCoversTheScaledArea) {
    // A 4x4 overlay at scale 2 covers only columns and rows 2 to 9, yet every pixel of the 28x16
    // placement is expected to change.
    const auto out = composite_element(make_filled_element(28, 16, 0), solid(4, 4, {9, 9, 9, 255}),
                                       IconPlacement{0, 0, 28, 16, 2, 2}, 2.0);
    EXPECT_EQ(footprint(out, {0, 0, 0, 0}), rect_footprint(28, 16, 0, 0, 28, 16)); // edges clamp
    EXPECT_EQ(at(out, 5, 5), (Pixel{9, 9, 9, 255}));
}

TEST(IconImage, RowIconCentresTheIcon) {
    // (28 - 16) / 2 = 6 puts a 16-wide icon at column 6.
    const auto centred = centre_on_row_canvas(solid(16, 16, {1, 2, 3, 255}));
    EXPECT_EQ(footprint(centred, {0, 0, 0, 0}), rect_footprint(28, 16, 6, 0, 16, 16));
    // For 9 wide, (28 - 9) / 2 = 9.5 lands on column 9, and the 8-high image stays at row 0 rather
    // than being centred vertically.
    const auto odd = centre_on_row_canvas(solid(9, 8, {1, 2, 3, 255}));
    EXPECT_EQ(footprint(odd, {0, 0, 0, 0}), rect_footprint(28, 16, 9, 0, 9, 8));
    // The named row icons are the table icon centred on the row canvas, and the blank icon is a
    // fully transparent 28x16 canvas.
    EXPECT_EQ(make_row_icon("folder"), centre_on_row_canvas(icon("folder")));
    EXPECT_EQ(copy_pixbuf(make_folder_icon()), make_row_icon("folder"));
    EXPECT_EQ(copy_pixbuf(make_local_folder_icon()), make_row_icon("local_folder"));
    EXPECT_EQ(copy_pixbuf(make_blank_icon()), make_filled_element(28, 16, 0));
}

TEST(IconImage, PixbufRoundTripKeepsEveryByte) {
    auto image = make_filled_element(5, 3, 0);
    // Bytes i * 7 wrap modulo 256, giving each of the 60 bytes a pattern a reordering would break.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<std::uint8_t>(i * 7);
    auto pixbuf = create_pixbuf(image);
    EXPECT_EQ(pixbuf->get_width(), 5);
    EXPECT_EQ(pixbuf->get_height(), 3);
    EXPECT_TRUE(pixbuf->get_has_alpha());
    EXPECT_EQ(pixbuf->get_bits_per_sample(), 8);
    EXPECT_EQ(copy_pixbuf(pixbuf), image);
    // The pixbuf owns a copy.
    pixbuf->get_pixels()[0] = 99;
    EXPECT_EQ(image.pixels[0], 0);
    // Eight bits per sample, 5 by 3 pixels and a rowstride of 20 (5 pixels of 4 bytes) rebuild the
    // same element from the raw bytes.
    EXPECT_EQ(make_element(image.pixels, 8, 5, 3, 20), image);
}

} // namespace
} // namespace hvui::global
