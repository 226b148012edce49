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

std::string_view self_op_mark(const std::string& op) {
    if (op == "add") return "file_add_mark";
    if (op == "edit") return "file_edit_mark";
    if (op == "delete") return "file_delete_mark";
    hvlib::log::trace(k_target, "unknown edit op : " + op);
    return "error";
}

// Of other users' ops the strongest wins: delete, then edit, then add.
std::string_view other_ops_mark(const std::vector<std::string>& ops) {
    auto holds = [&ops](std::string_view op) { return std::ranges::find(ops, op) != ops.end(); };
    if (holds("delete")) return "file_delete_mark";
    if (holds("edit")) return "file_edit_mark";
    if (holds("add")) return "file_add_mark";
    hvlib::log::trace(k_target, "unknown edit op : unknown");
    return "error";
}

} // namespace

namespace detail {

const PixbufElement& table_icon(std::string_view name) {
    return icon(name);
}

} // namespace detail

PixbufElement compose_status_icon(std::uint8_t kind, std::uint8_t changed,
                                  const std::optional<StatusMarks>& status, FolderIcon folder,
                                  const IconSource& icons) {
    if (kind == static_cast<std::uint8_t>(RowKind::Folder)) {
        return centre_on_row_canvas(icons(folder == FolderIcon::Arc ? "folder" : "local_folder"));
    }
    auto canvas = make_filled_element(k_row_icon_width, k_row_icon_height, 0);
    auto put = [&canvas](const PixbufElement& mark, IconPosition position) {
        canvas = overlay_element(canvas, mark, 1.0, position);
    };

    // A mark of another size (the "error" picture of an unknown op) is scaled
    // into the marks' square, so it is drawn inside the canvas like the others.
    const PixbufElement& slot = icons("file_lock_mark");
    auto put_mark = [&canvas, &slot](const PixbufElement& mark, IconPosition position) {
        if (mark.width <= 0 || mark.height <= 0) return;
        const double scale = std::min(static_cast<double>(slot.width) / mark.width,
                                      static_cast<double>(slot.height) / mark.height);
        canvas = composite_element(canvas, mark, icon_placement(position, slot.width, slot.height), scale);
    };

    if (changed == 1) put(icons("file_changed"), IconPosition::BaseIcon);
    if (!status) return canvas;
    const StatusMarks& s = *status;

    if (!s.version_count) {
        // Not on the server: everything drawn so far turns grey.
        put(icons("file_blank"), IconPosition::BaseIcon);
        canvas = tint_element(canvas, k_unversioned_colour);
    } else {
        const bool deleted = s.last_is_deleted.value_or(false);
        put(icons(deleted ? "file_in_deleted_status" : "file_blank"), IconPosition::BaseIcon);
        if (s.version) {
            if (*s.version == *s.version_count) {
                put(icons("file_check"), IconPosition::StateMark);
            } else if (*s.version > 0) {
                put(icons("file_warn"), IconPosition::StateMark);
            }
        }
    }
    if (s.self_edit_pending && s.self_edit_op) {
        put_mark(tint_element(icons(self_op_mark(*s.self_edit_op)), k_self_colour), IconPosition::TopLeft);
    }
    if (s.self_lock_pending) put_mark(icons("file_lock_mark"), IconPosition::BottomLeft);
    if (s.other_edit_pending_list && !s.other_edit_pending_list->empty() && s.other_edit_op_list) {
        put_mark(tint_element(icons(other_ops_mark(*s.other_edit_op_list)), k_other_colour),
                 IconPosition::TopRight);
    }
    if (s.other_lock_pending)
        put_mark(tint_element(icons("file_lock_mark"), k_other_colour), IconPosition::BottomRight);
    return canvas;
}

} // namespace hvui::global
