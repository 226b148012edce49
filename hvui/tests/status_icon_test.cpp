/*
 * Checks the composition of file-tree status icons: for a row's kind, changed flag and status
 * record, the test compares the picture drawn with an expected canvas, pixel for pixel. The status
 * pictures are replaced by synthetic solid squares whose colours or alphas tell them apart, and
 * the expected canvas is painted rectangle by rectangle at the places where the code puts the base
 * picture and each mark. A second table checks that the catalogue keys naming the picture come
 * from the same status_icon_parts decisions, and that each key has a translation. A final test
 * checks the tree entry points against the built-in icons.
 */
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/global/icon_table.hpp"
#include "hvui/src/global/status_icon.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "testsupport/log_capture.hpp"

#include <array>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

// NOTE: g++ 12 warns, wrongly, that the optional records of the case table
// may be used uninitialised when the table is copied.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace hvui::global {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Synthetic pictures: solid squares, each told apart by its colour or, for
// the marks that get tinted, by its alpha (tinting keeps the alpha).
PixbufElement solid(int size, Pixel p) {
    // Packs the pixel as red, green, blue, alpha from the top byte down; k_folder {1, 1, 100, 255}
    // becomes 0x010164FF.
    return make_filled_element(size, size,
                               (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                                   (std::uint32_t{p[2]} << 8) | p[3]);
}

// Base pictures, told apart by colour.
const Pixel k_folder{1, 1, 100, 255};
const Pixel k_local_folder{1, 100, 1, 255};
const Pixel k_changed{200, 120, 0, 255};
const Pixel k_blank{250, 250, 250, 255};
const Pixel k_deleted{90, 90, 90, 255};
const Pixel k_check{0, 180, 0, 255};
const Pixel k_warn{255, 200, 0, 255};
// The marks that get tinted share one colour and differ only in alpha (201 to 204), since tinting
// replaces the colour but keeps the alpha.
const Pixel k_add{7, 7, 7, 201};
const Pixel k_edit{7, 7, 7, 202};
const Pixel k_delete{7, 7, 7, 203};
const Pixel k_lock{120, 90, 0, 204};
// Full alpha, so a tinted error picture differs from every tinted mark.
const Pixel k_error{7, 7, 7, 255};

const Pixel k_none{0, 0, 0, 0};
// The colour the expected canvases use for a record with no version fields set.
const Pixel k_grey{145, 145, 145, 255};

// The expected own-mark tint: fixed red with the mark's alpha kept.
Pixel red(Pixel mark) {
    return {230, 10, 10, mark[3]};
}
// The expected tint for other users' marks: fixed blue with the mark's alpha kept.
Pixel blue(Pixel mark) {
    return {10, 10, 230, mark[3]};
}

// The blank page leaves its two outer visible columns on each side free, so
// a changed-file picture beneath shows there.
PixbufElement blank_page() {
    // Starts fully transparent, so only columns 4 to 11 become opaque.
    auto page = make_filled_element(16, 16, 0);
    // A row is 16 pixels of 4 bytes, so pixel (x, y) starts at byte y * 64 + x * 4.
    for (int y = 0; y < 16; ++y)
        for (int x = 4; x < 12; ++x)
            for (std::size_t k = 0; k < 4; ++k)
                page.pixels[static_cast<std::size_t>(y * 64 + x * 4) + k] = k_blank[k];
    return page;
}

const std::map<std::string, PixbufElement, std::less<>>& synthetic_icons() {
    // std::less<> allows lookup by string_view without building a string; the names are the ones
    // the composer asks for.
    static const std::map<std::string, PixbufElement, std::less<>> icons = {
        {"folder", solid(16, k_folder)},
        {"local_folder", solid(16, k_local_folder)},
        {"file_changed", solid(16, k_changed)},
        {"file_blank", blank_page()},
        {"file_in_deleted_status", solid(16, k_deleted)},
        {"file_check", solid(8, k_check)},
        {"file_warn", solid(8, k_warn)},
        {"file_add_mark", solid(8, k_add)},
        {"file_edit_mark", solid(8, k_edit)},
        {"file_delete_mark", solid(8, k_delete)},
        {"file_lock_mark", solid(8, k_lock)},
        {"error", solid(16, k_error)}};
    return icons;
}

const PixbufElement& synthetic(std::string_view name) {
    // Passed to compose_status_icon in place of the real icons, so each expected canvas is drawn
    // in the known synthetic colours.
    return synthetic_icons().find(name)->second;
}

// The expected canvas, painted rectangle by rectangle.
class Canvas {
  public:
    // 28 by 16 pixels, all transparent, matching the size of the icons composed.
    Canvas() : m_image(make_filled_element(28, 16, 0)) {}
    Canvas& fill(int x0, int y0, int w, int h, Pixel p) {
        // A row here is 28 pixels of 4 bytes, so pixel (x, y) starts at byte y * 112 + x * 4.
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                for (std::size_t k = 0; k < 4; ++k)
                    m_image.pixels[static_cast<std::size_t>(y * 112 + x * 4) + k] = p[k];
        // Returns itself so that fills chain, each later fill painting over the earlier ones.
        return *this;
    }
    // Base picture columns 8..19: the synthetic page covers 10..17.
    Canvas& blank() { return fill(10, 0, 8, 16, k_blank); }
    const PixbufElement& image() const { return m_image; }

  private:
    PixbufElement m_image;
};

// A status record with only the fields the icon reads.
struct Status {
    // Every field is optional, so a case can leave any of them unset, as Status{} does for all of
    // them.
    std::optional<std::int64_t> version_count;
    std::optional<std::int64_t> version;
    std::optional<bool> last_is_deleted;
    std::optional<std::int64_t> self_edit_pending;
    std::optional<std::string> self_edit_op;
    std::optional<std::int64_t> self_lock_pending;
    std::optional<std::vector<std::int64_t>> other_edit_pending_list;
    std::optional<std::vector<std::string>> other_edit_op_list;
    std::optional<std::int64_t> other_lock_pending;
    std::optional<std::int64_t> mod_time;
    // The nested optional has three states: unset, set but empty, or set to a number.
    std::optional<std::optional<std::int64_t>> size;
};

// The record of a file the workspace holds a copy of.
Status held(Status s) {
    // held() sets a modification time and a size of 5; the cases use it for a copy the workspace
    // holds.
    s.mod_time = 1000;
    s.size = std::int64_t{5};
    return s;
}

struct Row {
    // Defaults to 1, the kind that the cases use for files; 0 is used for folders and 2 for
    // placeholders.
    std::uint8_t kind = 1;
    // The cases use 0 for unchanged, 1 for changed and 2 for a change that cannot be told.
    std::uint8_t changed = 0;
    std::optional<Status> status;
};

// A picture of the canvas, one character per pixel, to make failures legible.
std::string picture(const PixbufElement& image) {
    // Starts with a newline so that a failing comparison prints the grid on lines of its own.
    std::string out = "\n";
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const auto* p = &image.pixels[static_cast<std::size_t>(y * image.rowstride + x * 4)];
            // Transparent pixels print '.', and any other pixel prints a letter from its channels;
            // k_folder gives 1 + 3 + 700 + 255 = 959, and 959 mod 26 = 23, so 'X'.
            out += p[3] == 0 ? '.' : static_cast<char>('A' + (p[0] + p[1] * 3 + p[2] * 7 + p[3]) % 26);
        }
        out += '\n';
    }
    return out;
}

