#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The form in which the trees' drags carry paths: one URI-list entry per
// selected row, the path's bytes in standard Base64 with "=" padding. Views
// that take such a drop decode it here, which keeps only what a drag of this
// program could have carried.
namespace hvui::ui::treeview {

[[nodiscard]] std::vector<std::string> encode_drag_paths(std::span<const std::string> paths);

// The paths of a dropped URI list: entries that are Base64 of valid UTF-8 and
// name a server path ("//...") or a path below the workspace root; every
// other entry, as another application may drop, is left out.
[[nodiscard]] std::vector<std::string> decode_drag_paths(std::span<const std::string> uris,
                                                         std::string_view workspace_root);

} // namespace hvui::ui::treeview
