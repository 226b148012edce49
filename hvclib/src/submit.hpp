#pragma once

#include "hvclib/src/command.hpp"
#include "hvclib/src/progress.hpp"
#include "hvclib/src/upload.hpp"
#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/hash.hpp"
#include "hvlib/src/proto/change_records.hpp"
#include "hvlib/src/proto/file_records.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Submit: the server names the files of the pending it wants, the client
// hashes their local copies, uploads the contents the server lacks (zstd,
// level 1) with a recheck byte after each, makes every submitted file
// read-only and receives the record of the new change.
namespace hvclib::submit {

// What the client knows of each file the server asked for, in the server's
// order. A submit holds it for every file until the last is uploaded, so it
// is held compactly (about 170 bytes and the local path per file): the paths
// one after another in one text, the hashes as their bytes, given back as the
// texts the server knows, and what tells the file hashed from another.
class LocalFiles {
  public:
    void reserve(std::size_t files);
    // Gives back what the paths' text grew beyond them.
    void shrink_to_fit();
    // A file modified at `modified` (Unix milliseconds), its hashes still to
    // be set.
    void add(std::string_view local_path, std::int64_t modified);
    // The hashes of file i, in the forms content_hash and file_check_hash
    // make; any other text fails.
    [[nodiscard]] hvlib::Result<void> set_hashes(std::size_t i, std::string_view content_hash,
                                                 std::string_view check_hash);
    // The hashes of file i and the look at the file they were taken from,
    // whose modification time is then the file's.
    void set_hashed(std::size_t i, const upload::HashedFile& hashed);

    [[nodiscard]] std::size_t size() const { return m_files.size(); }
    [[nodiscard]] std::string_view local_path(std::size_t i) const;
    // Unix milliseconds.
    [[nodiscard]] std::int64_t modified(std::size_t i) const;
    [[nodiscard]] hvlib::hash::ContentHash content_hash(std::size_t i) const;
    [[nodiscard]] hvlib::hash::FileCheckHash check_hash(std::size_t i) const;
    [[nodiscard]] const hvlib::hash::FileDigests& digests(std::size_t i) const;
    // Whether `now`, a look at an open file, shows file i as it was hashed:
    // the same file, of the same length, modified at the same moment, and
    // changed last at the same moment (a file written again with its times
    // put back is not), or at `changed_by_submit`, when the submit itself
    // changed it last (made read-only through another of its names).
    [[nodiscard]] bool same_file(std::size_t i, const hvlib::platform::FileFacts& now,
                                 std::optional<std::int64_t> changed_by_submit = std::nullopt) const;

  private:
    struct File {
        std::size_t path_end = 0; // where its path ends in m_paths
        std::int64_t modified_nanos = 0;
        std::int64_t changed_nanos = 0;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        hvlib::hash::FileDigests digests;
    };
    std::string m_paths;
    std::vector<File> m_files;
};

[[nodiscard]] hvlib::Result<hvlib::proto::InfoHeader>
submit_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
             std::vector<std::string> path_list, std::string desc, std::string rgx, std::int64_t pending,
             std::optional<ProgressSender> progress = std::nullopt,
             std::optional<StopFlag> stop = std::nullopt,
             command::IdleTimeout idle_timeout = command::no_idle_timeout);

// The upload walk on the submit's connection, after the server's flags (one
// per file, true when it holds the contents already) have arrived. Files are
// opened through `folders`; small uploads share their writes to the socket.
// A file whose contents the server holds must still be the file hashed, and
// its name must still lead to it. Each file it makes read-only joins
// `made_readonly`, with the permission bits it had and which file it is.
struct MadeReadonly {
    std::size_t index = 0; // into the local files
    std::uint32_t permissions = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
struct UploadWalk {
    std::vector<MadeReadonly> made_readonly;
    // Every file went, and no refusal came of the server: the server may
    // have taken the submit.
    bool outcome_unknown = false;
};
// Once every file went, an answer that is neither the record of the change
// nor a refusal fails with "no answer from the server after every file was
// sent: the change may have been submitted (<why>)".
[[nodiscard]] hvlib::Result<hvlib::proto::InfoHeader>
upload_files(const std::vector<hvlib::proto::IdPath>& files, const std::vector<bool>& known,
             const LocalFiles& local, bounds::SettledFolders& folders, command::Connection& connection,
             ProgressReporter& progress, const std::optional<StopFlag>& stop, UploadWalk& walk);

// Gives each file of `made_readonly` the permission bits it had before it was
// made read-only. A submit that failed or was stopped leaves its files open
// for edit on the server, so the user's editor must still be able to save
// them, as anyone who could before; files that were read-only before the
// submit are not among them. Only the very file made read-only, still with
// the mode the submit gave it, is changed: another file that took its name
// meanwhile, a link put at its name, or a mode the user set since are the
// user's and are left as they are. A file that cannot be changed, or is no
// longer as the submit left it, is logged and the others still are.
void give_write_back(const LocalFiles& local, bounds::SettledFolders& folders,
                     const std::vector<MadeReadonly>& made_readonly);

} // namespace hvclib::submit
