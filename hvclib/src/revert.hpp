#pragma once

#include "hvclib/src/command.hpp"
#include "hvclib/src/progress.hpp"
#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/hash.hpp"
#include "hvlib/src/proto/reply_lists.hpp"
#include "hvlib/src/proto/status_item.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Revert: the server undoes pending changes of the user; files whose edit was
// undone become read-only again. File contents are never touched.
namespace hvclib::revert {

// An arc path with the pending operation that was undone.
using RevertedFile = hvlib::proto::TextWithOptionalText;

// True when the path's attributes can be read and it names a regular file.
[[nodiscard]] bool is_existing_file(std::string_view path);

class EditedFilesPass;

// The arc paths of the records opened for edit whose local copy still holds
// exactly the server's contents (same length, same content identity). The
// local path of a record is looked at only where the mapping puts its arc
// path; a record whose local path is elsewhere is refused into `refused`. A
// copy is read only when it is a regular file of the server's length, opened
// inside the workspace without waiting: anything else there (a FIFO, a
// socket, a folder) is not unchanged, and is logged as a warning with
// "<path> -- not a regular file". A copy that cannot be read is not
// unchanged either. The pass's stop flag, once set, ends the walk with
// "get stop signal": before a record, or inside the reads of a copy.
[[nodiscard]] hvlib::Result<std::vector<std::string>>
hash_edited_files(std::vector<hvlib::proto::StatusItem> items, EditedFilesPass& pass,
                  std::vector<std::string>& refused);

// One pass of the unchanged filter over the status records of a command: the
// folders the local copies are opened through, each settled once in the pass,
// one hasher for every copy read, and the stop flag the walk and the reads
// ask. `area` must outlive it.
class EditedFilesPass {
  public:
    [[nodiscard]] static hvlib::Result<EditedFilesPass> create(const bounds::WorkspaceBounds& area,
                                                               std::optional<StopFlag> stop = std::nullopt);

  private:
    friend hvlib::Result<std::vector<std::string>>
    hash_edited_files(std::vector<hvlib::proto::StatusItem> items, EditedFilesPass& pass,
                      std::vector<std::string>& refused);
    EditedFilesPass(const bounds::WorkspaceBounds& area, hvlib::hash::FileHasher hasher,
                    std::optional<StopFlag> stop)
        : m_area(&area), m_folders(area), m_hasher(std::move(hasher)), m_stop(std::move(stop)) {}

    const bounds::WorkspaceBounds* m_area;
    bounds::SettledFolders m_folders;
    hvlib::hash::FileHasher m_hasher;
    std::optional<StopFlag> m_stop;
};

// `wait` bounds each wait for the server (the workspace lookup, the revert)
// and may carry a stop flag.
[[nodiscard]] hvlib::Result<std::vector<RevertedFile>>
revert_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
             std::vector<std::string> path_list, std::vector<std::int64_t> pending_list, std::string rgx,
             bool unchanged, const command::Wait& wait = {});

} // namespace hvclib::revert
