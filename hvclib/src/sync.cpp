#include "hvclib/src/sync.hpp"

#include "hvclib/src/command.hpp"
#include "hvclib/src/file.hpp"
#include "hvclib/src/joined_worker.hpp"
#include "hvclib/src/json_lists.hpp"
#include "hvclib/src/sync_list.hpp"
#include "hvclib/src/upload.hpp"
#include "hvclib/src/workspace.hpp"
#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/network.hpp"
#include "hvlib/src/platform/buffered_stream.hpp"
#include "hvlib/src/platform/send_buffer.hpp"
#include "hvlib/src/platform/system.hpp"
#include "hvlib/src/proto/reader.hpp"
#include "hvlib/src/proto/request.hpp"

#include <atomic>
#include <cerrno>
#include <deque>
#include <sys/stat.h>

namespace hvclib::sync {

namespace {

constexpr std::string_view target = "hvclib::sync";

using command::Connection;
using command::MsgFlag;

std::string version_text(std::optional<std::int64_t> version) {
    return version ? std::to_string(*version) : "";
}

// Whether the folder of a run of entries exists: a file in a missing folder
// is missing too, so a sync into new folders looks once per folder, not once
// per file.
class FolderPresence {
  public:
    [[nodiscard]] bool may_hold(const std::string& file) {
        const std::size_t slash = file.rfind('/');
        if (slash == std::string::npos || slash == 0) return true;
        const std::string_view folder(file.data(), slash);
        if (!m_folder || *m_folder != folder) {
            m_folder = std::string(folder);
            struct stat st {};
            // NOTE: only a folder known to be missing settles it; any other
            // trouble leaves the look at the file itself to tell.
            m_missing = ::stat(m_folder->c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
        }
        return !m_missing;
    }

  private:
    std::optional<std::string> m_folder;
    bool m_missing = false;
};

// One look at the local file: it exists when its time can be read.
bool changed_locally(const std::string& cli_file, std::optional<std::int64_t> local_mod_time,
                     FolderPresence& folders) {
    if (!folders.may_hold(cli_file)) return false;
    auto modified = hvlib::platform::modified_millis(std::filesystem::path(cli_file));
    if (!modified) return false;
    if (!local_mod_time) {
        hvlib::log::warn(target, cli_file + " -- different local file exists, ignore");
        return true;
    }
    if (*local_mod_time != *modified) {
        hvlib::log::warn(target, cli_file + " -- local file has been modified, ignore");
        return true;
    }
    return false;
}

// The replies before the list: notes are logged; Ok means nothing to sync.
// The list itself is decoded as it arrives. A server that refuses the sync
// says why in an Error reply and closes the connection: the command then fails
// with that reason, not with the closed connection.
hvlib::Result<std::optional<SyncList>> receive_list(hvlib::platform::ByteStream& wire) {
    std::optional<std::string> refusal;
    for (;;) {
        auto reply = recv_list_phase_reply(wire);
        if (!reply)
            return std::unexpected(command::after_refusal(std::move(reply.error()), std::move(refusal)));
        if (reply->list) {
            if (!*reply->list) return std::unexpected(reply->list->error());
            return std::optional<SyncList>(std::move(**reply->list));
        }
        command::HvMsg& msg = *reply->envelope;
        switch (msg.mf) {
        case MsgFlag::Ok:
            hvlib::log::info(target, msg.detail);
            return std::optional<SyncList>();
        case MsgFlag::Warning:
            hvlib::log::warn(target, msg.detail);
            break;
        case MsgFlag::Error:
            hvlib::log::error(target, msg.detail);
            refusal = std::move(msg.detail);
            break;
        case MsgFlag::Recv: {
            auto list = decode_sync_list(msg.detail);
            if (!list) return std::unexpected(list.error());
            return std::optional<SyncList>(std::move(*list));
        }
        default:
            hvlib::log::error(target, msg.detail);
            break;
        }
    }
}

// What the worker needs of an entry.
SyncFile job_file(const SyncList& list, std::size_t i) {
    SyncFile file;
    file.file_id = list.file_id(i);
    file.arc_file = list.arc_file(i);
    file.cli_file = list.cli_file(i);
    file.version = list.version(i);
    return file;
}

hvlib::Result<void> check_file_header(const command::HvMsg& header, std::int64_t file_id, bool force) {
    const std::string expected = std::to_string(file_id);
    if (force) {
        if (header.mf != MsgFlag::Recv || header.detail != expected) {
            return hvlib::fail("unmatch file id, current id:" + expected + ", recv id:" + header.detail);
        }
        return {};
    }
    if (header.mf != MsgFlag::Recv) return hvlib::fail("failed to get file's changed status from client.");
    auto id = hvlib::proto::json::read_json<std::int64_t>(header.detail);
    if (!id) return std::unexpected(id.error());
    if (*id != file_id) {
        return hvlib::fail("unmatch file id, current id:" + expected + ", recv id:" + std::to_string(*id));
    }
    return {};
}

// Jobs go on in groups: whenever the next read would wait for the server,
// and at most this many at once. Handing them over one by one costs a
// wake-up of the next thread per file.
constexpr std::size_t job_group = 64;

// A body announced this small is received whole into memory and put on disk
// by the writer thread, so that the receiving thread does not wait for the
// disk at every small file; a larger one streams to disk as it comes.
constexpr std::int64_t small_body_limit = std::int64_t{64} << 10;

// At most this many bytes of small bodies wait for the writer at once; past
// that the receiving thread writes them itself.
constexpr std::size_t waiting_bytes_limit = std::size_t{4} << 20;

// At most this many files are on their way from the receiving thread to
// their place at once: a slower disk makes the receiving wait rather than
// hold ever more of them in memory.
constexpr std::size_t backlog_limit = 4096;

// Where received files go: the jobs queued for the writer, the bytes of the
// small bodies among them that it has not yet written, and the count of jobs
// not yet done.
struct Outgoing {
    const JobSender& jobs;
    std::vector<std::optional<SyncJob>>& pending;
    std::atomic<std::size_t>& waiting;
    Backlog& backlog;