struct StatusIconCase {
    const char* name;
    Row row;
    FolderIcon folder;
    PixbufElement expected;
    // The trace messages expected from the composer, in order; most cases expect none.
    std::vector<std::string> trace;
};

class StatusIcon : public ::testing::TestWithParam<StatusIconCase> {};

TEST_P(StatusIcon, DrawsTheMarksOfTheRecord) {
    const auto& c = GetParam();
    hvtest::LogCapture log;
    std::optional<StatusMarks> marks;
    // Marks are computed only when the row has a status, so rows without one reach the composer
    // with an empty optional.
    if (c.row.status) marks.emplace(detail::marks_of(*c.row.status));
    const auto got = compose_status_icon(c.row.kind, c.row.changed, marks, c.folder, &synthetic);
    // Pictures are compared first so that a failure shows a readable grid; different colours can
    // map to the same letter, so the exact comparison follows.
    EXPECT_EQ(picture(got), picture(c.expected));
    EXPECT_EQ(got, c.expected);
    std::vector<std::string> trace;
    // Every record logged while composing must be a trace record of hvui::global; their messages
    // are collected in order and compared as a whole.
    for (const auto& record : log.records()) {
        EXPECT_EQ(record.target, "hvui::global");
        EXPECT_EQ(record.level, spdlog::level::trace);
        trace.push_back(record.message);
    }
    EXPECT_EQ(trace, c.trace);
}

