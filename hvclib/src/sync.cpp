#include "hvclib/src/sync.hpp"

#include "hvclib/src/command.hpp"
#include "hvclib/src/file.hpp"
#include "hvclib/src/joined_worker.hpp"
#include "hvclib/src/json_lists.hpp"
#include "hvclib/src/upload.hpp"
#include "hvclib/src/workspace.hpp"
#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/base64.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/network.hpp"
#include "hvlib/src/proto/reader.hpp"
#include "hvlib/src/proto/request.hpp"

namespace hvclib::sync {

namespace {

constexpr std::string_view target = "hvclib::sync";

using command::Connection;
using command::MsgFlag;

std::string version_text(const SyncFile& file) {
    return file.version ? std::to_string(*file.version) : "";
}

// A removal carries no content identity, whether the field is absent or empty.
bool has_contents(const SyncFile& file) {
    return file.hash && *file.hash;
}

std::optional<std::int64_t> announced_size(const SyncFile& file) {
    if (file.size && *file.size) return **file.size;
    return std::nullopt;
}

bool changed_locally(const SyncFile& file) {
    if (!file::exists(file.cli_file)) return false;
    auto modified = file::modified_millis(file.cli_file);
    if (!modified) {
        hvlib::log::warn(target, file.cli_file + " -- failed to get local file's modified time, ignore");
        return true;
    }
    if (!file.local_mod_time) {
        hvlib::log::warn(target, file.cli_file + " -- different local file exists, ignore");
        return true;
    }
    if (*file.local_mod_time != *modified) {
        hvlib::log::warn(target, file.cli_file + " -- local file has been modified, ignore");
        return true;
    }
    return false;
}

// The replies before the list: notes are logged; Ok means nothing to sync.
hvlib::Result<std::optional<std::string>> receive_list_text(Connection& connection) {
    return command::reply_loop<std::optional<std::string>>(
        connection, [](command::HvMsg reply) -> command::LoopStep<std::optional<std::string>> {
            switch (reply.mf) {
            case MsgFlag::Ok:
                hvlib::log::info(target, reply.detail);
                return std::optional<std::string>();
            case MsgFlag::Warning:
                hvlib::log::warn(target, reply.detail);
                return std::nullopt;
            case MsgFlag::Recv:
                return std::optional<std::string>(std::move(reply.detail));
            default:
                hvlib::log::error(target, reply.detail);
                return std::nullopt;
            }
        });
}

hvlib::Result<void> check_file_header(const command::HvMsg& header, const SyncFile& file, bool force) {
    const std::string expected = std::to_string(file.file_id);
    if (force) {
        if (header.mf != MsgFlag::Recv || header.detail != expected) {
            return hvlib::fail("unmatch file id, current id:" + expected + ", recv id:" + header.detail);
        }
        return {};
    }
    if (header.mf != MsgFlag::Recv) return hvlib::fail("failed to get file's changed status from client.");
    auto id = hvlib::proto::json::read_json<std::int64_t>(header.detail);
    if (!id) return std::unexpected(id.error());
    if (*id != file.file_id) {
        return hvlib::fail("unmatch file id, current id:" + expected + ", recv id:" + std::to_string(*id));
    }
    return {};
}

// Receives the header (and the contents, where they come) of every entry and
// queues the work for the worker. Entries whose place is refused are only
// read past; a body of another size than the list announced is not put in
// place, and its text joins the refusals.
hvlib::Result<void> receive_files(Connection& connection, const std::vector<SyncFile>& files,
                                  const std::vector<bool>& keep, const std::vector<bool>& refused, bool force,
                                  const JobSender& jobs, const std::optional<StopFlag>& stop,
                                  std::vector<std::string>& refusals) {
    download::LeftoverSweep sweep;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const SyncFile& file = files[i];
        if (auto r = check_stop(stop); !r) return r;
        auto header = connection.recv();
        if (!header) return std::unexpected(header.error());
        if (auto r = check_file_header(*header, file, force); !r) return r;
        if (!force && keep[i]) continue;
        if (refused[i]) {
            if (has_contents(file)) {
                if (auto r = download::discard_body(connection.stream()); !r) return r;
            }
            continue;
        }
        if (!has_contents(file)) {
            (void)jobs.send(SyncJob{file, std::nullopt});
            continue;
        }
        auto download = download::Download::begin(file.cli_file, sweep);
        if (!download) return std::unexpected(download.error());
        const auto size = announced_size(file);
        auto body = download->receive(connection.stream(), size);
        if (!body) return std::unexpected(body.error());
        if (*body == download::Download::Body::WrongSize) {
            refusals.push_back(download->wrong_size_text(*size));
            hvlib::log::warn(target, refusals.back());
            continue;
        }
        // A worker that has ended drops the job, and with it the temporary file.
        (void)jobs.send(SyncJob{file, std::move(*download)});
    }
    return {};
}

} // namespace

void collect_changed_flags(const std::vector<SyncFile>& files, std::vector<bool>& flags) {
    for (const SyncFile& file : files)
        flags.push_back(changed_locally(file));
}

