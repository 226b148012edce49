#pragma once

#include "hvlib/src/error.hpp"
#include "hvui/src/desktop.hpp"

#include <string_view>

namespace hvui::func {

// Shows a local path of the workspace selected in the file manager, through
// the desktop's launcher (which falls back to opening the parent folder). The
// path travels as one argument, unchanged, and the file itself is never
// opened. A path outside the workspace root (or with "." or ".." components)
// is refused with "<path> -- outside workspace" and nothing is started.
[[nodiscard]] hvlib::Result<void> open_in_explorer(desktop::Desktop& desktop, std::string_view workspace_root,
                                                   std::string_view path);

} // namespace hvui::func