    void add(SyncJob job) {
        job.backlog = backlog.enter();
        pending.emplace_back(std::move(job));
    }
};

// Receives the header (and the contents, where they come) of every entry and
// queues the work in `out.pending`. Entries whose place is refused are only
// read past; a body of another size than the list announced is not put in
// place, and its text joins the refusals.
hvlib::Result<void> receive_files(hvlib::platform::BufferedStream& wire, const SyncList& files,
                                  const std::vector<bool>& keep, const std::vector<bool>& refused, bool force,
                                  download::Batch& batch, Outgoing out, const std::optional<StopFlag>& stop,
                                  std::vector<std::string>& refusals) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        // A writer that has ended drops the jobs, and with them the temporary files.
        if (wire.buffered() == 0 || out.pending.size() >= job_group) (void)out.jobs.send_all(out.pending);
        if (!out.backlog.has_room()) {
            // NOTE: the jobs held here go on before the wait, or it would never end.
            (void)out.jobs.send_all(out.pending);
            out.backlog.wait_for_room();
        }
        if (auto r = check_stop(stop); !r) return r;
        auto header = hvlib::network::recv_msg(wire);
        if (!header) return std::unexpected(header.error());
        if (auto r = check_file_header(*header, files.file_id(i), force); !r) return r;
        if (!force && keep[i]) continue;
        if (refused[i]) {
            if (files.has_contents(i)) {
                if (auto r = download::discard_body(wire); !r) return r;
            }
            continue;
        }
        if (!files.has_contents(i)) {
            out.add(SyncJob{job_file(files, i), std::nullopt, std::nullopt, {}});
            continue;
        }
        const auto size = files.announced_size(i);
        if (size && *size >= 0 && *size <= small_body_limit &&
            out.waiting.load() + static_cast<std::size_t>(*size) <= waiting_bytes_limit) {
            std::vector<std::uint8_t> contents;
            auto received = batch.receive_body(wire, static_cast<std::uint64_t>(*size), contents);
            if (!received) return std::unexpected(received.error());
            if (*received != static_cast<std::uint64_t>(*size)) {
                refusals.push_back(download::wrong_size_text(files.cli_file(i), *received, *size));
                hvlib::log::warn(target, refusals.back());
                continue;
            }
            out.waiting += contents.size();
            out.add(SyncJob{job_file(files, i), std::nullopt, std::move(contents), {}});
            continue;
        }
        auto download = download::Download::begin(std::string(files.cli_file(i)), batch);
        if (!download) return std::unexpected(download.error());
        auto body = download->receive(wire, batch, size);
        if (!body) return std::unexpected(body.error());
        if (*body == download::Download::Body::WrongSize) {
            refusals.push_back(download->wrong_size_text(*size));
            hvlib::log::warn(target, refusals.back());
            continue;
        }
        out.add(SyncJob{job_file(files, i), std::move(*download), std::nullopt, {}});
    }
    return {};
}

// Puts the small bodies received whole into their temporary files, in list
// order, and hands every job on to the worker. After a failure the jobs made
// complete before it still go on.
hvlib::Result<void> write_small_files(JobReceiver& jobs, const JobSender& installs, download::Batch& batch,
                                      std::atomic<std::size_t>& waiting) {
    std::deque<std::optional<SyncJob>> group;
    std::vector<std::optional<SyncJob>> ready;
    while (jobs.recv_all(group)) {
        for (std::optional<SyncJob>& item : group) {
            if (item && item->contents) {
                auto download = download::Download::begin(item->file.cli_file, batch);
                auto stored = download ? download->store(*item->contents, batch) : hvlib::Result<void>();
                waiting -= item->contents->size();
                if (!download || !stored) {
                    (void)installs.send_all(ready);
                    return std::unexpected(download ? stored.error() : download.error());
                }
                item->download = std::move(*download);
                item->contents.reset();
            }
            ready.push_back(std::move(item));
            if (ready.size() >= job_group) (void)installs.send_all(ready);
        }
        (void)installs.send_all(ready);
    }
    return {};
}

} // namespace

