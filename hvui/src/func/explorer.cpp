#include "hvui/src/func/explorer.hpp"

#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/path.hpp"

namespace hvui::func {

namespace {

using hvclib::bounds::Reach;
using hvclib::bounds::WorkspaceBounds;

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
    auto bounds = WorkspaceBounds::make(workspace);
    if (!bounds) return std::unexpected(bounds.error());
    if (!is_root && !bounds->contains(checked)) return hvlib::fail(hvclib::bounds::outside_text(path));
    desktop.show_in_file_manager(path);
    return {};
}

hvlib::Result<std::optional<std::string>> local_place(const hvlib::proto::WorkspaceItem& workspace,
                                                      std::string_view arc_path,
                                                      std::optional<std::string_view> claimed) {
    auto bounds = WorkspaceBounds::make(workspace);
    if (!bounds) return std::unexpected(bounds.error());
    // The file manager opens the folder that holds the path: that folder must
    // lie inside.
    if (claimed) {
        auto local = bounds->check_claimed(arc_path, *claimed, Reach::Name);
        if (!local) return std::unexpected(local.error());
        return std::move(*local);
    }
    auto placement = bounds->place(arc_path, Reach::Name);
    using Outcome = WorkspaceBounds::Outcome;
    switch (placement.outcome) {
    case Outcome::Inside:
        return std::move(placement.local_path);
    case Outcome::Excluded:
    case Outcome::NotMapped:
        return std::nullopt;
    case Outcome::Outside:
        // A folder's place ends with "/", which the bounds read as an empty
        // last component: the folder itself must lie inside, or be the root.
        if (arc_path.ends_with('/') && bounds->folder_reachable(placement.local_path, Reach::Name))
            return std::move(placement.local_path);
        break;
    case Outcome::InvalidName:
        break;
    }
    return hvlib::fail(hvclib::bounds::unusable_text(arc_path, placement));
}

} // namespace hvui::func
