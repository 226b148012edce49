/*
 * Builds the TreeItem values of both trees and reads them back. A file takes its name from the
 * text after the last "/" of its record's arc_file, and its Changed state from the record's
 * file-state number. A folder gets a fresh status record for its path, with client_file set from
 * the mapping's answer. identity, contains_item and revision_text read finished items for matching
 * and display.
 */
#include "hvui/src/filetree/tree_item.hpp"

#include "hvlib/src/path.hpp"

namespace hvui::ui::treeview {

namespace {

using hvlib::db::workspace::MappedPath;

// The part after the last "/" (the whole text without one).
std::string after_last_slash(std::string_view path) {
    // For "a/b/c.txt" this gives "c.txt", but for "a/b/" it gives "", so folder names go through
    // last_component instead.
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The last non-empty "/"-component, none when every component is empty.
std::optional<std::string> last_component(std::string_view path) {
    // Trailing slashes are stripped first: "//a/b/" gives "b", while "//" or "" give none.
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    if (path.empty()) return std::nullopt;
    return after_last_slash(path);
}

// Only the two known states map to No and Yes; any other number becomes Unknown.
Changed changed_from(std::uint8_t state) {
    switch (state) {
    case hvlib::proto::file_unchanged:
        return Changed::No;
    case hvlib::proto::file_changed:
        return Changed::Yes;
    default:
        return Changed::Unknown;
    }
}

TreeItem file_item(StatusItem status, Changed changed) {
    std::string name = after_last_slash(status.arc_file);
    return TreeItem{std::move(name), TreeItemKind::File, changed, std::move(status)};
}

TreeItem folder_item(std::string_view path, std::optional<std::string> name, const MappedPath& other) {
    StatusItem status = hvlib::proto::new_status_item(path);
    // client_file is optional twice over: absent for NotMapped, present but holding no text for
    // Excluded, and holding the mapped path for Mapped.
    switch (other.kind()) {
    case MappedPath::Kind::Mapped:
        status.client_file.emplace(other.text());
        break;
    case MappedPath::Kind::Excluded:
        status.client_file.emplace(std::nullopt);
        break;
    case MappedPath::Kind::NotMapped:
        status.client_file.reset();
        break;
    }
    return TreeItem{std::move(name), TreeItemKind::Folder, Changed::Unknown, std::move(status)};
}

} // namespace

const std::string* identity(const TreeItem& item) {
    return item.status ? &item.status->arc_file : nullptr;
}

bool contains_item(std::span<const TreeItem> items, const TreeItem& item) {
    for (const auto& each : items)
        if (each == item) return true;
    return false;
}

std::optional<std::string> revision_text(const TreeItem& item) {
    // Version 3 of a count of 7 gives "3|7"; a count of 7 without a version gives "0|7".
    if (!item.status || !item.status->version_count) return std::nullopt;
    return std::to_string(item.status->version.value_or(0)) + "|" +
           std::to_string(*item.status->version_count);
}

TreeItem placeholder_item(std::string name) {
    return TreeItem{std::move(name), TreeItemKind::Placeholder, Changed::Unknown, std::nullopt};
}

TreeItemKind kind_from_number(unsigned number) {
    if (number == 0) return TreeItemKind::Folder;
    if (number == 1) return TreeItemKind::File;
    return TreeItemKind::Placeholder;
}

namespace arc {

TreeItem item_from_status(const StatusItem& status) {
    return file_item(status, changed_from(hvlib::proto::client_file_state(status)));
}

TreeItem item_from_local_status(StatusItem status) {
    // The state is read into a local first because the record is moved in the call below; reading
    // it among that call's arguments would depend on evaluation order.
    const Changed changed = changed_from(hvlib::proto::arc_file_state(status));
    return file_item(std::move(status), changed);
}

TreeItem item_from_arc_path(std::string_view path, std::span<const MappingEntry> mapping) {
    return folder_item(path, last_component(path), hvlib::db::workspace::map_arc_to_local(path, mapping));
}

TreeItem item_from_local_path(std::string_view path, std::span<const MappingEntry> mapping) {
    // The name comes from the normalised text, so backslashes and surrounding blanks stay out of
    // it, while the mapping gets the path as given.
    return folder_item(path, last_component(hvlib::path::normalize_path_text(path)),
                       hvlib::db::workspace::map_local_to_arc(path, mapping));
}

} // namespace arc

} // namespace hvui::ui::treeview