void collect_changed_flags(const std::vector<SyncFile>& files, std::vector<bool>& flags) {
    FolderPresence folders;
    for (const SyncFile& file : files)
        flags.push_back(changed_locally(file.cli_file, file.local_mod_time, folders));
}

namespace {

// Installs or removes one file; an installed file's report joins `reports`.
hvlib::Result<void> finish_job(SyncJob& job, hvlib::platform::SendBuffer& reports,
                               std::vector<SyncedFile>& synced) {
    const SyncFile& file = job.file;
    if (!job.download) {
        if (file::exists(file.cli_file)) {
            if (auto removed = file::remove_file(file.cli_file); !removed) return removed;
        }
        return {};
    }
    const std::string version = version_text(file.version);
    hvlib::log::info(target, "sync " + file.arc_file + "#" + version + " -- " + file.cli_file);
    if (auto r = job.download->make_readonly(); !r) return r;
    if (auto r = job.download->install(); !r) return r;
    // The rename kept the time the file had when it was closed.
    const std::int64_t modified = job.download->modified_millis();
    if (auto sent = hvlib::network::send_msg(reports, MsgFlag::Send, std::to_string(modified)); !sent)
        return sent;
    synced.push_back(SyncedFile{file.arc_file, file.cli_file, version});
    return {};
}

} // namespace

hvlib::Result<std::vector<SyncedFile>> sync_file_worker(SyncWorkerContext context) {
    std::vector<SyncedFile> synced;
    // The reports of the files taken at once go out in one write, before the
    // worker waits for more: a server that waits for a report before it sends
    // the next file is never kept waiting by the buffer.
    hvlib::platform::SendBuffer reports(context.connection);
    std::deque<std::optional<SyncJob>> group;
    auto installed = [&]() -> hvlib::Result<void> {
        for (;;) {
            if (auto r = reports.flush(); !r) return r;
            if (!context.jobs.recv_all(group)) return {};
            for (std::optional<SyncJob>& item : group) {
                if (!item) {
                    if (context.progress) (void)context.progress->send(std::nullopt);
                    return {};
                }
                if (auto r = finish_job(*item, reports, synced); !r) return r;
                ++context.done;
                if (context.progress)
                    (void)context.progress->send(ProgressCount{context.done, context.total});
            }
        }
    }();
    // The files already in place are reported even when a later one failed.
    auto flushed = reports.flush();
    if (!installed) return std::unexpected(installed.error());
    if (!flushed) return std::unexpected(flushed.error());
    return synced;
}

