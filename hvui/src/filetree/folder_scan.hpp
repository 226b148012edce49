#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/reply_lists.hpp"
#include "hvui/src/filetree/row_order.hpp"
#include "hvui/src/filetree/tree_item.hpp"
#include "hvui/src/login_info.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Loading folders of either tree on a worker: list them, ask the server once
// for the status of their files, and build the items of every folder. The
// result goes to the main loop as one TreeScanBatch, where each folder's rows
// follow it by difference. Nothing here touches a widget.
namespace hvui::ui::treeview {

// One loaded folder.
struct FolderScan {
    std::string folder; // as the tree names it, ending with "/" ("//" for the arc tree's top)
    // False when the folder could not be listed or the status of its files
    // could not be read: its rows stay as they are.
    bool ok = true;
    // Its sub-folders, then its files, each in listing order.
    std::vector<TreeItem> items;
};

// The one message of a load, one entry per requested folder in request order.
struct TreeScanBatch {
    std::vector<FolderScan> folders;
    // Why folders could not be loaded (the first failure's text): a silent or
    // refusing server never looks like an empty folder.
    std::optional<std::string> failure = std::nullopt;
};

// The status records of server paths; an empty list is never asked for.
using StatusQuery = std::function<hvlib::Result<std::vector<StatusItem>>(std::vector<std::string> paths)>;
// One listing of server folders: sub-folders (`ls_dir`) or files.
using ArcListing = std::function<hvlib::Result<std::vector<hvlib::proto::TextWithTexts>>(
    std::vector<std::string> folders, bool ls_dir)>;

// --- the workspace tree ---

// The text of an existing folder (links followed), with "/" appended when
// missing; none for anything else.
[[nodiscard]] std::optional<std::string> existing_folder_text(std::string_view text);

// Scans local folders (texts from existing_folder_text): each shows its files
// and the sub-folders that hold a file somewhere below them, as the folder
// listings of the core library find them (hvlib::path::read_folder and
// holds_a_file: a link is looked through, but never followed further down).
// Files that the mapping puts on the server are asked for in one request; the
// records are matched to the files by local path, so their order does not
// matter. A file without a record gets a record of its local path alone.
[[nodiscard]] TreeScanBatch scan_workspace_folders(const std::vector<std::string>& folders,
                                                   const std::vector<MappingEntry>& mapping,
                                                   const StatusQuery& status);

// --- the arc tree ---

// Loads server folders ("//", "//a/"): sub-folders, then files, then the
// status of those files in one request.
[[nodiscard]] TreeScanBatch load_arc_folders(const std::vector<std::string>& folders,
                                             const std::vector<MappingEntry>& mapping,
                                             const ArcListing& listing, const StatusQuery& status);

// Puts each folder's items in the order the tree shows them, so that the rows
// go in without sorting on the main thread.
void sort_as_shown(TreeScanBatch& batch, RowOrder order);

// --- the server behind them ---

// The status query of a login, bounded in time; a failure is logged by the
// status wrapper.
[[nodiscard]] StatusQuery status_query(const LoginInfo& login);
// The listing of a login, with or without deleted entries, bounded in time.
[[nodiscard]] ArcListing arc_listing(const LoginInfo& login, bool include_deleted);

} // namespace hvui::ui::treeview
