/*
 * Converts between path texts and the names a row is reached by. The step functions strip the
 * tree's prefix ("//" or the workspace root) and hand the rest to steps_of. The path functions
 * rebuild the text with joined, so a folder's trailing "/" survives the round trip.
 * split_file_spec cuts off a version suffix before the reveal lists ask for ancestor folders.
 */
#include "hvui/src/filetree/tree_paths.hpp"

#include "hvlib/src/path.hpp"

#include <charconv>

namespace hvui::ui::treeview {

namespace {

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Examples: "a/b/" gives a, b as a folder; "a/b" gives a, b as a file; "" and "/" give the top
// level. Empty components are kept as empty names, so "a//b" gives a, "", b.
RowSteps steps_of(std::string_view rest) {
    RowSteps steps;
    steps.folder = true; // the top level is a folder
    if (rest.empty()) return steps;
    steps.folder = rest.back() == '/';
    if (steps.folder) rest.remove_suffix(1);
    if (rest.empty() && steps.folder) return steps;
    std::size_t start = 0;
    while (true) {
        const auto slash = rest.find('/', start);
        steps.names.emplace_back(rest.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return steps;
}

// The part of `path` after `root`, without its leading separator; none when
// `path` is neither the root nor below it.
std::optional<std::string_view> below_root(std::string_view root, std::string_view path) {
    // With root "/ws": "/ws" gives "", "/ws/" gives "/", "/ws/a" gives "a", and "/wsx" gives none.
    // A root that ends with "/" returns the rest directly.
    if (root.empty() || !path.starts_with(root)) return std::nullopt;
    std::string_view rest = path.substr(root.size());
    if (root.back() == '/') return rest;
    if (rest.empty() || rest == "/") return rest;
    if (rest.front() != '/') return std::nullopt;
    return rest.substr(1);
}

std::string joined(std::string path, std::span<const std::string> names, bool folder) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A "/" goes between names, and before the first one unless the path is empty or already
        // ends with "/": "/ws" with a, b as a folder gives "/ws/a/b/". With no names the path
        // comes back unchanged, even for a folder.
        if (i > 0 || (!path.empty() && path.back() != '/')) path += '/';
        path += names[i];
    }
    if (folder && !names.empty()) path += '/';
    return path;
}

} // namespace

FileSpec split_file_spec(std::string_view text) {
    std::string normal = hvlib::path::normalize_path_text(text);
    std::size_t digits = normal.size();
    while (digits > 0 && is_ascii_digit(normal[digits - 1]))
        --digits;
    // A non-ASCII numeral before the ASCII digits is not '#' or '@' either, so
    // such a text keeps its whole path as the rule wants.
    if (digits == 0 || digits == normal.size()) return FileSpec{std::move(normal), {}, {}};
    // For "a/b.txt#12" the digits begin at "1", the sign is "#", the version is 12 and the path is
    // "a/b.txt". "b12" keeps its whole text because "b" is no sign.
    const char sign = normal[digits - 1];
    if (sign != '#' && sign != '@') return FileSpec{std::move(normal), {}, {}};
    std::int64_t version = 0;
    const char* first = normal.data() + digits;
    const char* last = normal.data() + normal.size();
    const auto [end, error] = std::from_chars(first, last, version);
    // The text holds only digits here, so only a number too large for a signed 64-bit integer
    // fails, and it leaves the text whole.
    if (error != std::errc() || end != last) return FileSpec{std::move(normal), {}, {}};
    normal.resize(digits - 1);
    return FileSpec{std::move(normal), sign, version};
}

hvlib::Result<RowSteps> arc_row_steps(std::string_view path) {
    if (path.size() < 2 || !path.starts_with("//"))
        return hvlib::fail("Unknown path \"" + std::string(path) + "\"");
    return steps_of(path.substr(2));
}

hvlib::Result<RowSteps> workspace_row_steps(std::string_view root, std::string_view path) {
    const std::string normal = hvlib::path::normalize_path_text(path);
    const auto rest = below_root(root, normal);
    if (!rest) return hvlib::fail("\"" + normal + "\" doesn't not in workspace root");
    return steps_of(*rest);
}

std::string arc_row_path(std::span<const std::string> names, bool folder) {
    return joined("//", names, folder);
}

std::string workspace_row_path(std::string_view root, std::span<const std::string> names, bool folder) {
    return joined(std::string(root), names, folder);
}

bool is_below_root(std::string_view root, std::string_view path) {
    const auto rest = below_root(root, path);
    // The root itself, with or without its trailing "/", does not count as below it.
    return rest && !rest->empty() && *rest != "/";
}

std::vector<std::string> arc_reveal_list(std::string_view text) {
    return hvlib::path::arc_ancestor_dirs(split_file_spec(text).path);
}

std::vector<std::string> workspace_reveal_list(std::string_view root, std::string_view text) {
    std::vector<std::string> kept;
    for (auto& entry : hvlib::path::ancestor_dirs(split_file_spec(text).path))
        if (is_below_root(root, entry)) kept.push_back(std::move(entry));
    return kept;
}

std::string as_folder_text(std::string_view text) {
    std::string folder(text);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

} // namespace hvui::ui::treeview