// Sets only the version count and the version; the cases compare the two to pick the state mark.
Status versioned(std::int64_t count, std::optional<std::int64_t> version) {
    Status s;
    s.version_count = count;
    s.version = version;
    return s;
}

// Copies the record and sets one field through a pointer to member; nested calls set several
// fields in one expression.
Status with(Status s, auto field, auto value) {
    s.*field = value;
    return s;
}

using V = std::vector<std::string>;
using P = std::vector<std::int64_t>;

// Canvas places used by the cases: a folder picture at columns 6 to 21; base pictures at 8 to 19,
// where the page covers 10 to 17; the state mark at (10, 6); own edits at the top left and own
// locks at the bottom left; others' edits at the top right and others' locks at the bottom right.
// Folders ignore status and change. A version equal to the count gives a check mark, even at 0 and
// 0. A version of 0, a negative version or a missing version gives no state mark. Among others'
// ops, delete and edit outrank add.
INSTANTIATE_TEST_SUITE_P(
    StatusIcons, StatusIcon,
    ::testing::Values(
        StatusIconCase{
            "arc_folder", {0, 0, {}}, FolderIcon::Arc, Canvas().fill(6, 0, 16, 16, k_folder).image(), {}},
        StatusIconCase{"workspace_folder",
                       {0, 0, {}},
                       FolderIcon::Workspace,
                       Canvas().fill(6, 0, 16, 16, k_local_folder).image(),
                       {}},
        StatusIconCase{"folder_ignores_status_and_change",
                       {0, 1, with(versioned(3, 1), &Status::self_lock_pending, std::int64_t{4})},
                       FolderIcon::Arc,
                       Canvas().fill(6, 0, 16, 16, k_folder).image(),
                       {}},
        StatusIconCase{"file_without_status", {1, 0, {}}, FolderIcon::Arc, Canvas().image(), {}},
        StatusIconCase{"file_change_unknown", {1, 2, {}}, FolderIcon::Arc, Canvas().image(), {}},
        // A copy the workspace holds whose change cannot be told: the changed
        // picture faded beneath the page, never the look of an unchanged file.
        StatusIconCase{"held_copy_change_unknown",
                       {1, 2, held(versioned(3, 3))},
                       FolderIcon::Arc,
                       Canvas()
                           .fill(8, 0, 2, 16, {200, 120, 0, 96})
                           .fill(18, 0, 2, 16, {200, 120, 0, 96})
                           .blank()
                           .fill(10, 6, 8, 8, k_check)
                           .image(),
                       {}},
        StatusIconCase{"held_copy_unchanged",
                       {1, 0, held(versioned(3, 3))},
                       FolderIcon::Arc,
                       Canvas().blank().fill(10, 6, 8, 8, k_check).image(),
                       {}},
        StatusIconCase{"unknown_without_a_held_copy",
                       {1, 2, versioned(3, 0)},
                       FolderIcon::Arc,
                       Canvas().blank().image(),
                       {}},
        StatusIconCase{"placeholder", {2, 0, {}}, FolderIcon::Arc, Canvas().image(), {}},
        StatusIconCase{"changed_without_status",
                       {1, 1, {}},
                       FolderIcon::Arc,
                       Canvas().fill(8, 0, 12, 16, k_changed).image(),
                       {}},
        StatusIconCase{"placeholder_changed",
                       {2, 1, {}},
                       FolderIcon::Workspace,
                       Canvas().fill(8, 0, 12, 16, k_changed).image(),
                       {}},
        StatusIconCase{"not_on_server",
                       {1, 0, Status{}},
                       FolderIcon::Arc,
                       Canvas().fill(10, 0, 8, 16, k_grey).image(),
                       {}},
        StatusIconCase{"not_on_server_changed_is_all_grey",
                       {1, 1, with(Status{}, &Status::version, std::int64_t{1})},
                       FolderIcon::Arc,
                       Canvas().fill(8, 0, 12, 16, k_grey).image(),
                       {}},
        StatusIconCase{"not_on_server_own_add_keeps_red",
                       {1, 0,
                        with(with(Status{}, &Status::self_edit_pending, std::int64_t{0}),
                             &Status::self_edit_op, std::string("add"))},
                       FolderIcon::Arc,
                       Canvas().fill(10, 0, 8, 16, k_grey).fill(0, 0, 8, 8, red(k_add)).image(),
                       {}},
        StatusIconCase{"up_to_date",
                       {1, 0, versioned(3, 3)},
                       FolderIcon::Arc,
                       Canvas().blank().fill(10, 6, 8, 8, k_check).image(),
                       {}},
        StatusIconCase{"up_to_date_at_zero",
                       {1, 0, versioned(0, 0)},
                       FolderIcon::Arc,
                       Canvas().blank().fill(10, 6, 8, 8, k_check).image(),
                       {}},
        StatusIconCase{"behind",
                       {1, 0, versioned(3, 2)},
                       FolderIcon::Arc,
                       Canvas().blank().fill(10, 6, 8, 8, k_warn).image(),
                       {}},
        StatusIconCase{"not_synced", {1, 0, versioned(3, 0)}, FolderIcon::Arc, Canvas().blank().image(), {}},
        StatusIconCase{
            "negative_version", {1, 0, versioned(3, -1)}, FolderIcon::Arc, Canvas().blank().image(), {}},
        StatusIconCase{"version_absent",
                       {1, 0, versioned(3, std::nullopt)},
                       FolderIcon::Arc,
                       Canvas().blank().image(),
                       {}},
        StatusIconCase{"changed_under_page",
                       {1, 1, versioned(3, 3)},
                       FolderIcon::Arc,
                       Canvas().fill(8, 0, 12, 16, k_changed).blank().fill(10, 6, 8, 8, k_check).image(),
                       {}},
        StatusIconCase{"deleted_on_server",
                       {1, 0, with(versioned(3, 3), &Status::last_is_deleted, true)},
                       FolderIcon::Arc,
                       Canvas().fill(8, 0, 12, 16, k_deleted).fill(10, 6, 8, 8, k_check).image(),
                       {}},
        StatusIconCase{"not_deleted_flag",
                       {1, 0, with(versioned(3, 0), &Status::last_is_deleted, false)},
                       FolderIcon::Arc,
                       Canvas().blank().image(),
                       {}},
        StatusIconCase{"own_edit",
                       {1, 0,
                        with(with(versioned(3, 3), &Status::self_edit_pending, std::int64_t{12}),
                             &Status::self_edit_op, std::string("edit"))},
                       FolderIcon::Arc,
                       Canvas().blank().fill(10, 6, 8, 8, k_check).fill(0, 0, 8, 8, red(k_edit)).image(),
                       {}},
        StatusIconCase{"own_delete",
                       {1, 0,
                        with(with(versioned(3, 0), &Status::self_edit_pending, std::int64_t{0}),
                             &Status::self_edit_op, std::string("delete"))},
                       FolderIcon::Arc,
                       Canvas().blank().fill(0, 0, 8, 8, red(k_delete)).image(),
                       {}},
        StatusIconCase{"own_op_without_pending",
                       {1, 0, with(versioned(3, 0), &Status::self_edit_op, std::string("edit"))},
                       FolderIcon::Arc,
                       Canvas().blank().image(),
                       {}},
        StatusIconCase{"own_unknown_op",
                       {1, 0,
                        with(with(versioned(3, 0), &Status::self_edit_pending, std::int64_t{5}),
                             &Status::self_edit_op, std::string("Add"))},
                       FolderIcon::Arc,
                       Canvas().blank().fill(0, 0, 8, 8, red(k_error)).image(),
                       {"unknown edit op : Add"}},
        StatusIconCase{"own_and_other_lock",
                       {1, 0,
                        with(with(versioned(3, 0), &Status::self_lock_pending, std::int64_t{1}),
                             &Status::other_lock_pending, std::int64_t{2})},
                       FolderIcon::Arc,
                       Canvas().blank().fill(0, 8, 8, 8, k_lock).fill(20, 8, 8, 8, blue(k_lock)).image(),
                       {}},
        StatusIconCase{"others_delete_beats_add",
                       {1, 0,
                        with(with(versioned(3, 0), &Status::other_edit_pending_list, P{4, 5}),
                             &Status::other_edit_op_list, V{"add", "delete"})},
                       FolderIcon::Arc,
                       Canvas().blank().fill(20, 0, 8, 8, blue(k_delete)).image(),
                       {}},
        StatusIconCase{"others_edit_beats_add",
                       {1, 0,
                        with(with(versioned(3, 0), &Status::other_edit_pending_list, P{4, 5}),
                             &Status::other_edit_op_list, V{"add", "edit"})},
                       FolderIcon::Arc,
                       Canvas().blank().fill(20, 0, 8, 8, blue(k_edit)).image(),
                       {}},
        StatusIconCase{"others_add",
                       {1, 0,
                        with(with(versioned(3, 0), &Status::other_edit_pending_list, P{0}),
                             &Status::other_edit_op_list, V{"add"})},
                       FolderIcon::Arc,
                       Canvas().blank().fill(20, 0, 8, 8, blue(k_add)).image(),
                       {}},
        StatusIconCase{"others_with_empty_pending_list",
                       {1, 0,
                        with(with(versioned(3, 0), &Status::other_edit_pending_list, P{}),
                             &Status::other_edit_op_list, V{"edit"})},
                       FolderIcon::Arc,
                       Canvas().blank().image(),
                       {}},
        StatusIconCase{"others_without_op_list",
                       {1, 0, with(versioned(3, 0), &Status::other_edit_pending_list, P{3})},
                       FolderIcon::Arc,
                       Canvas().blank().image(),
                       {}},
        // The error picture is twice a mark's size; it is scaled into the
        // mark's square, so it shows inside the canvas at the top right.
        StatusIconCase{"others_unknown_op",
                       {1, 0,
                        with(with(versioned(3, 0), &Status::other_edit_pending_list, P{3}),
                             &Status::other_edit_op_list, V{"rename"})},
                       FolderIcon::Arc,
                       Canvas().blank().fill(20, 0, 8, 8, blue(k_error)).image(),
                       {"unknown edit op : unknown"}}),
    [](const ::testing::TestParamInfo<StatusIconCase>& param_info) {
        // Each case's name becomes its test name, so names must be unique identifiers.
        return std::string(param_info.param.name);
    });

