/*
 * Shelves local files into a pending, lists what pendings hold shelved, and unshelves them.
 * shelve_files maps the given paths to arc and local pairs and expands folders into the files
 * below them. It then opens the ShelveFiles request, reads the file list the server answers, and
 * places and hashes each local copy. Next it exchanges the content hashes for one flag per file
 * and uploads only the files those flags leave unknown. Texts for paths left out gather in one
 * refused list, which fails the call at the end even when other files went through. list_shelved
 * and unshelve_files each send one request and read one reply.
 */
#include "hvclib/src/shelve.hpp"

#include "hvclib/src/add.hpp"
#include "hvclib/src/json_lists.hpp"
#include "hvclib/src/upload.hpp"
#include "hvclib/src/workspace.hpp"
#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/db/workspace.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/network.hpp"
#include "hvlib/src/path.hpp"
#include "hvlib/src/proto/reply_lists.hpp"
#include "hvlib/src/proto/request.hpp"
#include "hvlib/src/proto/request_upload.hpp"

#include <set>

namespace hvclib::shelve {

namespace {

// This is the log target of every warning here, and it is also passed to the upload helpers.
constexpr std::string_view target = "hvclib::shelve";

using command::Connection;
using command::MsgFlag;
using hvlib::db::workspace::MappedPath;
using hvlib::db::workspace::MappingEntry;

// Only the Excluded and NotMapped kinds are logged; a path of any other unmapped kind is dropped
// without a word.
void warn_unmapped(const std::string& path, const MappedPath& mapped) {
    if (mapped.kind() == MappedPath::Kind::Excluded) {
        hvlib::log::warn(target, path + " -- is disabled in workspace");
    } else if (mapped.kind() == MappedPath::Kind::NotMapped) {
        hvlib::log::warn(target, path + " -- is not mapped in workspace");
    }
}

// The arc paths to shelve: folders (arc paths ending with "/") stand for
// every regular file below their local folder. A folder is listed only when
// it lies inside the workspace on disk, links on the way resolved, so that
// the names of files elsewhere never reach the server; one that leads out is
// left out, and named in `refused`. Stop ends a listing between its entries.
hvlib::Result<std::vector<std::string>> expand_arc_list(const std::vector<PathPair>& pairs,
                                                        const bounds::WorkspaceBounds& area,
                                                        std::vector<std::string>& refused,
                                                        const std::optional<StopFlag>& stop) {
    // arcs keeps the order in which paths came, and seen drops repeats. A file named directly and
    // again under one of its folders is sent once, at its first place.
    std::vector<std::string> arcs;
    std::set<std::string> seen;
    auto keep = [&](std::string arc) {
        if (seen.insert(arc).second) arcs.push_back(std::move(arc));
    };
    // One interrupt serves every folder listing, so a Stop set during any of them ends the whole
    // expansion.
    const hvlib::platform::Interrupt interrupt = stop_interrupt(stop);
    for (const auto& [arc, local] : pairs) {
        // A file arc is kept as given; its local copy is looked at only after the server has
        // answered.
        if (!arc.ends_with('/')) {
            keep(arc);
            continue;
        }
        // The check is made on the local folder before a single entry below it is listed.
        if (!area.folder_reachable(local)) {
            std::string text = bounds::outside_text(local);
            bounds::warn_unusable(target, text);
            refused.push_back(std::move(text));
            continue;
        }
        // An error of the listing ends the expansion with that error, and nothing gathered so far
        // is returned.
        auto found = add::files_below(area, local, interrupt);
        if (!found) return std::unexpected(found.error());
        for (std::string& text : found->refused) {
            bounds::warn_unusable(target, text);
            refused.push_back(std::move(text));
        }
        for (const std::string& file : found->files) {
            // Files found below are mapped back to arc paths through the workspace rules. One the
            // rules exclude or do not map is warned about and skipped, not refused.
            MappedPath mapped = hvlib::db::workspace::map_local_to_arc(file, area.rules());
            if (mapped.is_mapped()) {
                keep(mapped.text());
            } else {
                warn_unmapped(file, mapped);
            }
        }
    }
    return arcs;
}

// This is shared by shelve, list and unshelve, which differ in code, arcs and pending fields.
// Shelve and unshelve name one pending and no list; list sends -1 and the pendings to query.
hvlib::Result<Connection> open_request(std::string_view server, std::string_view user, std::string_view uid,
                                       std::string_view workspace, command::CommandCode code,
                                       std::vector<std::string> arcs, std::string rgx, std::int64_t pending,
                                       std::vector<std::int64_t> pendings, const command::Wait& wait = {}) {
    return Connection::open(
        server, code, command::Order::HostNameFirst,
        [&](std::string host) {
            return hvlib::proto::write_shelve_request(hvlib::proto::new_shelve_request(
                std::string(user), std::move(host), std::string(uid), std::string(workspace), std::move(arcs),
                std::move(rgx), pending, std::move(pendings)));
        },
        wait);
}

// The first loop of a shelve: permission notes until the server names the files.
hvlib::Result<std::vector<std::string>> receive_shelve_list(Connection& connection) {
    // Returning nullopt reads the next reply. A Warning names files the user may not shelve,
    // logged entry by entry, and Recv ends the loop with the server's file list. Any other flag
    // fails with the reply's text.
    return command::reply_loop<std::vector<std::string>>(
        connection, [](command::HvMsg reply) -> command::LoopStep<std::vector<std::string>> {
            if (reply.mf == MsgFlag::Warning) {
                auto denied = hvlib::proto::parse_text_list(reply.detail);
                if (!denied) return std::unexpected(denied.error());
                for (const std::string& text : *denied)
                    hvlib::log::warn(target, text + " -- no permission");
                return std::nullopt;
            }
            if (reply.mf == MsgFlag::Recv) return hvlib::proto::parse_text_list(reply.detail);
            return command::server_failure(std::move(reply.detail));
        });
}

// A transport error passes through unchanged, and a reply not flagged Recv fails with its text.
hvlib::Result<std::vector<std::string>> read_text_list(hvlib::Result<command::HvMsg> reply) {
    if (!reply) return std::unexpected(reply.error());
    if (reply->mf != MsgFlag::Recv) return command::server_failure(std::move(reply->detail));
    return hvlib::proto::parse_text_list(reply->detail);
}

} // namespace

std::vector<PathPair> map_path_pairs(std::vector<std::string> paths,
                                     const hvlib::proto::WorkspaceItem& workspace) {
    // The rules are parsed once for the whole list.
    const std::vector<MappingEntry> rules =
        hvlib::db::workspace::parse_mapping(workspace.root, workspace.mapping);
    std::vector<PathPair> pairs;
    std::set<PathPair> seen;
    for (std::string& given : paths) {
        // Paths are normalized first, so spellings that normalize alike meet in seen as one pair.
        std::string path = hvlib::path::normalize_path(std::move(given));
        // A leading // marks an arc path, which is mapped to its local place; anything else is a
        // local path, mapped to its arc.
        const bool is_arc = path.starts_with("//");
        MappedPath mapped = is_arc ? hvlib::db::workspace::map_arc_to_local(path, rules)
                                   : hvlib::db::workspace::map_local_to_arc(path, rules);
        if (!mapped.is_mapped()) {
            warn_unmapped(path, mapped);
            continue;
        }
        // Each pair holds the arc path first and the local path second, whichever side was given.
        PathPair pair = is_arc ? PathPair{path, mapped.text()} : PathPair{mapped.text(), path};
        // Duplicates compare on both halves, and the first occurrence keeps its place.
        if (seen.insert(pair).second) pairs.push_back(std::move(pair));
    }
    return pairs;
}

hvlib::Result<std::vector<std::string>>
upload_shelved_files(const std::vector<std::string>& files, const ShelveLocalFiles& local,
                     const std::vector<std::optional<bool>>& known, bounds::SettledFolders& folders,
                     Connection& connection, ProgressReporter& progress,
                     const std::optional<StopFlag>& stop) {
    // The walk covers only indexes that all four lists hold, so no index runs past any of them.
    const std::size_t count =
        std::min({files.size(), local.local_paths.size(), local.digests.size(), known.size()});
    auto uploader = upload::Uploader::create(connection.stream(), folders, target,
                                             "local file is changed during shelving.", stop);
    if (!uploader) return std::unexpected(uploader.error());
    auto walked = uploader->walk(
        count,
        [&](std::size_t i) -> hvlib::Result<void> {
            // Nothing is sent for a file without a digest (not placed, missing or refused), for
            // one whose flag is absent, or for one the server flags true.
            if (!local.digests[i] || !known[i] || *known[i]) return {};
            // The header carries the file's index in the server's list together with its arc path.
            const hvlib::proto::IndexPath header{static_cast<std::int64_t>(i), files[i]};
            if (auto sent = uploader->send_header(hvlib::proto::write_index_path(header)); !sent) return sent;
            if (!local.local_paths[i]) return hvlib::fail("failed to find local path for " + files[i]);
            if (auto sent = uploader->upload(*local.local_paths[i], *local.digests[i]); !sent)
                return std::unexpected(sent.error());
            return {};
        },
        progress);
    if (!walked) return std::unexpected(walked.error());
    // After the last file, the server's final reply is read as a text list. The given text is the
    // failure when no answer comes.
    return upload::receive_outcome(
               connection, stop,
               "no answer from the server after every file was sent: the files may have been shelved",
               [](std::string_view detail) { return hvlib::proto::parse_text_list(detail); })
        .result;
}

hvlib::Result<std::vector<std::string>>
shelve_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
             std::int64_t pending, std::vector<std::string> paths, std::string rgx,
             std::optional<ProgressSender> progress_sender, std::optional<StopFlag> stop,
             command::IdleTimeout idle_timeout) {
    // The reporter is made first, so any early return drops the sender and the receiver sees the
    // channel close instead of a finish report.
    ProgressReporter progress(std::move(progress_sender));
    // The lookup waits under lookup_wait and the shelve connection under transfer_wait, both built
    // from the same stop flag and idle timeout.
    auto workspace_item =
        workspace::get_workspace(server, user, uid, workspace, command::lookup_wait(stop, idle_timeout));
    if (!workspace_item) return std::unexpected(workspace_item.error());
    auto made = bounds::WorkspaceBounds::make(*workspace_item);
    if (!made) return std::unexpected(made.error());
    const bounds::WorkspaceBounds& area = *made;
    std::vector<std::string> refused;
    auto arcs = expand_arc_list(map_path_pairs(std::move(paths), *workspace_item), area, refused, stop);
    if (!arcs) return std::unexpected(arcs.error());
    // With nothing to shelve, no request is opened; the failure names the refused paths when there
    // are any.
    if (arcs->empty())
        return hvlib::fail(refused.empty() ? "no files to be shelved" : upload::join_lines(refused));

    auto connection =
        open_request(server, user, uid, workspace, command::CommandCode::ShelveFiles, std::move(*arcs),
                     std::move(rgx), pending, {}, command::transfer_wait(stop, idle_timeout));
    if (!connection) return std::unexpected(connection.error());
    // files is the server's list. local_paths, digests and the flags below all follow its order,
    // one entry per file.
    auto files = receive_shelve_list(*connection);
    if (!files) return std::unexpected(files.error());

    ShelveLocalFiles local;
    for (const std::string& arc : *files) {
        // The texts first; the folders judge the links on the way on the disk.
        auto placement = area.place_by_name(arc);
        // Only an Inside placement gets a local path; every other outcome keeps a nullopt at the
        // file's index.
        if (placement.outcome == bounds::WorkspaceBounds::Outcome::Inside) {
            local.local_paths.emplace_back(std::move(placement.local_path));
            continue;
        }
        const std::string text = bounds::unusable_text(arc, placement);
        bounds::warn_unusable(target, text);
        // Outcomes that do not count as refused are only warned about and never reach the final
        // failure text.
        if (placement.refused()) refused.push_back(text);
        local.local_paths.emplace_back(std::nullopt);
    }
    // Each folder's place inside the workspace is settled once a pass, not
    // once a file.
    bounds::SettledFolders folders(area);
    auto hasher = hvlib::hash::FileHasher::create(stop_interrupt(stop));
    if (!hasher) return std::unexpected(hasher.error());
    // The digest slot is pushed before any skip, so digests stays index for index with
    // local_paths.
    for (const auto& path : local.local_paths) {
        // Stop is checked before each copy here, and also within its reads through the hasher's
        // interrupt.
        if (auto r = check_stop(stop); !r) return std::unexpected(r.error());
        local.digests.emplace_back(std::nullopt);
        if (!path) continue;
        auto found = upload::look_local(folders, *path, target);
        if (!found) {
            // Left out like a path outside the mapping, and named at the end.
            refused.push_back(found.error().detail);
            continue;
        }
        // A copy that is not there only gets a warning and no digest, so it is neither uploaded
        // nor refused.
        if (!*found) {
            hvlib::log::warn(target, *path + " doesn't exist, ignore");
            continue;
        }
        auto hashed = upload::hash_local(*hasher, folders, *path, target);
        // A hashing failure ends the shelve. unless_stopped turns one that came while the flag was
        // set into the stop text.
        if (!hashed) return std::unexpected(unless_stopped(stop, std::move(hashed.error())));
        local.digests.back() = hashed->digests;
    }

    // There is one hash text per file, none where no digest was made, written as a list of
    // optional texts in file order.
    std::vector<std::optional<hvlib::hash::ContentHash>> content_hashes;
    for (const auto& digests : local.digests) {
        content_hashes.push_back(
            digests ? std::optional(hvlib::hash::content_hash_text(digests->content, digests->size))
                    : std::nullopt);
    }
    auto flags = upload::exchange_hashes(
        *connection, json_lists::write_optional_texts(content_hashes),
        "hash lock issue, you can try later or contact the user locking files.", target);
    if (!flags) return std::unexpected(flags.error());
    // exchange_hashes returns the flags as text, and parse_optional_bool_list turns them into one
    // optional flag per entry.
    auto known = hvlib::proto::parse_optional_bool_list(*flags);
    if (!known) return std::unexpected(known.error());
    // A flag count that differs from the file count ends the call before anything is uploaded.
    if (auto r = upload::check_flag_count(known->size(), files->size()); !r)
        return std::unexpected(r.error());

    // The total counts every file of the server's list, skipped ones too. finish is reported
    // whether the upload succeeded or failed.
    progress.start(static_cast<std::int64_t>(files->size()));
    auto result = upload_shelved_files(*files, local, *known, folders, *connection, progress, stop);
    progress.finish();
    // NOTE: where the server kept others, a failure that named only the
    // files left out would read as if nothing had been shelved.
    if (result && !refused.empty()) {
        // For example, two refused paths and three files shelved give the two lines, then "files
        // shelved all the same: 3".
        std::string text = upload::join_lines(refused);
        if (!result->empty()) text += "\nfiles shelved all the same: " + std::to_string(result->size());
        return hvlib::fail(std::move(text));
    }
    return result;
}

