#pragma once

#include "hvlib/src/error.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Path texts of the two trees: how a path names a row (the names to walk down
// from the top level), how a row's names give its path back, the FileSpec
// suffix a path may carry, and which folders to open to show a path.
//
// Arc paths begin with "//". Workspace paths lie below the workspace root,
// compared by whole components: "/ws/a" is below "/ws" and "/ws/", never
// below "/w". A trailing "/" marks a folder.
namespace hvui::ui::treeview {

// A sync path split from its version suffix: "a/b.txt#12", "a/b.txt@3".
struct FileSpec {
    std::string path;
    std::optional<char> method; // '#' or '@'
    std::optional<std::int64_t> version;

    friend bool operator==(const FileSpec&, const FileSpec&) = default;
};

// Normalises the text (trimmed, "\" made "/") and splits off a trailing "#"
// or "@" followed by decimal digits that fit a signed 64-bit integer; any
// other text is the whole path without a version.
[[nodiscard]] FileSpec split_file_spec(std::string_view text);

// The names to walk down from the top level to a row, and whether the last
// one names a folder (the path ended with "/"). No names: the top level,
// a folder.
struct RowSteps {
    std::vector<std::string> names;
    bool folder = false;

    friend bool operator==(const RowSteps&, const RowSteps&) = default;
};

// Arc tree: "//a/b/" gives a, b (folder). Fails with `Unknown path "<text>"`
// unless the text begins with "//".
[[nodiscard]] hvlib::Result<RowSteps> arc_row_steps(std::string_view path);

// Workspace tree: the normalised path with the root taken off once. Fails with
// `"<path>" doesn't not in workspace root` when the path is not the root or
// below it.
[[nodiscard]] hvlib::Result<RowSteps> workspace_row_steps(std::string_view root, std::string_view path);

// The path of a row from its names, top level first: "//a/b" for the arc
// tree, the root and the names for the workspace tree; a folder's path ends
// with "/". No names: "//", or the root.
[[nodiscard]] std::string arc_row_path(std::span<const std::string> names, bool folder);
[[nodiscard]] std::string workspace_row_path(std::string_view root, std::span<const std::string> names,
                                             bool folder);

// True when `path` lies strictly below `root` (whole components).
[[nodiscard]] bool is_below_root(std::string_view root, std::string_view path);

// What showing a path opens, outermost first, ending with the path itself
// (its version suffix dropped). Arc: "//a/b.txt#3" gives //a/, //a/b.txt.
// Workspace: only the entries strictly below the root; none when the path is
// the root or outside it.
[[nodiscard]] std::vector<std::string> arc_reveal_list(std::string_view text);
[[nodiscard]] std::vector<std::string> workspace_reveal_list(std::string_view root, std::string_view text);

// The folders a request lists, each ending with "/": a folder text without
// one gets it. Empty texts are dropped.
[[nodiscard]] std::string as_folder_text(std::string_view text);

} // namespace hvui::ui::treeview