hvlib::Result<std::vector<SyncedFile>>
sync_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
           std::vector<std::string> path_list, std::vector<std::int64_t> change_list, bool force,
           std::string rgx, std::optional<ProgressSender> progress, std::optional<StopFlag> stop,
           command::IdleTimeout idle_timeout) {
    if (path_list.empty() && change_list.empty()) return hvlib::fail("no files to sync");
    // The server names the local files; the workspace tells where it may.
    auto workspace_item =
        workspace::get_workspace(server, user, uid, workspace, command::lookup_wait(stop, idle_timeout));
    if (!workspace_item) return std::unexpected(workspace_item.error());
    auto area = bounds::WorkspaceBounds::make(*workspace_item);
    if (!area) return std::unexpected(area.error());

    auto connection = Connection::open(
        server, command::CommandCode::SyncFiles, command::Order::HostNameFirst,
        [&](std::string host) {
            return hvlib::proto::write_sync_request(hvlib::proto::new_sync_request(
                std::string(user), std::move(host), std::string(uid), std::move(change_list), force,
                std::string(workspace), std::move(path_list), std::move(rgx)));
        },
        command::transfer_wait(stop, idle_timeout));
    if (!connection) return std::unexpected(connection.error());
    // Every read of the conversation goes through one buffer from here on.
    hvlib::platform::BufferedStream wire(connection->stream());
    auto files = receive_list(wire);
    if (!files) return std::unexpected(files.error());
    if (!*files) return std::vector<SyncedFile>{};
    SyncList& list = **files;

    // Each local path is taken only where the mapping puts the arc path.
    std::vector<bool> refused(list.size(), false);
    std::vector<std::string> refusals;
    bounds::FolderLinks folder_links;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The download replaces the name itself: only the folders above it matter.
        auto local =
            area->check_claimed(list.arc_file(i), list.cli_file(i), bounds::Reach::Name, folder_links);
        if (local) {
            list.set_cli_file(i, *local);
            continue;
        }
        bounds::warn_unusable(target, local.error().detail);
        refusals.push_back(std::move(local.error().detail));
        refused[i] = true;
    }
    auto batch = download::Batch::create();
    if (!batch) return std::unexpected(batch.error());

    const auto total = static_cast<std::int64_t>(list.size());
    std::optional<ProgressSender> worker_progress = progress;
    if (progress) (void)progress->send(ProgressCount{0, total});
    progress.reset();

    auto second_handle = connection->stream().try_clone();
    if (!second_handle) return std::unexpected(second_handle.error());
    second_handle->set_idle_timeout(idle_timeout);
    auto writer_batch = download::Batch::create();
    if (!writer_batch) return std::unexpected(writer_batch.error());
    std::atomic<std::size_t> waiting{0};
    Backlog backlog(backlog_limit);
    // The files go from this thread to the writer, and on to the worker.
    auto [install_sender, install_receiver] = channel::make_channel<std::optional<SyncJob>>();
    JoinedWorker<std::vector<SyncedFile>> worker;
    if (auto started =
            worker.start([context = SyncWorkerContext{std::move(install_receiver), std::move(worker_progress),
                                                      std::move(*second_handle), 0, total}]() mutable {
                return sync_file_worker(std::move(context));
            });
        !started)
        return std::unexpected(started.error());
    auto [sender, receiver] = channel::make_channel<std::optional<SyncJob>>();
    // NOTE: the writer holds the worker's only sender: the worker sees its
    // channel close once the writer ends, however it ends.
    JoinedWorker<void> writer;
    if (auto started = writer.start([&writer_batch, &waiting, jobs = std::move(receiver),
                                     installs = std::move(install_sender)]() mutable {
            return write_small_files(jobs, installs, *writer_batch, waiting);
        });
        !started)
        return std::unexpected(started.error());

    std::vector<bool> keep;
    hvlib::Result<void> received;
    if (!force) {
        // A refused file is reported as changed, so that nothing is sent for it.
        keep.reserve(list.size());
        FolderPresence folders;
        for (std::size_t i = 0; i < list.size(); ++i)
            keep.push_back(refused[i] ||
                           changed_locally(std::string(list.cli_file(i)), list.local_mod_time(i), folders));
        hvlib::log::trace(target, "--> " + json_lists::write_bools(keep));
        received =
            hvlib::network::send_msg(connection->stream(), MsgFlag::Send, json_lists::write_bools(keep));
    }
    std::vector<std::optional<SyncJob>> pending;
    if (received)
        received = receive_files(wire, list, keep, refused, force, *batch,
                                 Outgoing{sender, pending, waiting, backlog}, stop, refusals);
    // Complete files already received are installed even when a later one failed.
    (void)sender.send_all(pending);
    if (received) (void)sender.send(std::nullopt);
    {
        // The writer sees the channel close once this sender goes.
        JobSender gone = std::move(sender);
    }
    // NOTE: the writer and the worker are waited for on failure too: they
    // only finish the files already complete, and no temporary file may
    // outlive the call.
    auto written = writer.join();
    auto outcome = worker.join();
    if (!received) return std::unexpected(received.error());
    if (!written) return std::unexpected(written.error());
    if (!outcome) return outcome;
    // What was written reaches the disk before the command reports success.
    batch->adopt_written(*writer_batch);
    if (auto flushed = batch->flush(); !flushed) return std::unexpected(flushed.error());
    if (!refusals.empty()) return hvlib::fail(upload::join_lines(refusals));
    return outcome;
}

} // namespace hvclib::sync
