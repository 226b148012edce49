#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"
#include "hvui/src/desktop.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace hvui::func {

// Shows a local path of the workspace selected in the file manager, through
// the desktop's launcher (which falls back to opening the parent folder). The
// path travels as one argument, unchanged, and the file itself is never
// opened. A path outside the workspace root (or with "." or ".." components)
// is refused with "<path> -- outside workspace" and nothing is started.
[[nodiscard]] hvlib::Result<void> open_in_explorer(desktop::Desktop& desktop, std::string_view workspace_root,
                                                   std::string_view path);

// Where a path the server names is on this machine, for showing it (in the
// file manager, in the workspace tree): the place the workspace's mapping
// gives it, used only when the workspace bounds allow it there, so a name the
// local path rules would read as another one is never shown as that other
// one. A folder's path ends with "/" and so does its place; a folder that the
// mapping puts at the workspace root has the root as its place.
//
// With `claimed`, the local path the server sent beside a file's arc path:
// used only when it is exactly where the mapping puts the file.
//
// Nothing when the mapping excludes the path or no rule covers it and nothing
// was claimed. Refused with "<path> -- invalid file name" or "<path> --
// outside workspace" when the place may not be used.
[[nodiscard]] hvlib::Result<std::optional<std::string>>
local_place(const hvlib::proto::WorkspaceItem& workspace, std::string_view arc_path,
            std::optional<std::string_view> claimed = std::nullopt);

} // namespace hvui::func