hvlib::Result<std::vector<SyncedFile>> sync_file_worker(SyncWorkerContext context) {
    std::vector<SyncedFile> synced;
    auto report = [&] {
        ++context.done;
        if (context.progress) (void)context.progress->send(ProgressCount{context.done, context.total});
    };
    for (;;) {
        auto item = context.jobs.recv();
        if (!item) return synced;
        if (!*item) {
            if (context.progress) (void)context.progress->send(std::nullopt);
            return synced;
        }
        SyncJob& job = **item;
        const SyncFile& file = job.file;
        if (!job.download) {
            if (file::exists(file.cli_file)) {
                if (auto removed = file::remove_file(file.cli_file); !removed)
                    return std::unexpected(removed.error());
            }
            report();
            continue;
        }
        hvlib::log::info(target, "sync " + file.arc_file + "#" + version_text(file) + " -- " + file.cli_file);
        if (auto r = job.download->make_readonly(); !r) return std::unexpected(r.error());
        if (auto r = job.download->install(); !r) return std::unexpected(r.error());
        auto modified = file::modified_millis(file.cli_file);
        if (!modified) return std::unexpected(modified.error());
        if (auto sent =
                hvlib::network::send_msg(context.connection, MsgFlag::Send, std::to_string(*modified));
            !sent)
            return std::unexpected(sent.error());
        synced.push_back(SyncedFile{file.arc_file, file.cli_file, version_text(file)});
        report();
    }
}

hvlib::Result<std::vector<SyncedFile>>
sync_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
           std::vector<std::string> path_list, std::vector<std::int64_t> change_list, bool force,
           std::string rgx, std::optional<ProgressSender> progress, std::optional<StopFlag> stop) {
    if (path_list.empty() && change_list.empty()) return hvlib::fail("no files to sync");
    // The server names the local files; the workspace tells where it may.
    auto workspace_item =
        workspace::get_workspace(server, user, uid, workspace, command::until_stopped(stop));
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
        command::until_stopped(stop));
    if (!connection) return std::unexpected(connection.error());
    auto list_text = receive_list_text(*connection);
    if (!list_text) return std::unexpected(list_text.error());
    if (!*list_text) return std::vector<SyncedFile>{};
    auto bytes = hvlib::base64::decode(**list_text);
    if (!bytes) return hvlib::fail("failed to decode syn file list bytes, err: " + bytes.error().detail);
    auto files = hvlib::proto::read_sync_file_list(*bytes);
    if (!files) return std::unexpected(files.error());

    // Each local path is taken only where the mapping puts the arc path.
    std::vector<bool> refused(files->size(), false);
    std::vector<std::string> refusals;
    for (std::size_t i = 0; i < files->size(); ++i) {
        SyncFile& file = (*files)[i];
        // The download replaces the name itself: only the folders above it matter.
        auto local = area->check_claimed(file.arc_file, file.cli_file, bounds::Reach::Name);
        if (local) {
            file.cli_file = std::move(*local);
            continue;
        }
        bounds::warn_unusable(target, local.error().detail);
        refusals.push_back(std::move(local.error().detail));
        refused[i] = true;
    }

    const auto total = static_cast<std::int64_t>(files->size());
    std::optional<ProgressSender> worker_progress = progress;
    if (progress) (void)progress->send(ProgressCount{0, total});
    progress.reset();

    auto second_handle = connection->stream().try_clone();
    if (!second_handle) return std::unexpected(second_handle.error());
    auto [sender, receiver] = channel::make_channel<std::optional<SyncJob>>();
    JoinedWorker<std::vector<SyncedFile>> worker;
    if (auto started =
            worker.start([context = SyncWorkerContext{std::move(receiver), std::move(worker_progress),
                                                      std::move(*second_handle), 0, total}]() mutable {
                return sync_file_worker(std::move(context));
            });
        !started)
        return std::unexpected(started.error());

    std::vector<bool> keep;
    hvlib::Result<void> received;
    if (!force) {
        // A refused file is reported as changed, so that nothing is sent for it.
        for (std::size_t i = 0; i < files->size(); ++i)
            keep.push_back(refused[i] || changed_locally((*files)[i]));
        hvlib::log::trace(target, "--> " + json_lists::write_bools(keep));
        received =
            hvlib::network::send_msg(connection->stream(), MsgFlag::Send, json_lists::write_bools(keep));
    }
    if (received) received = receive_files(*connection, *files, keep, refused, force, sender, stop, refusals);
    if (received) (void)sender.send(std::nullopt);
    {
        // The worker sees the channel close once this sender goes.
        JobSender gone = std::move(sender);
    }
    // NOTE: the worker is waited for on failure too: it only installs the files
    // already complete, and no temporary file may outlive the call.
    auto outcome = worker.join();
    if (!received) return std::unexpected(received.error());
    if (outcome && !refusals.empty()) return hvlib::fail(upload::join_lines(refusals));
    return outcome;
}

} // namespace hvclib::sync
