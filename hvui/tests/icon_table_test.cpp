/*
 * Checks the decoder for the binary icon table and the table built into the program. Hand-built
 * byte strings encode a count followed by entries, and each entry is a length-prefixed name,
 * length-prefixed pixel bytes and four 32-bit fields, all little-endian. The damaged cases cut
 * these strings at chosen offsets to pin down which error text the reader gives for each kind of
 * cut. The built-in table is checked for its exact size, its names, each image's dimensions and
 * that each image has some opaque pixel. icon() is checked to fall back to the "error" icon for
 * unknown names.
 */
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/global/icon_table.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace hvui::global {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the left side by value and appends the right, so the shared constants below can be joined
// into whole tables without being changed.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Hand-written encodings: a table with one 1x1 icon "ab" and one 2x1 icon "c".
const Bytes k_count_2 = {2, 0, 0, 0, 0, 0, 0, 0};
// Layout of this entry by byte offset: 0–7 name length 2, 8–9 the name, 10–17 pixel length 4,
// 18–21 the pixels, 22–25 bits per sample 8, 26–29 width 1, 30–33 height 1 and 34–37 rowstride 4,
// for 38 bytes in all; the tests below index and cut it at these offsets.
const Bytes k_entry_ab = {2, 0, 0, 0, 0, 0, 0, 0, 'a',  'b',                           // name
                          4, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44,              // pixels
                          8, 0, 0, 0, 1, 0, 0, 0, 1,    0,    0,    0,    4, 0, 0, 0}; // fields
// Same layout with a one-byte name and eight pixel bytes, which decodes to 8 bits per sample,
// width 2, height 1 and rowstride 8.
const Bytes k_entry_c = {1, 0, 0, 0, 0, 0, 0, 0, 'c', 8, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4,
                         5, 6, 7, 8, 8, 0, 0, 0, 2,   0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0};

TEST(IconTableDecoding, ReadsEveryEntry) {
    auto table = decode_icon_table(k_count_2 + k_entry_ab + k_entry_c);
    ASSERT_TRUE(table.has_value()) << table.error().detail;
    ASSERT_EQ(table->size(), 2u);
    // The expected value lists the pixels first, then bits per sample, width, height and
    // rowstride, in the same order as the four fields in the bytes.
    EXPECT_EQ(table->at("ab"), (PixbufElement{{0x11, 0x22, 0x33, 0x44}, 8, 1, 1, 4}));
    EXPECT_EQ(table->at("c"), (PixbufElement{{1, 2, 3, 4, 5, 6, 7, 8}, 8, 2, 1, 8}));
}

// Both entries carry the name "ab", so the count of 2 is met while the map ends with one key
// holding the second entry's pixels.
TEST(IconTableDecoding, LaterEntryOfTheSameNameWins) {
    Bytes second_ab = k_entry_ab;
    second_ab[18] = 0x99; // first pixel byte
    auto table = decode_icon_table(k_count_2 + k_entry_ab + second_ab);
    ASSERT_TRUE(table.has_value()) << table.error().detail;
    ASSERT_EQ(table->size(), 1u);
    EXPECT_EQ(table->at("ab").pixels, (std::vector<std::uint8_t>{0x99, 0x22, 0x33, 0x44}));
}

TEST(IconTableDecoding, NegativeFieldsAreSigned) {
    Bytes entry = k_entry_ab;
    // Bytes 26–29 are the width; all 0xff read as a signed 32-bit integer gives -1 rather than a
    // large unsigned value.
    for (std::size_t i = 26; i < 30; ++i)
        entry[i] = 0xff; // width -1
    // A count of 1, so the single modified entry is the whole table.
    auto table = decode_icon_table(Bytes{1, 0, 0, 0, 0, 0, 0, 0} + entry);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->at("ab").width, -1);
}

// One damaged input: name becomes the test's suffix, bytes is fed to the decoder and error is the
// exact failure text expected.
struct DamagedCase {
    const char* name;
    Bytes bytes;
    std::string error;
};

class DamagedTable : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedTable, FailsWithTheReadersText) {
    auto table = decode_icon_table(GetParam().bytes);
    ASSERT_FALSE(table.has_value());
    EXPECT_EQ(table.error().detail, GetParam().error);
}

// Copies the first n bytes; n must not exceed the size of bytes.
Bytes first(const Bytes& bytes, std::size_t n) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n));
}

