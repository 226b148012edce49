#pragma once

#include "hvui/src/global/pixbuf_element.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The 28x16 icon of a file-tree row: a base file picture, a state mark (up
// to date or behind), the user's own edit and lock marks on the left and
// other users' on the right.
namespace hvui::global {

// The fields of a file's status record that choose its icon; a view over
// the record, valid while the record lives.
struct StatusMarks {
    const std::optional<std::int64_t>& version_count;
    const std::optional<std::int64_t>& version;
    const std::optional<bool>& last_is_deleted;
    const std::optional<std::int64_t>& self_edit_pending;
    const std::optional<std::string>& self_edit_op;
    const std::optional<std::int64_t>& self_lock_pending;
    const std::optional<std::vector<std::int64_t>>& other_edit_pending_list;
    const std::optional<std::vector<std::string>>& other_edit_op_list;
    const std::optional<std::int64_t>& other_lock_pending;
    // The server's record says the workspace holds a copy (its time and size).
    bool workspace_copy = false;
};

enum class RowKind : std::uint8_t { Folder = 0, File = 1, Placeholder = 2 };
enum class FolderIcon { Arc, Workspace };

// Gives the table's image for a name; the program passes the icon table,
// tests pass small synthetic marks.
using IconSource = std::function<const PixbufElement&(std::string_view name)>;

// What a row's icon shows, decided once for its picture and for the words
// that describe it to assistive technology.
struct StatusIconParts {
    enum class Base { None, Blank, Deleted, Unversioned };
    enum class State { None, Latest, Older };
    bool folder = false;
    bool changed = false;
    // The workspace holds a copy of a file on the server, but whether it
    // changed could not be told (the copy is gone or cannot be read).
    bool change_unknown = false;
    Base base = Base::None;
    State state = State::None;
    std::optional<std::string> self_op; // as the record names it; an unknown one draws "error"
    bool self_lock = false;
    std::optional<std::string> other_op; // the strongest of other users' ops; "" when none is known
    bool other_lock = false;
    friend bool operator==(const StatusIconParts&, const StatusIconParts&) = default;
};

// kind: 0 folder, 1 file, 2 placeholder; changed: 0 no, 1 yes, 2 unknown.
[[nodiscard]] StatusIconParts status_icon_parts(std::uint8_t kind, std::uint8_t changed,
                                                const std::optional<StatusMarks>& status);

[[nodiscard]] PixbufElement compose_status_icon(std::uint8_t kind, std::uint8_t changed,
                                                const std::optional<StatusMarks>& status, FolderIcon folder,
                                                const IconSource& icons);

// The catalogue keys of what the icon shows, in drawing order: a folder, a
// local change, the server's state of the file, then the own and other users'
// edit and lock marks. None for a row that shows nothing.
[[nodiscard]] std::vector<std::string_view> status_icon_text_keys(const StatusIconParts& parts);

namespace detail {

template <class Status> StatusMarks marks_of(const Status& s) {
    return StatusMarks{s.version_count,
                       s.version,
                       s.last_is_deleted,
                       s.self_edit_pending,
                       s.self_edit_op,
                       s.self_lock_pending,
                       s.other_edit_pending_list,
                       s.other_edit_op_list,
                       s.other_lock_pending,
                       s.mod_time.has_value() && s.size && s.size->has_value()};
}

[[nodiscard]] const PixbufElement& table_icon(std::string_view name);

template <class TreeItem> std::optional<StatusMarks> item_marks(const TreeItem& item) {
    std::optional<StatusMarks> marks;
    if (item.status) marks.emplace(marks_of(*item.status));
    return marks;
}

template <class TreeItem> PixbufElement status_icon(const TreeItem& item, FolderIcon folder) {
    return compose_status_icon(static_cast<std::uint8_t>(item.kind), static_cast<std::uint8_t>(item.changed),
                               item_marks(item), folder, &table_icon);
}

} // namespace detail

// The icon of a row of the server (arc) tree and of the workspace tree; they
// differ in the folder picture only. TreeItem: a file-tree row with `kind`,
// `changed` and an optional `status` record.
template <class TreeItem> [[nodiscard]] PixbufElement make_arc_status_icon(const TreeItem& item) {
    return detail::status_icon(item, FolderIcon::Arc);
}

template <class TreeItem> [[nodiscard]] PixbufElement make_workspace_status_icon(const TreeItem& item) {
    return detail::status_icon(item, FolderIcon::Workspace);
}

// What the icon of a row of either tree shows, as catalogue keys.
template <class TreeItem>
[[nodiscard]] std::vector<std::string_view> status_icon_text_keys_of(const TreeItem& item) {
    return status_icon_text_keys(status_icon_parts(static_cast<std::uint8_t>(item.kind),
                                                   static_cast<std::uint8_t>(item.changed),
                                                   detail::item_marks(item)));
}

} // namespace hvui::global
