/*
 * Decides and draws the status icon of a file-tree row. status_icon_parts reduces a row's kind,
 * change flag and status record to a StatusIconParts value. compose_status_icon draws that value
 * onto a transparent 28x16 canvas from images given by an IconSource, and status_icon_text_keys
 * turns the same value into catalogue keys, so picture and words come from one decision. Drawing
 * order matters: the change picture first, then the base file picture over it, the state mark, and
 * last the four corner marks, each blending over what is already drawn.
 */
#include "hvui/src/global/status_icon.hpp"

#include "hvlib/src/log.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/global/icon_table.hpp"

#include <algorithm>

namespace hvui::global {

namespace {

constexpr std::string_view k_target = "hvui::global";
constexpr Rgb k_self_colour{230, 10, 10};
constexpr Rgb k_other_colour{10, 10, 230};
constexpr Rgb k_unversioned_colour{145, 145, 145};
// How much of the changed picture shows for a change that could not be told.
constexpr unsigned k_unknown_change_opacity = 96; // of 255

// The image with every pixel's alpha scaled by opacity / 255.
PixbufElement faded(const PixbufElement& image, unsigned opacity) {
    // Integer scaling truncates: alpha 200 at opacity 96 gives 200 * 96 / 255 = 75.
    PixbufElement out = image;
    for (std::int32_t y = 0; y < out.height; ++y)
        for (std::int32_t x = 0; x < out.width; ++x) {
            auto& alpha = out.pixels[static_cast<std::size_t>(y * out.rowstride + x * 4 + 3)];
            alpha = static_cast<std::uint8_t>(alpha * opacity / 255);
        }
    return out;
}

// Any op other than add, edit or delete, the empty one included, maps to the error picture.
std::string_view op_mark(const std::string& op) {
    if (op == "add") return "file_add_mark";
    if (op == "edit") return "file_edit_mark";
    if (op == "delete") return "file_delete_mark";
    return "error";
}

std::string_view self_op_mark(const std::string& op) {
    const auto mark = op_mark(op);
    // An unknown own op is traced together with its text before it draws as error.
    if (mark == "error") hvlib::log::trace(k_target, "unknown edit op : " + op);
    return mark;
}

// Of other users' ops the strongest wins: delete, then edit, then add.
std::string strongest_op(const std::vector<std::string>& ops) {
    // The priority is fixed, not the list's order: {"add", "delete"} gives "delete". A list with
    // no known op gives the empty string.
    for (const char* op : {"delete", "edit", "add"})
        if (std::ranges::find(ops, op) != ops.end()) return op;
    return "";
}

std::string_view other_op_mark(const std::string& op) {
    // The empty string from strongest_op means other users' ops held no known one.
    if (op.empty()) {
        hvlib::log::trace(k_target, "unknown edit op : unknown");
        return "error";
    }
    return op_mark(op);
}

} // namespace

namespace detail {

const PixbufElement& table_icon(std::string_view name) {
    return icon(name);
}

} // namespace detail

// A folder sets only the folder flag, and its status record is ignored.
StatusIconParts status_icon_parts(std::uint8_t kind, std::uint8_t changed,
                                  const std::optional<StatusMarks>& status) {
    StatusIconParts parts;
    if (kind == static_cast<std::uint8_t>(RowKind::Folder)) {
        parts.folder = true;
        return parts;
    }
    // With no status record only the changed flag is set, so base stays None and compose draws
    // only the change picture.
    parts.changed = changed == 1;
    if (!status) return parts;
    const StatusMarks& s = *status;
    // An unknown change shows only when the server has a version count and the workspace holds a
    // copy; otherwise changed 2 draws nothing extra.
    parts.change_unknown = changed == 2 && s.version_count && s.workspace_copy;
    // Only an absent version count means unversioned; a count of 0 still takes the versioned
    // branch. Example: count 5 with version 5 gives Latest, version 3 gives Older, and an absent
    // version or version 0 gives no state mark.
    if (!s.version_count) {
        parts.base = StatusIconParts::Base::Unversioned;
    } else {
        parts.base =
            s.last_is_deleted.value_or(false) ? StatusIconParts::Base::Deleted : StatusIconParts::Base::Blank;
        if (s.version && *s.version == *s.version_count)
            parts.state = StatusIconParts::State::Latest;
        else if (s.version && *s.version > 0)
            parts.state = StatusIconParts::State::Older;
    }
    // An own op counts only when its pending field is present; each lock counts whenever its field
    // is present, whatever its value.
    if (s.self_edit_pending && s.self_edit_op) parts.self_op = *s.self_edit_op;
    parts.self_lock = s.self_lock_pending.has_value();
    // Other users' op needs a non-empty pending list and an op list; when that list holds only
    // unknown ops, other_op is the empty string.
    if (s.other_edit_pending_list && !s.other_edit_pending_list->empty() && s.other_edit_op_list)
        parts.other_op = strongest_op(*s.other_edit_op_list);
    parts.other_lock = s.other_lock_pending.has_value();
    return parts;
}

PixbufElement compose_status_icon(std::uint8_t kind, std::uint8_t changed,
                                  const std::optional<StatusMarks>& status, FolderIcon folder,
                                  const IconSource& icons) {
    const StatusIconParts parts = status_icon_parts(kind, changed, status);
    if (parts.folder)
        return centre_on_row_canvas(icons(folder == FolderIcon::Arc ? "folder" : "local_folder"));
    auto canvas = make_filled_element(k_row_icon_width, k_row_icon_height, 0);
    auto put = [&canvas](const PixbufElement& mark, IconPosition position) {
        canvas = overlay_element(canvas, mark, 1.0, position);
    };

    // A mark of another size (the "error" picture of an unknown op) is scaled
    // into the marks' square, so it is drawn inside the canvas like the others.
    const PixbufElement& slot = icons("file_lock_mark");
    auto put_mark = [&canvas, &slot](const PixbufElement& mark, IconPosition position) {
        // A mark with no size would divide by zero in the scale, so it is skipped.
        if (mark.width <= 0 || mark.height <= 0) return;
        const double scale = std::min(static_cast<double>(slot.width) / mark.width,
                                      static_cast<double>(slot.height) / mark.height);
        canvas = composite_element(canvas, mark, icon_placement(position, slot.width, slot.height), scale);
    };

    if (parts.changed) put(icons("file_changed"), IconPosition::BaseIcon);
    // Unknown: the changed picture faded, so it reads as "maybe" and never as unchanged.
    if (parts.change_unknown)
        put(faded(icons("file_changed"), k_unknown_change_opacity), IconPosition::BaseIcon);
    switch (parts.base) {
    case StatusIconParts::Base::None:
        // Reached only without a status record; the canvas keeps just the change picture, if any.
        return canvas;
    case StatusIconParts::Base::Unversioned:
        // Not on the server: everything drawn so far turns grey.
        put(icons("file_blank"), IconPosition::BaseIcon);
        // Marks drawn after this point keep their own colours.
        canvas = tint_element(canvas, k_unversioned_colour);
        break;
    case StatusIconParts::Base::Blank:
    case StatusIconParts::Base::Deleted:
        put(icons(parts.base == StatusIconParts::Base::Deleted ? "file_in_deleted_status" : "file_blank"),
            IconPosition::BaseIcon);
        break;
    }
    if (parts.state == StatusIconParts::State::Latest) put(icons("file_check"), IconPosition::StateMark);
    if (parts.state == StatusIconParts::State::Older) put(icons("file_warn"), IconPosition::StateMark);
    if (parts.self_op)
        put_mark(tint_element(icons(self_op_mark(*parts.self_op)), k_self_colour), IconPosition::TopLeft);
    if (parts.self_lock) put_mark(icons("file_lock_mark"), IconPosition::BottomLeft);
    if (parts.other_op)
        put_mark(tint_element(icons(other_op_mark(*parts.other_op)), k_other_colour), IconPosition::TopRight);
    if (parts.other_lock)
        put_mark(tint_element(icons("file_lock_mark"), k_other_colour), IconPosition::BottomRight);
    return canvas;
}

std::vector<std::string_view> status_icon_text_keys(const StatusIconParts& parts) {
    // The keys follow the same checks as the drawing, so a row that draws nothing gives an empty
    // list.
    if (parts.folder) return {"status_icon_folder"};
    std::vector<std::string_view> keys;
    if (parts.changed) keys.push_back("status_icon_changed");
    if (parts.change_unknown) keys.push_back("status_icon_change_unknown");
    if (parts.base == StatusIconParts::Base::Unversioned) keys.push_back("status_icon_not_on_server");
    if (parts.base == StatusIconParts::Base::Deleted) keys.push_back("status_icon_deleted");
    if (parts.state == StatusIconParts::State::Latest) keys.push_back("status_icon_latest");
    if (parts.state == StatusIconParts::State::Older) keys.push_back("status_icon_older");
    // Unknown ops get their own keys, where the picture shows the error mark.
    auto op_key = [](const std::string& op, bool self) -> std::string_view {
        if (op == "add") return self ? "status_icon_self_add" : "status_icon_other_add";
        if (op == "edit") return self ? "status_icon_self_edit" : "status_icon_other_edit";
        if (op == "delete") return self ? "status_icon_self_delete" : "status_icon_other_delete";
        return self ? "status_icon_self_unknown" : "status_icon_other_unknown";
    };
    if (parts.self_op) keys.push_back(op_key(*parts.self_op, true));
    if (parts.self_lock) keys.push_back("status_icon_self_lock");
    if (parts.other_op) keys.push_back(op_key(*parts.other_op, false));
    if (parts.other_lock) keys.push_back("status_icon_other_lock");
    return keys;
}

} // namespace hvui::global
