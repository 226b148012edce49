#include "hvui/src/func/explorer.hpp"

#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/path.hpp"

namespace hvui::func {

namespace {

// A folder's path ends with "/"; the bound is about the components.
std::string without_trailing_slash(std::string_view path) {
    std::string text = hvlib::path::normalize_path_text(path);
    while (text.size() > 1 && text.ends_with('/'))
        text.pop_back();
    return text;
}

} // namespace

hvlib::Result<void> open_in_explorer(desktop::Desktop& desktop, std::string_view workspace_root,
                                     std::string_view path) {
    hvlib::proto::WorkspaceItem workspace;
    workspace.root = std::string(workspace_root);
    const std::string checked = without_trailing_slash(path);
    const bool is_root = !checked.empty() && checked == without_trailing_slash(workspace_root);
    auto bounds = hvclib::bounds::WorkspaceBounds::make(workspace);
    if (!bounds) return std::unexpected(bounds.error());
    if (!is_root && !bounds->contains(checked)) return hvlib::fail(hvclib::bounds::outside_text(path));
    desktop.show_in_file_manager(path);
    return {};
}

} // namespace hvui::func
