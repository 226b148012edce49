#pragma once

#include "hvclib/src/backlog.hpp"
#include "hvclib/src/channel.hpp"
#include "hvclib/src/command.hpp"
#include "hvclib/src/download.hpp"
#include "hvclib/src/progress.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/platform/tcp.hpp"
#include "hvlib/src/proto/sync_file.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Sync: the server chooses the files to fetch for a list of file
// specifications or changes; the client says which local copies the user
// changed, receives the rest into temporary files and hands each to its
// worker, which puts it in place read-only (or removes the file the server
// no longer has) and reports the new modification time to the server on a
// second handle of the same connection. Small files are received whole into
// memory and written to their temporary files by a writer thread between the
// two, so that receiving does not wait for the disk at every file.
namespace hvclib::sync {

using hvlib::proto::SyncFile;

// One file put in place.
struct SyncedFile {
    std::string arc_file;
    std::string cli_file;
    std::string version; // decimal, empty when the server gave none

    friend bool operator==(const SyncedFile&, const SyncedFile&) = default;
};

// One entry for the worker: a removal when neither a download nor contents
// come with it. A small body received whole travels as its contents until
// the writer puts it in a temporary file.
struct SyncJob {
    SyncFile file;
    std::optional<download::Download> download;
    std::optional<std::vector<std::uint8_t>> contents;
    Backlog::Token backlog; // the job counts as on its way while it lives
};

using JobSender = channel::Sender<std::optional<SyncJob>>;
using JobReceiver = channel::Receiver<std::optional<SyncJob>>;

struct SyncWorkerContext {
    JobReceiver jobs;
    std::optional<ProgressSender> progress;
    hvlib::platform::TcpStream connection; // the second handle; the worker only sends on it
    std::int64_t done = 0;
    std::int64_t total = 0;
};

[[nodiscard]] hvlib::Result<std::vector<SyncedFile>>
sync_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
           std::vector<std::string> path_list, std::vector<std::int64_t> change_list, bool force,
           std::string rgx, std::optional<ProgressSender> progress = std::nullopt,
           std::optional<StopFlag> stop = std::nullopt,
           command::IdleTimeout idle_timeout = command::no_idle_timeout);

[[nodiscard]] hvlib::Result<std::vector<SyncedFile>> sync_file_worker(SyncWorkerContext context);

// One flag per entry, appended to `flags`: true when a local file exists at
// cli_file that the user changed since the server delivered it (its time
// unreadable, no time on record, or a different time); such a file is kept.
void collect_changed_flags(const std::vector<SyncFile>& files, std::vector<bool>& flags);

} // namespace hvclib::sync
