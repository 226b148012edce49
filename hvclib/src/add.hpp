#pragma once

#include "hvclib/src/command.hpp"
#include "hvclib/src/file_op.hpp"
#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/db/workspace.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/platform/interrupt.hpp"
#include "hvlib/src/platform/unique_fd.hpp"
#include "hvlib/src/proto/file_records.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

// Add: opens files for add in a pending. Folders expand into the files below
// them; only files that the mapping ties both ways to an arc path, and that
// lie inside the workspace on disk, are sent.
// Nothing changes on disk. An add that opened nothing, or that the server
// refused or broke off, fails with its reasons ahead of its refusal: the paths
// it left out or found missing here, then the server's warnings.
namespace hvclib::add {

using hvlib::db::workspace::MappingEntry;

// An arc path and the local path of one file.
using FilePair = std::pair<std::string, std::string>;

// What the listing of one local path found: the files, in walk order, and
// the paths it left out for leading out of the workspace, each told as
// "<path> -- outside workspace".
struct Listing {
    std::vector<std::string> files;
    std::vector<std::string> refused;
};

// Every regular file below the open folder, which the walk takes over, named
// as `path` joined with the names below it: a depth-first walk through
// descriptors that does not enter linked folders, in the order the file
// system lists them. The folder must be settled inside the workspace: what
// lies below it without a link on the way lies inside too and is not asked
// about again; an entry that is itself a link is kept only when what it leads
// to lies inside. The interrupt is asked before each entry: once it is asked
// for, the walk ends and fails with its text.
[[nodiscard]] hvlib::Result<Listing> files_below(const bounds::WorkspaceBounds& area,
                                                 hvlib::platform::UniqueFd folder, std::string_view path,
                                                 const hvlib::platform::Interrupt& interrupt);
// The files a local path stands for: those below it when it names a folder,
// which is opened once and settled inside the workspace on that very
// descriptor (SettledFolders::open_folder) and then listed through it as
// above; the path itself when it names a regular file that lies inside, links
// on the way resolved; nothing when nothing is there. A folder or a file that
// leads out of the workspace is refused, and nothing below it is listed.
[[nodiscard]] hvlib::Result<Listing> files_below(const bounds::WorkspaceBounds& area, std::string path,
                                                 const hvlib::platform::Interrupt& interrupt);
// The same, never interrupted.
[[nodiscard]] Listing files_below(const bounds::WorkspaceBounds& area, std::string path);

// The pair of a normalised local path, when the mapping gives it an arc path
// that maps back to exactly that local path.
[[nodiscard]] std::optional<FilePair> local_to_arc_checked(std::string local_path,
                                                           std::span<const MappingEntry> rules);

// The walk of given local paths, one file at a time: each given path in turn
// stands for the files below it (files_below), and each file not met before
// is offered with the arc path the mapping ties it to both ways.
struct FileWalk {
    std::deque<std::string> given;        // the local paths still to walk, in order
    std::deque<std::string> files;        // the files of the current path still to offer
    std::unordered_set<std::string>& met; // the file texts as walked, for the caller's whole walk
    const bounds::WorkspaceBounds& area;  // its mapping, and where the walk may list
    std::vector<std::string>& refused;    // what the listings left out, as files_below tells it
};

// The next pair of the walk, or none once every given path has been walked. A
// file whose text was met before, or that local_to_arc_checked refuses (after
// normalising), is passed over without a word.
[[nodiscard]] std::optional<FilePair> next_file_to_add(FileWalk& walk);

// The files that one folder argument ("/"-terminated, local or arc) stands
// for: its local folder and the local folders of earlier rules inside it, each
// walked once, every file kept only if it passes local_to_arc_checked. A
// folder or a file link that leads out of the workspace is left out and told
// in `refused`.
[[nodiscard]] std::vector<FilePair> expand_folder(std::string_view folder,
                                                  const bounds::WorkspaceBounds& area,
                                                  std::vector<std::string>& refused);

// The pairs of every given path, in order. A path normalised the same as one
// met before (the same file named twice, or inside a named folder) is kept once.
// A file path the mapping does not tie both ways is noted in `warnings` as
// "<path> -- not mapped in workspace." and left out; a file or folder that
// leads out of the workspace, links on the way resolved, is logged and noted
// as "<path> -- outside workspace" and left out, so that no name from out
// there reaches the server.
[[nodiscard]] std::vector<FilePair> collect_file_pairs(const std::vector<std::string>& paths,
                                                       const bounds::WorkspaceBounds& area,
                                                       file_op::Warnings& warnings);

// The arc path of a pair; notes "<local> -- file doesn't exist" in `warnings`
// unless the local path names a regular file.
[[nodiscard]] std::string warn_missing_file(FilePair pair, file_op::Warnings& warnings);

[[nodiscard]] hvlib::Result<hvlib::proto::AddInfo>
add_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
          std::vector<std::string> paths, std::string rgx, std::int64_t pending,
          command::ReplyTimeout reply_timeout = command::no_reply_timeout);

} // namespace hvclib::add
