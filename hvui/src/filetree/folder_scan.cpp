/*
 * Builds one TreeScanBatch for a set of local workspace folders or server folders, with one
 * FolderScan per requested folder in request order. Both loaders list every folder first, collect
 * all their file paths into a single status request, and then attach the returned records to their
 * folders, so one status round trip covers the whole batch. A folder is marked not ok and emptied
 * when its listing fails, or when the status request fails while it holds files; the batch keeps
 * the text of the first failure. sort_as_shown orders the items for the store, and status_query
 * and arc_listing bind a login's server calls into the callbacks the loaders take.
 */
#include "hvui/src/filetree/folder_scan.hpp"

#include "hvclib/src/ls.hpp"
#include "hvlib/src/path.hpp"
#include "hvui/src/filetree/tree_paths.hpp"
#include "hvui/src/func/status.hpp"
#include "hvui/src/request_bounds.hpp"

#include <algorithm>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace hvui::ui::treeview {

namespace {

// --- server folders --------------------------------------------------------

// A listed entry as a full server path: the server may send a name or a path.
std::string listed_path(const std::string& folder, const std::string& entry, bool is_folder) {
    // An entry that already starts with "//" is taken as a full path; otherwise it is appended to
    // the folder's text.
    std::string path = entry.starts_with("//") ? entry : as_folder_text(folder) + entry;
    // A folder path always ends with "/", whether or not the server sent one.
    if (is_folder && !path.ends_with('/')) path += '/';
    return path;
}

// Each folder's index in a request, by its text; a folder asked for twice gets both.
std::unordered_multimap<std::string_view, std::size_t>
index_folders(const std::vector<std::string>& folders) {
    // A multimap, because a folder requested twice must fill both slots. The string_view keys
    // point into `folders`, which must outlive the index.
    std::unordered_multimap<std::string_view, std::size_t> index;
    for (std::size_t i = 0; i < folders.size(); ++i)
        index.emplace(folders[i], i);
    return index;
}

void all_failed(TreeScanBatch& batch, const hvlib::HvError& why) {
    // Only the first failure's text is kept; later failures do not overwrite it.
    if (!batch.failure) batch.failure = why.detail;
    for (auto& folder : batch.folders) {
        folder.ok = false;
        folder.items.clear();
    }
}

// Every folder starts ok and empty, so a folder the listings never mention ends up as a loaded,
// empty folder.
TreeScanBatch empty_batch(const std::vector<std::string>& folders) {
    TreeScanBatch batch;
    batch.folders.reserve(folders.size());
    for (const auto& folder : folders)
        batch.folders.push_back(FolderScan{folder, true, {}});
    return batch;
}

} // namespace

std::optional<std::string> existing_folder_text(std::string_view text) {
    const std::string path(text);
    struct stat st {};
    // stat follows symlinks, so a link to a directory counts as a folder; an empty text is refused
    // before stat is called.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return as_folder_text(path);
}

TreeScanBatch scan_workspace_folders(const std::vector<std::string>& folders,
                                     const std::vector<MappingEntry>& mapping, const StatusQuery& status) {
    TreeScanBatch batch = empty_batch(folders);
    // Every folder is read first: a sub-folder that is itself scanned and
    // holds a file needs no search of its own.
    std::vector<hvlib::path::FolderEntries> listings(folders.size());
    // Views into `folders`, whose texts end with "/"; this is why the lookup below appends "/" to
    // a sub-folder path.
    std::unordered_set<std::string_view> with_files;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        auto listing = hvlib::path::read_folder(folders[i]);
        if (!listing) {
            batch.folders[i].ok = false;
            if (!batch.failure) batch.failure = listing.error().detail;
            // A folder that cannot be read keeps no items, and the later passes skip it through
            // scan.ok.
            continue;
        }
        listings[i] = std::move(*listing);
        if (!listings[i].files.empty()) with_files.insert(folders[i]);
    }

    // The local paths of each folder's files, and their server paths in one list.
    std::vector<std::vector<std::string>> files(folders.size());
    std::vector<std::string> server_paths;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        FolderScan& scan = batch.folders[i];
        if (!scan.ok) continue;
        hvlib::path::FolderEntries& listing = listings[i];
        // Sub-folders by the listings' rule: a link is looked through, but
        // the search for a file below never goes on through another.
        std::erase_if(listing.folders, [&](const std::string& name) {
            const std::string path = scan.folder + name;
            // A sub-folder is kept without touching the disk when it is itself scanned and has
            // files; otherwise holds_a_file searches below it.
            return !with_files.contains(path + "/") && !hvlib::path::holds_a_file(path);
        });
        scan.items.reserve(listing.folders.size() + listing.files.size());
        for (const auto& name : listing.folders)
            scan.items.push_back(arc::item_from_local_path(scan.folder + name + "/", mapping));
        files[i].reserve(listing.files.size());
        for (const auto& name : listing.files) {
            files[i].push_back(scan.folder + name);
            auto server = hvlib::db::workspace::map_local_to_arc(files[i].back(), mapping);
            // Only files the mapping puts on the server are asked about; unmapped files still
            // appear later, with a record of their local path alone.
            if (server.is_mapped()) server_paths.push_back(std::move(server).take_text());
        }
        // The listing is released once its names have been copied into items and file paths.
        listing = {};
    }

    std::unordered_map<std::string, StatusItem> by_local_path;
    bool status_ok = true;
    if (!server_paths.empty()) {
        // A single request covers every mapped file of the batch; server_paths is not used after
        // this move.
        auto records = status(std::move(server_paths));
        status_ok = records.has_value();
        if (!records && !batch.failure) batch.failure = records.error().detail;
        // swap_status_item_paths exchanges a record's two paths, so arc_file then holds the local
        // path and can be matched against files[i]. Records it rejects are dropped, and of two
        // records for one path the last one wins.
        if (records) {
            for (const auto& record : *records)
                if (auto local = hvlib::proto::swap_status_item_paths(record))
                    by_local_path.insert_or_assign(local->arc_file, std::move(*local));
        }
    }
    for (std::size_t i = 0; i < folders.size(); ++i) {
        FolderScan& scan = batch.folders[i];
        if (!scan.ok) continue;
        // A failed status request marks only folders that had files as not ok; a folder holding
        // sub-folders alone keeps its items.
        if (!status_ok && !files[i].empty()) {
            scan.ok = false;
            scan.items.clear();
            continue;
        }
        // Each file gets the record found by its local path, or else a record carrying only that
        // path.
        for (auto& path : files[i]) {
            const auto found = by_local_path.find(path);
            StatusItem record;
            if (found != by_local_path.end())
                record = found->second;
            else
                record.arc_file = std::move(path); // no record: the local path alone
            scan.items.push_back(arc::item_from_local_status(std::move(record)));
        }
    }
    return batch;
}

