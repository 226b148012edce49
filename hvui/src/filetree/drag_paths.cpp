/*
 * Encodes dragged paths as Base64 entries of a URI list. On drop, it keeps only the entries that
 * decode to valid UTF-8 and name either a server path or a path below the workspace root, in the
 * order given.
 */
#include "hvui/src/filetree/drag_paths.hpp"

#include "hvlib/src/base64.hpp"
#include "hvlib/src/utf8.hpp"
#include "hvui/src/filetree/tree_paths.hpp"

namespace hvui::ui::treeview {

std::vector<std::string> encode_drag_paths(std::span<const std::string> paths) {
    std::vector<std::string> uris;
    uris.reserve(paths.size());
    for (const auto& path : paths)
        uris.push_back(hvlib::base64::encode(path));
    return uris;
}

std::vector<std::string> decode_drag_paths(std::span<const std::string> uris,
                                           std::string_view workspace_root) {
    std::vector<std::string> paths;
    for (const auto& uri : uris) {
        auto bytes = hvlib::base64::decode(uri);
        if (!bytes || hvlib::utf8::first_fault(*bytes)) continue;
        std::string path(bytes->begin(), bytes->end());
        // A server path needs at least one character after "//", so a bare "//" fails this test;
        // every other path must lie below the workspace root.
        if ((path.size() > 2 && path.starts_with("//")) || is_below_root(workspace_root, path))
            paths.push_back(std::move(path));
    }
    return paths;
}

} // namespace hvui::ui::treeview