// The cuts show the reader's rule: input ending inside a length, name, pixel run or field gives
// "unexpected end of file", while input ending exactly between the struct's elements gives how
// many of the five it got. Cutting ab at 22 leaves the pixels whole and no field, hence length 1;
// at 30 it has pixels, bits per sample and width, hence 3; at 32 the height is half read, hence
// end of file. name_not_utf8 is a well-formed entry except for its name byte 0xff.
INSTANTIATE_TEST_SUITE_P(
    IconTableDecoding, DamagedTable,
    ::testing::Values(
        DamagedCase{"empty", {}, "unexpected end of file"},
        DamagedCase{"short_count", {2, 0, 0}, "unexpected end of file"},
        DamagedCase{"fewer_entries_than_counted", k_count_2 + k_entry_ab, "unexpected end of file"},
        DamagedCase{"name_cut", k_count_2 + first(k_entry_ab, 9), "unexpected end of file"},
        DamagedCase{"no_fields", k_count_2 + first(k_entry_ab, 10),
                    "invalid length 0, expected struct PixbufElement with 5 elements"},
        DamagedCase{"pixels_cut", k_count_2 + first(k_entry_ab, 20), "unexpected end of file"},
        DamagedCase{"pixels_only", k_count_2 + first(k_entry_ab, 22),
                    "invalid length 1, expected struct PixbufElement with 5 elements"},
        DamagedCase{"three_fields", k_count_2 + first(k_entry_ab, 30),
                    "invalid length 3, expected struct PixbufElement with 5 elements"},
        DamagedCase{"field_cut", k_count_2 + first(k_entry_ab, 32), "unexpected end of file"},
        DamagedCase{"huge_pixel_count", Bytes{1, 0, 0, 0,   0,    0,    0,    0,    1,    0,    0,    0,   0,
                                              0, 0, 0, 'x', 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
                    "unexpected end of file"},
        DamagedCase{"name_not_utf8", Bytes{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xff, 0, 0, 0, 0,
                                           0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0, 0, 0},
                    "invalid utf-8 in icon name"}),
    [](const ::testing::TestParamInfo<DamagedCase>& param_info) {
        // The returned string becomes the test name suffix, so each case's name must be unique and
        // made only of letters, digits and underscores.
        return std::string(param_info.param.name);
    });

// The names and sizes the rest of the program relies on.
const std::set<std::string> k_marks_8 = {"file_add_mark",  "file_check",     "file_delete_mark",
                                         "file_edit_mark", "file_lock_mark", "file_warn"};
// Exactly 55 names, a count checked below so that an edit to this list shows up there.
const std::set<std::string> k_icons_16 = {"admin_edit_user",
                                          "admin_group",
                                          "admin_group_list",
                                          "admin_passwd_confirm_error",
                                          "admin_passwd_confirm_ok",
                                          "admin_passwd_invisible",
                                          "admin_passwd_visible",
                                          "admin_user",
                                          "admin_view_relative",
                                          "admin_view_selected",
                                          "arc",
                                          "change",
                                          "error",
                                          "file_blank",
                                          "file_changed",
                                          "file_in_deleted_status",
                                          "find",
                                          "folder",
                                          "history",
                                          "local_folder",
                                          "log_cmd",
                                          "log_error",
                                          "log_ok",
                                          "log_warn",
                                          "login",
                                          "op_add",
                                          "op_delete",
                                          "op_edit",
                                          "opened-folder",
                                          "pending",
                                          "pending_count",
                                          "pending_panel",
                                          "shelve",
                                          "shelve_count",
                                          "shelve_file",
                                          "show_deleted",
                                          "sort_asc",
                                          "sort_des",
                                          "submit_count",
                                          "submit_panel",
                                          "text_file",
                                          "tool_bar_add_file",
                                          "tool_bar_delete_file",
                                          "tool_bar_edit_file",
                                          "tool_bar_refresh_file",
                                          "tool_bar_submit_file",
                                          "tool_bar_sync_latest",
                                          "tooltip_file_add_mark",
                                          "tooltip_file_delete_mark",
                                          "tooltip_file_edit_mark",
                                          "tooltip_file_lock_mark",
                                          "view_refresh",
                                          "window_close",
                                          "workspace",
                                          "workspace_tree_tab"};

TEST(BuiltinIcons, HoldEveryNamedIconAtItsSize) {
    // The byte length of the embedded table is pinned, so any change to the built-in icons must
    // update this number.
    EXPECT_EQ(builtin_icon_table_bytes().size(), 69869u);
    const auto& table = load_icon_table();
    // 62 entries are the 55 sixteen-pixel icons, plus the 6 eight-pixel marks, plus the single
    // "dialog_error" image.
    EXPECT_EQ(table.size(), 62u);
    EXPECT_EQ(k_icons_16.size(), 55u);
    for (const auto& [name, image] : table) {
        // Size per name: "dialog_error" is 48, the six marks are 8 and every other name is 16.
        const int size = name == "dialog_error" ? 48 : k_marks_8.contains(name) ? 8 : 16;
        EXPECT_TRUE(name == "dialog_error" || k_marks_8.contains(name) || k_icons_16.contains(name)) << name;
        EXPECT_EQ(image.width, size) << name;
        EXPECT_EQ(image.height, size) << name;
        EXPECT_EQ(image.bits_per_sample, 8) << name;
        // Four bytes per pixel and no row padding: a 16-pixel row is 64 bytes.
        EXPECT_EQ(image.rowstride, size * 4) << name;
        // A 16×16 image needs 16 × 16 × 4 = 1024 bytes, an 8×8 one 256 and the 48×48 one 9216.
        ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(size * size * 4)) << name;
        bool draws_something = false;
        // Starts at index 3 and steps by 4 to look only at the last byte of each pixel, its alpha;
        // one nonzero value is enough.
        for (std::size_t i = 3; i < image.pixels.size(); i += 4)
            draws_something |= image.pixels[i] != 0;
        EXPECT_TRUE(draws_something) << name << " is fully transparent";
    }
}

TEST(BuiltinIcons, UnknownNameGivesTheErrorIcon) {
    // icon() returns references, so comparing addresses shows an unknown name yields the very same
    // image object as "error".
    EXPECT_EQ(&icon("op_rename"), &icon("error"));
    EXPECT_EQ(&icon(""), &icon("error"));
    EXPECT_EQ(&icon("Folder"), &icon("error")); // names are case-sensitive
    // The lower-case spelling is a real icon and so a distinct object from the fallback.
    EXPECT_NE(&icon("folder"), &icon("error"));
}

} // namespace
} // namespace hvui::global
