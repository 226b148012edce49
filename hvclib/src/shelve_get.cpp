// Get shelved files: downloads on the caller's thread, installs on a worker.

#include "hvclib/src/file.hpp"
#include "hvclib/src/joined_worker.hpp"
#include "hvclib/src/shelve.hpp"
#include "hvclib/src/workspace.hpp"
#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/proto/index_path.hpp"
#include "hvlib/src/proto/reply_lists.hpp"
#include "hvlib/src/proto/request.hpp"

namespace hvclib::shelve {

namespace {

// Log target for this file's messages: the worker's install notes and the warnings about unusable
// paths are logged under it.
constexpr std::string_view target = "hvclib::shelve";

using command::Connection;
using command::MsgFlag;
using Outcome = bounds::WorkspaceBounds::Outcome;

// Receives the files of the download list and queues each complete one.
hvlib::Result<void> receive_files(Connection& connection, const std::vector<std::optional<std::string>>& list,
                                  const bounds::WorkspaceBounds& area, bool override_local,
                                  download::Batch& batch, const JobSender& jobs, ProgressReporter& progress,
                                  const std::optional<StopFlag>& stop) {
    // Walks every entry of the list, in the server's order. An entry without a value gets no
    // header and no body, yet it still counts one progress step and one stop check, so the total
    // set from list->size() is reached.
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i]) {
            const std::string& arc = *list[i];
            // Each entry with a value is preceded by a Recv message carrying an index path, and
            // its index must equal i. For the list [a, none, b], the server must send indexes 0
            // and 2, in that order.
            auto reply = connection.recv();
            if (!reply) return std::unexpected(reply.error());
            if (reply->mf != MsgFlag::Recv) return hvlib::fail("recv index path failed.");
            auto header = hvlib::proto::parse_index_path(reply->detail);
            if (!header) return std::unexpected(header.error());
            if (header->index != static_cast<std::int64_t>(i))
                return hvlib::fail("recv file index does not match.");

            // The arc path is placed by name. Any outcome but Inside is logged and ends the whole
            // receive: with the bounds text when the placement was refused, and with a plain
            // conversion failure otherwise.
            auto placement = area.place(arc, bounds::Reach::Name);
            if (placement.outcome != Outcome::Inside) {
                const std::string text = bounds::unusable_text(arc, placement);
                bounds::warn_unusable(target, text);
                if (placement.refused()) return hvlib::fail(text);
                return hvlib::fail(arc + " -- failed to convert to local path");
            }
            const std::string& local = placement.local_path;
            // An existing local file stops the receive before its body is read, unless
            // override_local is set. Jobs already queued stay with the worker.
            if (file::exists(local) && !override_local) {
                return hvlib::fail(local + " -- local file exists, use 'override' to override local files.");
            }
            // The body is written into a temporary file tied to the batch and to the target. The
            // job carries it to the worker, and only the worker puts it over the target.
            auto download = download::Download::begin(local, batch);
            if (!download) return std::unexpected(download.error());
            if (auto body = download->receive(connection.stream(), batch); !body)
                return std::unexpected(body.error());
            // A worker that has ended drops the job, and with it the temporary file.
            (void)jobs.send(GetShelvedJob{arc, std::move(*download)});
        }
        // The step and the stop check come after the file is queued, so a stop leaves every queued
        // file with the worker to be installed.
        progress.step();
        if (auto r = check_stop(stop); !r) return r;
    }
    return {};
}

} // namespace

// Returns the pairs installed so far once the channel yields nothing or the std::nullopt end
// marker. The first install error returns that error instead, and nothing more is received.
hvlib::Result<std::vector<PathPair>> get_shelved_worker(JobReceiver jobs) {
    std::vector<PathPair> installed;
    for (;;) {
        auto item = jobs.recv();
        if (!item || !*item) return installed;
        GetShelvedJob& job = **item;
        const std::string& local = job.download.target();
        hvlib::log::info(target, "getting " + job.arc_path + " -- " + local);
        // A pair is recorded only after its install succeeded, so the result lists just the files
        // now in place.
        if (auto done = job.download.install(); !done) return std::unexpected(done.error());
        installed.emplace_back(job.arc_path, local);
    }
}

