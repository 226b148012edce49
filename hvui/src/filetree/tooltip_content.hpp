#pragma once

#include "hvui/src/filetree/tree_item.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What a row's tooltip shows: the item's picture and name, its server and
// local paths, then one line per pending edit or lock of the file, the user's
// own first, then other users' (at most five, then "...").
namespace hvui::ui::treeview {

struct Tint {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Tint&, const Tint&) = default;
};

inline constexpr Tint k_file_picture_tint{230, 230, 230};
inline constexpr Tint k_own_mark_tint{230, 10, 10};
inline constexpr Tint k_other_mark_tint{150, 150, 255};
inline constexpr std::size_t k_other_edits_shown = 5;

struct TooltipPicture {
    std::string icon; // a name of the icon table
    std::optional<Tint> tint;
    friend bool operator==(const TooltipPicture&, const TooltipPicture&) = default;
};

// One grid row: column 0 a picture, a label or nothing; column 1 a label.
struct TooltipRow {
    std::optional<TooltipPicture> picture;
    std::optional<std::string> label;
    std::string text;
    friend bool operator==(const TooltipRow&, const TooltipRow&) = default;
};

// The rows of a file or folder with a status record; none for anything else
// (a placeholder, a row without status). "Path" is the server path, "Client"
// the local path, whichever way the tree keys its records. Faults of the
// record are logged under the tree's target and leave their line out.
[[nodiscard]] std::vector<TooltipRow> tooltip_rows(TreeKind kind, const TreeItem& item);

// Replaces every "%{name}" of the template in one pass: a value that itself
// holds "%{...}" is never replaced again. Unknown placeholders stay.
[[nodiscard]] std::string
fill_placeholders_once(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values);

} // namespace hvui::ui::treeview