TreeScanBatch load_arc_folders(const std::vector<std::string>& folders,
                               const std::vector<MappingEntry>& mapping, const ArcListing& listing,
                               const StatusQuery& status) {
    TreeScanBatch batch = empty_batch(folders);
    // With no folders, nothing is listed and no request is made.
    if (folders.empty()) return batch;
    auto sub_folders = listing(folders, true);
    if (!sub_folders) {
        // A server that did not answer the first listing is not asked again.
        all_failed(batch, sub_folders.error());
        return batch;
    }
    // Files come from a second listing request, made only after the sub-folder listing succeeded.
    auto files = listing(folders, false);
    if (!files) {
        all_failed(batch, files.error());
        return batch;
    }
    const auto index = index_folders(folders);
    for (const auto& [folder, names] : *sub_folders) {
        for (const auto& name : names) {
            const std::string path = listed_path(folder, name, true);
            // Each entry goes to every request slot whose folder equals the entry's parent, so
            // duplicate requests are all filled; an entry whose parent matches no slot is dropped.
            const auto [first, last] = index.equal_range(hvlib::path::arc_parent_dir(path));
            for (auto at = first; at != last; ++at)
                batch.folders[at->second].items.push_back(arc::item_from_arc_path(path, mapping));
        }
    }

    std::vector<std::string> file_paths;
    // Records which folders hold files, so that a failed status request empties only those.
    std::vector<bool> has_files(folders.size(), false);
    for (const auto& [folder, names] : *files) {
        for (const auto& name : names) {
            file_paths.push_back(listed_path(folder, name, false));
            const auto [first, last] = index.equal_range(hvlib::path::arc_parent_dir(file_paths.back()));
            for (auto at = first; at != last; ++at)
                has_files[at->second] = true;
        }
    }
    // When no folder holds files, the sub-folders are the whole result and no status request is
    // made.
    if (file_paths.empty()) return batch;
    auto records = status(std::move(file_paths));
    if (!records) batch.failure = records.error().detail;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (!records && has_files[i]) {
            batch.folders[i].ok = false;
            batch.folders[i].items.clear();
        }
    }
    if (!records) return batch;
    // Records are placed by the parent of their server path, not by the listing; a file the
    // listing held but the reply leaves out gets no item.
    for (const auto& record : *records) {
        const auto [first, last] = index.equal_range(hvlib::path::arc_parent_dir(record.arc_file));
        for (auto at = first; at != last; ++at)
            if (batch.folders[at->second].ok)
                batch.folders[at->second].items.push_back(arc::item_from_status(record));
    }
    return batch;
}

void sort_as_shown(TreeScanBatch& batch, RowOrder order) {
    for (auto& folder : batch.folders)
        std::ranges::stable_sort(folder.items, [order](const TreeItem& a, const TreeItem& b) {
            return shown_order({static_cast<unsigned>(a.kind), a.name},
                               {static_cast<unsigned>(b.kind), b.name}, order) < 0;
        });
}

StatusQuery status_query(const LoginInfo& login) {
    // The login is captured by value, so the query can run on a worker independently of the
    // caller's LoginInfo.
    return [login](std::vector<std::string> paths) {
        return hvui::func::status::get_status(login.server, login.user, login.uid, login.workspace,
                                              std::move(paths), "", request::reply_bound());
    };
}

ArcListing arc_listing(const LoginInfo& login, bool include_deleted) {
    // include_deleted is fixed when the listing is made; ls_dir chooses sub-folders or files on
    // each call.
    return [login, include_deleted](std::vector<std::string> folders, bool ls_dir) {
        return hvclib::ls::list_arc_paths(login.server, login.user, login.uid, login.workspace,
                                          std::move(folders), ls_dir, false, include_deleted, "",
                                          request::reply_bound());
    };
}

} // namespace hvui::ui::treeview
