#pragma once

#include "hvclib/src/channel.hpp"
#include "hvclib/src/command.hpp"
#include "hvclib/src/download.hpp"
#include "hvclib/src/progress.hpp"
#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/hash.hpp"
#include "hvlib/src/proto/change_records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Shelving: copies of local files that the server keeps under a pending
// without a submit. Shelve uploads them, list-shelved and unshelve ask about
// or drop them, get shelved files brings them back into the workspace.
namespace hvclib::shelve {

// An arc path and the local path the mapping ties it to.
using PathPair = std::pair<std::string, std::string>;

// Each given path (local or arc, file or folder) with its counterpart through
// the mapping, without repeats, in the order the pairs first arose. Paths the
// mapping excludes or does not cover are logged and left out.
[[nodiscard]] std::vector<PathPair> map_path_pairs(std::vector<std::string> paths,
                                                   const hvlib::proto::WorkspaceItem& workspace);

// What the client knows of each file of the shelve list, in the server's
// order: where the mapping puts it, and its hashes when it was there to hash.
struct ShelveLocalFiles {
    std::vector<std::optional<std::string>> local_paths;
    std::vector<std::optional<hvlib::hash::FileDigests>> digests;
};

[[nodiscard]] hvlib::Result<std::vector<std::string>>
shelve_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
             std::int64_t pending, std::vector<std::string> paths, std::string rgx,
             std::optional<ProgressSender> progress = std::nullopt,
             std::optional<StopFlag> stop = std::nullopt,
             command::IdleTimeout idle_timeout = command::no_idle_timeout);

// The upload walk on the shelve's connection: only files the server lacks
// (flag false) get a header and a body. Files are opened through `folders`;
// small uploads share their writes to the socket.
[[nodiscard]] hvlib::Result<std::vector<std::string>>
upload_shelved_files(const std::vector<std::string>& files, const ShelveLocalFiles& local,
                     const std::vector<std::optional<bool>>& known, bounds::SettledFolders& folders,
                     command::Connection& connection, ProgressReporter& progress,
                     const std::optional<StopFlag>& stop);

using ShelvedTexts = std::pair<std::int64_t, std::vector<std::string>>;

[[nodiscard]] hvlib::Result<std::vector<ShelvedTexts>>
list_shelved(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
             std::vector<std::int64_t> pendings, std::string rgx,
             command::ReplyTimeout reply_timeout = command::no_reply_timeout);

[[nodiscard]] hvlib::Result<std::vector<std::string>>
unshelve_files(std::string_view server, std::string_view user, std::string_view uid,
               std::string_view workspace, std::int64_t pending, std::vector<std::string> paths,
               std::string rgx, command::ReplyTimeout reply_timeout = command::no_reply_timeout);

// One downloaded shelved file waiting to be put in place. The download owns
// its temporary file, which goes when the job is dropped uninstalled.
struct GetShelvedJob {
    std::string arc_path;
    download::Download download;
};

using JobSender = channel::Sender<std::optional<GetShelvedJob>>;
using JobReceiver = channel::Receiver<std::optional<GetShelvedJob>>;

// Downloads the shelved files of a pending into the workspace. A local file
// in the way is replaced only when `override` is set.
[[nodiscard]] hvlib::Result<std::vector<PathPair>>
get_shelved_files(std::string_view server, std::string_view user, std::string_view uid,
                  std::string_view workspace, std::int64_t pending, std::vector<std::string> paths,
                  std::string rgx, bool override_local, std::optional<ProgressSender> progress = std::nullopt,
                  std::optional<StopFlag> stop = std::nullopt,
                  command::IdleTimeout idle_timeout = command::no_idle_timeout);

// The worker thread's body: installs each job's file over its target in one
// rename until none arrives or the channel closes; the first failure ends it.
[[nodiscard]] hvlib::Result<std::vector<PathPair>> get_shelved_worker(JobReceiver jobs);

} // namespace hvclib::shelve