struct IconTextCase {
    const char* name;
    Row row;
    // The catalogue keys expected, in order; placeholders and files without marks expect none.
    std::vector<std::string_view> keys;
};

class StatusIconText : public ::testing::TestWithParam<IconTextCase> {};

// The words name what the picture draws, from the same decisions.
TEST_P(StatusIconText, NamesWhatThePictureDraws) {
    const auto& c = GetParam();
    std::optional<StatusMarks> marks;
    if (c.row.status) marks.emplace(detail::marks_of(*c.row.status));
    // Builds the parts from the same inputs as the picture test, then maps those parts to keys.
    EXPECT_EQ(status_icon_text_keys(status_icon_parts(c.row.kind, c.row.changed, marks)), c.keys);
}

INSTANTIATE_TEST_SUITE_P(
    StatusIconTexts, StatusIconText,
    ::testing::Values(
        IconTextCase{"folder", {0, 1, versioned(3, 3)}, {"status_icon_folder"}},
        IconTextCase{"placeholder", {2, 0, {}}, {}}, IconTextCase{"file_without_status", {1, 2, {}}, {}},
        IconTextCase{"changed_without_status", {1, 1, {}}, {"status_icon_changed"}},
        IconTextCase{"not_on_server", {1, 1, Status{}}, {"status_icon_changed", "status_icon_not_on_server"}},
        IconTextCase{"not_in_workspace", {1, 0, versioned(3, 0)}, {}},
        IconTextCase{"not_in_workspace_change_unknown", {1, 2, versioned(3, 0)}, {}},
        IconTextCase{"held_copy_change_unknown",
                     {1, 2, held(versioned(3, 3))},
                     {"status_icon_change_unknown", "status_icon_latest"}},
        IconTextCase{"held_copy_unchanged", {1, 0, held(versioned(3, 3))}, {"status_icon_latest"}},
        IconTextCase{"not_on_server_change_unknown", {1, 2, held(Status{})}, {"status_icon_not_on_server"}},
        IconTextCase{"latest", {1, 0, versioned(3, 3)}, {"status_icon_latest"}},
        IconTextCase{"older", {1, 0, versioned(3, 1)}, {"status_icon_older"}},
        IconTextCase{"deleted",
                     {1, 0, with(versioned(3, 2), &Status::last_is_deleted, true)},
                     {"status_icon_deleted", "status_icon_older"}},
        IconTextCase{
            "own_edit_and_lock",
            {1, 1,
             with(with(with(versioned(3, 3), &Status::self_edit_pending, std::int64_t{4}),
                       &Status::self_edit_op, std::string("edit")),
                  &Status::self_lock_pending, std::int64_t{4})},
            {"status_icon_changed", "status_icon_latest", "status_icon_self_edit", "status_icon_self_lock"}},
        IconTextCase{"own_op_without_pending_draws_nothing",
                     {1, 0, with(versioned(3, 3), &Status::self_edit_op, std::string("add"))},
                     {"status_icon_latest"}},
        IconTextCase{"own_unknown_op",
                     {1, 0,
                      with(with(versioned(3, 3), &Status::self_edit_pending, std::int64_t{4}),
                           &Status::self_edit_op, std::string("rename"))},
                     {"status_icon_latest", "status_icon_self_unknown"}},
        IconTextCase{"others_strongest_op_and_lock",
                     {1, 0,
                      with(with(with(versioned(3, 0), &Status::other_edit_pending_list, P{3, 5}),
                                &Status::other_edit_op_list, V{"add", "delete"}),
                           &Status::other_lock_pending, std::int64_t{5})},
                     {"status_icon_other_delete", "status_icon_other_lock"}},
        IconTextCase{"others_unknown_op",
                     {1, 0,
                      with(with(versioned(3, 0), &Status::other_edit_pending_list, P{3}),
                           &Status::other_edit_op_list, V{"rename"})},
                     {"status_icon_other_unknown"}}),
    [](const ::testing::TestParamInfo<IconTextCase>& param_info) {
        // Each case's name becomes its test name.
        return std::string(param_info.param.name);
    });