hvlib::Result<std::vector<ShelvedTexts>> list_shelved(std::string_view server, std::string_view user,
                                                      std::string_view uid, std::string_view workspace,
                                                      std::vector<std::int64_t> pendings, std::string rgx,
                                                      command::ReplyTimeout reply_timeout) {
    // The numbers are copied before pendings is moved into the request, so each one can be paired
    // with its list.
    const std::vector<std::int64_t> numbers = pendings;
    // No arcs and pending -1 are sent; the numbers in pendings are what the server is asked about.
    auto connection = open_request(server, user, uid, workspace, command::CommandCode::ListShelved, {},
                                   std::move(rgx), -1, std::move(pendings), reply_timeout);
    if (!connection) return std::unexpected(connection.error());
    auto reply = connection->recv();
    if (!reply) return std::unexpected(reply.error());
    if (reply->mf != MsgFlag::Recv) return command::server_failure(std::move(reply->detail));
    auto lists = hvlib::proto::parse_text_list_list(reply->detail);
    if (!lists) return std::unexpected(lists.error());
    // NOTE: lists that do not pair up with the pendings asked for cannot be
    // told apart; pairing the shorter would hide what went missing.
    if (lists->size() != numbers.size()) {
        return hvlib::fail("the server answered " + std::to_string(lists->size()) + " lists for " +
                           std::to_string(numbers.size()) + " pendings");
    }
    std::vector<ShelvedTexts> out;
    // Lists pair with the pendings by index: pendings {5, 7} with lists [[a], [b, c]] give (5,
    // [a]) and (7, [b, c]).
    for (std::size_t i = 0; i < numbers.size(); ++i)
        out.emplace_back(numbers[i], std::move((*lists)[i]));
    return out;
}

hvlib::Result<std::vector<std::string>> unshelve_files(std::string_view server, std::string_view user,
                                                       std::string_view uid, std::string_view workspace,
                                                       std::int64_t pending, std::vector<std::string> paths,
                                                       std::string rgx, command::ReplyTimeout reply_timeout) {
    // A pending of -1 is refused before anything is sent.
    if (pending == -1) return hvlib::fail("please offer valid pending to query");
    // The workspace is looked up only to map the given paths. Pairs keep their arc halves, and
    // folder arcs go out unexpanded.
    auto workspace_item = workspace::get_workspace(server, user, uid, workspace, reply_timeout);
    if (!workspace_item) return std::unexpected(workspace_item.error());
    std::vector<std::string> arcs;
    for (auto& pair : map_path_pairs(std::move(paths), *workspace_item))
        arcs.push_back(std::move(pair.first));
    auto connection = open_request(server, user, uid, workspace, command::CommandCode::UnshelveFiles,
                                   std::move(arcs), std::move(rgx), pending, {}, reply_timeout);
    if (!connection) return std::unexpected(connection.error());
    // There is one reply: Recv gives the text list, and any other flag fails with its text.
    return read_text_list(connection->recv());
}

} // namespace hvclib::shelve
