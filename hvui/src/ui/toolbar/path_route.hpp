#pragma once

#include <string_view>

namespace hvui::ui::toolbar {

// Which file tree a path typed into the path entry is shown in.
enum class PathTree { Arc, Workspace };

// Server (arc) paths begin with "//"; everything else, including "/" alone, a
// local path with a drive letter, an empty text or a text with leading blanks,
// is a workspace path. The text is taken as typed, not trimmed.
[[nodiscard]] constexpr PathTree route_path(std::string_view text) {
    return text.starts_with("//") ? PathTree::Arc : PathTree::Workspace;
}

} // namespace hvui::ui::toolbar