TEST(StatusIconTexts, EveryKeyIsInTheCatalogue) {
    // A key without a translation would come back as the key itself, so each translation must
    // differ from its key.
    for (const char* key : {"status_icon_folder", "status_icon_changed", "status_icon_change_unknown",
                            "status_icon_not_on_server", "status_icon_deleted", "status_icon_latest",
                            "status_icon_older", "status_icon_self_add", "status_icon_self_edit",
                            "status_icon_self_delete", "status_icon_self_unknown", "status_icon_self_lock",
                            "status_icon_other_add", "status_icon_other_edit", "status_icon_other_delete",
                            "status_icon_other_unknown", "status_icon_other_lock"})
        EXPECT_NE(hvui::i18n::tr(key), key) << key;
}

// A file-tree row as the trees hold it.
struct TreeRow {
    // Unlike Row, these fields have no defaults, so each tree row states all three.
    std::uint8_t kind;
    std::uint8_t changed;
    std::optional<Status> status;
};

TEST(StatusIcons, TreesDrawWithTheBuiltInIcons) {
    const TreeRow folder{0, 0, {}};
    // Folders draw the built-in folder picture, which differs between the archive tree and the
    // workspace tree.
    EXPECT_EQ(make_arc_status_icon(folder), make_row_icon("folder"));
    EXPECT_EQ(make_workspace_status_icon(folder), make_row_icon("local_folder"));

    // A record at version 2 of 2 is up to date, so it is drawn as the blank page with the check
    // mark.
    const TreeRow file{1, 0, versioned(2, 2)};
    auto expected =
        overlay_icon(make_filled_element(28, 16, 0), icon("file_blank"), 1.0, IconPosition::BaseIcon);
    expected = overlay_icon(expected, icon("file_check"), 1.0, IconPosition::StateMark);
    EXPECT_EQ(make_arc_status_icon(file), expected);
    // For a file, both trees give the same picture.
    EXPECT_EQ(make_workspace_status_icon(file), expected);
}

} // namespace
} // namespace hvui::global
