#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/platform/unique_fd.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Small stateless services for locations, path texts and times.
// Arc (server) paths begin with "//" and use "/"; a trailing "/" marks a folder.
namespace hvlib::path {

// Folder of the running program file.
[[nodiscard]] std::filesystem::path get_exe_dir();

// Per-user configuration folder joined with "hv" ($XDG_CONFIG_HOME or ~/.config).
// Not created here.
[[nodiscard]] Result<std::filesystem::path> get_config_dir();

// The path registry: "c_login_history", "f_log_dir", "s_user", ...
// Creates the folder the location needs (c and f keys, except "f_config").
[[nodiscard]] Result<std::filesystem::path> get_path(std::string_view key);

// The machine's DNS host name, sent as `host` in every request.
[[nodiscard]] Result<std::string> get_host_name();

// The text without the Unicode White_Space characters at either end.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// Trim Unicode white space at both ends; every backslash becomes "/".
[[nodiscard]] std::string normalize_path(std::string text);
[[nodiscard]] std::string normalize_path_text(std::string_view text);

// True when path equals prefix, or prefix ends with "/" and path begins with it,
// comparing whole components.
[[nodiscard]] bool is_sub_path(std::string_view path, std::string_view prefix);

[[nodiscard]] std::vector<std::string> arc_ancestor_dirs(std::string_view path);
// Local form: an absolute path keeps its leading "/" in every prefix
// ("/home/a/b" gives "/home/", "/home/a/", "/home/a/b").
[[nodiscard]] std::vector<std::string> ancestor_dirs(std::string_view path);
[[nodiscard]] std::string arc_parent_dir(std::string_view path);

// The folder listings' rule for links: a link in a folder counts as what it
// leads to (a link to a file is a file, one to a folder a sub-folder), but a
// search below a folder never goes on through a link to a folder, so that it
// stays in the folder it was given and a loop of links ends.

// Every entry below the folder, depth first in the order the file system
// lists them, a folder before what it holds. Links are visited but never
// entered. An entry that cannot be read (a folder that cannot be opened, a
// listing that breaks off, a name too long for the system) is skipped and the
// walk goes on. `visit` gets each path and whether it names a regular file,
// links followed; false from it ends the walk, and the walk gives false too.
using WalkVisitor = std::function<bool(const std::filesystem::path& path, bool regular_file)>;
bool walk_folder(const std::filesystem::path& folder, const WalkVisitor& visit);

// What the walk below an open folder tells of an entry besides its path:
// whether it names a regular file, links followed, and whether the entry is
// itself a symbolic link.
struct WalkedKind {
    bool regular_file = false;
    bool link = false;
};
using OpenWalkVisitor = std::function<bool(const std::filesystem::path& path, WalkedKind kind)>;

// The same walk below a folder that is open already (a descriptor of any
// kind, O_PATH too), which it takes over. Each folder below is opened in the
// one above it by its name, never through a link and never by a path text,
// so the walk lists the very folder that was opened, whatever its path leads
// to by then. Entries are named as `shown` joined with their names below it.
// NOTE: a tree deeper than the descriptors left is walked whole: when none
// is left, folders above are let go and reached again by "..", checked to be
// the same folders; a folder moved away while the walk is below it ends the
// walk there, as its way back up is no longer the one the walk came by.
bool walk_open_folder(platform::UniqueFd folder, const std::filesystem::path& shown,
                      const OpenWalkVisitor& visit);

// One reading of a folder: the names of its files and of its sub-folders,
// links looked through, each in listing order and unchanged. Other entries,
// and entries that cannot be looked at, are left out. Fails when the folder
// cannot be opened: "cannot list <folder>: <reason>".
struct FolderEntries {
    std::vector<std::string> folders;
    std::vector<std::string> files;
};
[[nodiscard]] Result<FolderEntries> read_folder(const std::filesystem::path& folder);

// Whether a file lies somewhere below the folder, found as the walk finds
// files: a link to a file counts, a link to a folder is not entered. A folder
// that cannot be opened holds none.
[[nodiscard]] bool holds_a_file(const std::filesystem::path& folder);

// Names of the sub-folders that hold at least one file somewhere below them
// (holds_a_file), in listing order.
[[nodiscard]] std::vector<std::string> list_child_dirs_with_files(const std::filesystem::path& folder);
// Names of the files directly in the folder, in listing order.
[[nodiscard]] std::vector<std::string> list_child_files(const std::filesystem::path& folder);

[[nodiscard]] std::int64_t now_millis();
[[nodiscard]] std::int64_t system_time_to_millis(std::filesystem::file_time_type t);
// "YYYY-MM-DD hh:mm:ss" in local time, with ".mmm" when the milliseconds are not 0.
[[nodiscard]] std::string format_local_time(std::int64_t millis);

} // namespace hvlib::path