// Order: workspace lookup, path mapping, request, the server's list, then worker, batch and
// receive. The worker runs before any file arrives, so installs overlap the download of later
// files.
hvlib::Result<std::vector<PathPair>>
get_shelved_files(std::string_view server, std::string_view user, std::string_view uid,
                  std::string_view workspace, std::int64_t pending, std::vector<std::string> paths,
                  std::string rgx, bool override_local, std::optional<ProgressSender> progress_sender,
                  std::optional<StopFlag> stop, command::IdleTimeout idle_timeout) {
    // A pending of -1 is refused before the server is contacted.
    if (pending == -1) return hvlib::fail("please offer valid pending to query");
    ProgressReporter progress(std::move(progress_sender));
    auto workspace_item =
        workspace::get_workspace(server, user, uid, workspace, command::lookup_wait(stop, idle_timeout));
    if (!workspace_item) return std::unexpected(workspace_item.error());
    std::vector<std::string> arcs;
    // Only the arc side of each mapped pair goes in the request; local paths are worked out again
    // for each received file through the bounds.
    for (auto& pair : map_path_pairs(std::move(paths), *workspace_item))
        arcs.push_back(std::move(pair.first));
    auto area = bounds::WorkspaceBounds::make(*workspace_item);
    if (!area) return std::unexpected(area.error());

    auto connection = Connection::open(
        server, command::CommandCode::GetShelvedFiles, command::Order::HostNameFirst,
        [&](std::string host) {
            return hvlib::proto::write_shelve_request(hvlib::proto::new_shelve_request(
                std::string(user), std::move(host), std::string(uid), std::string(workspace), std::move(arcs),
                std::move(rgx), pending, {}));
        },
        command::transfer_wait(stop, idle_timeout));
    if (!connection) return std::unexpected(connection.error());
    auto reply = connection->recv();
    if (!reply) return std::unexpected(reply.error());
    if (reply->mf != MsgFlag::Recv) return command::server_failure(std::move(reply->detail));
    // The list has one optional arc path per shelved file, and receive_files reads a body only for
    // the entries that have a value.
    auto list = hvlib::proto::parse_optional_text_list(reply->detail);
    if (!list) return std::unexpected(list.error());

    // The receiver moves into the worker thread and the sender stays here. The std::nullopt sent
    // after the receive is the end marker that lets the worker return.
    auto [sender, receiver] = channel::make_channel<std::optional<GetShelvedJob>>();
    JoinedWorker<std::vector<PathPair>> worker;
    if (auto started = worker.start(
            [jobs = std::move(receiver)]() mutable { return get_shelved_worker(std::move(jobs)); });
        !started)
        return std::unexpected(started.error());
    auto batch = download::Batch::create();
    if (!batch) return std::unexpected(batch.error());
    progress.start(static_cast<std::int64_t>(list->size()));
    auto received = receive_files(*connection, *list, *area, override_local, *batch, sender, progress, stop);
    (void)sender.send(std::nullopt);
    // NOTE: the worker is waited for on failure too: it only renames the files
    // already complete, and no temporary file may outlive the call.
    auto outcome = worker.join();
    // A receive error takes precedence over the worker's outcome. Files the worker already
    // installed stay installed.
    if (!received) return std::unexpected(received.error());
    // What was written reaches the disk before the command reports success.
    if (outcome) {
        // The batch is flushed only when the worker succeeded. A worker error is returned as it
        // is, without a flush.
        if (auto flushed = batch->flush(); !flushed) return std::unexpected(flushed.error());
    }
    progress.finish();
    return outcome;
}

} // namespace hvclib::shelve
