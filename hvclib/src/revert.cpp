#include "hvclib/src/revert.hpp"

#include "hvclib/src/command.hpp"
#include "hvclib/src/file.hpp"
#include "hvclib/src/pending_query.hpp"
#include "hvclib/src/status.hpp"
#include "hvclib/src/upload.hpp"
#include "hvclib/src/workspace.hpp"
#include "hvlib/src/hash.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/proto/request.hpp"

namespace hvclib::revert {

namespace {

constexpr std::string_view target = "hvclib::revert";

using Outcome = bounds::WorkspaceBounds::Outcome;

// Whether the local copy of an edited file still holds the server's contents.
// Its length is looked at first, so that a copy of another length is never
// opened; a look or an opening that is refused (outside the workspace, not a
// regular file) has logged why. A copy that cannot be read is not unchanged,
// but reads that Stop cut short are no verdict on the copy: they end the
// whole walk.
hvlib::Result<bool> unchanged_copy(const hvlib::proto::StatusItem& item, const std::string& local,
                                   bounds::SettledFolders& folders, hvlib::hash::FileHasher& hasher,
                                   const std::optional<StopFlag>& stop) {
    if (!item.size || !*item.size) return false;
    const std::int64_t size = **item.size;
    auto found = upload::look_local(folders, local, target);
    if (!found || !*found || static_cast<std::int64_t>((*found)->size) != size) return false;
    auto file = upload::open_local(folders, local, target);
    if (!file || static_cast<std::int64_t>(file->facts.size) != size) return false;
    auto digests = hasher.digests(file->fd.get(), file->facts.size);
    if (!digests) {
        if (auto going_on = check_stop(stop); !going_on) return std::unexpected(going_on.error());
        return false;
    }
    return item.hash && *item.hash &&
           **item.hash == hvlib::hash::content_hash_text(digests->content, digests->size);
}

} // namespace

bool is_existing_file(std::string_view path) {
    return file::is_existing_file(path);
}

hvlib::Result<EditedFilesPass> EditedFilesPass::create(const bounds::WorkspaceBounds& area,
                                                       std::optional<StopFlag> stop) {
    // The reads of one copy ask the flag too: a copy of gigabytes would
    // otherwise hold a Stop until its last byte.
    auto hasher = hvlib::hash::FileHasher::create(stop_interrupt(stop));
    if (!hasher) return std::unexpected(hasher.error());
    return EditedFilesPass(area, std::move(*hasher), std::move(stop));
}

hvlib::Result<std::vector<std::string>> hash_edited_files(std::vector<hvlib::proto::StatusItem> items,
                                                          EditedFilesPass& pass,
                                                          std::vector<std::string>& refused) {
    std::vector<std::string> kept;
    for (hvlib::proto::StatusItem& item : items) {
        if (auto going_on = check_stop(pass.m_stop); !going_on) return std::unexpected(going_on.error());
        if (item.self_edit_op != std::optional<std::string>("edit")) continue;
        if (!item.client_file || !*item.client_file) continue;
        auto local = pass.m_area->check_claimed(item.arc_file, **item.client_file, bounds::Reach::File);
        if (!local) {
            bounds::warn_unusable(target, local.error().detail);
            refused.push_back(std::move(local.error().detail));
            continue;
        }
        auto unchanged = unchanged_copy(item, *local, pass.m_folders, pass.m_hasher, pass.m_stop);
        if (!unchanged) return std::unexpected(unchanged.error());
        if (*unchanged) kept.push_back(std::move(item.arc_file));
    }
    // A Stop that came while the last record was looked at ends the walk
    // too: what was kept would otherwise pass for the whole answer.
    if (auto going_on = check_stop(pass.m_stop); !going_on) return std::unexpected(going_on.error());
    return kept;
}

hvlib::Result<std::vector<RevertedFile>> revert_files(std::string_view server, std::string_view user,
                                                      std::string_view uid, std::string_view workspace,
                                                      std::vector<std::string> path_list,
                                                      std::vector<std::int64_t> pending_list, std::string rgx,
                                                      bool unchanged, const command::Wait& wait) {
    if (path_list.empty() && pending_list.empty()) return hvlib::fail("no files to revert");
    auto workspace_item = workspace::get_workspace(server, user, uid, workspace, wait);
    if (!workspace_item) return std::unexpected(workspace_item.error());
    auto made = bounds::WorkspaceBounds::make(*workspace_item);
    if (!made) return std::unexpected(made.error());
    const bounds::WorkspaceBounds& area = *made;

    std::vector<std::string> refused;
    if (unchanged) {
        if (!path_list.empty()) return hvlib::fail("'unchanged' only suppert pending currently");
        auto pendings = pending::query_pending_lists(server, user, uid, pending_list, wait.reply_timeout);
        if (!pendings) return std::unexpected(pendings.error());
        std::vector<std::string> files;
        for (auto& info : *pendings)
            files.insert(files.end(), std::make_move_iterator(info.file_list.begin()),
                         std::make_move_iterator(info.file_list.end()));
        auto status = status::get_status(server, user, uid, workspace, std::move(files), "", wait);
        if (!status) return std::unexpected(status.error());
        auto pass = EditedFilesPass::create(area, wait.stop);
        if (!pass) return std::unexpected(pass.error());
        auto kept = hash_edited_files(std::move(*status), *pass, refused);
        if (!kept) return std::unexpected(kept.error());
        path_list = std::move(*kept);
        pending_list.clear();
        // NOTE: with nothing left to revert, an empty request would leave the
        // choice to the server; there is nothing to ask.
        if (path_list.empty()) {
            if (!refused.empty()) return hvlib::fail(upload::join_lines(refused));
            return std::vector<RevertedFile>{};
        }
    }

    auto connection = command::Connection::open(
        server, command::CommandCode::RevertFiles, command::Order::HostNameFirst,
        [&](std::string host) {
            return hvlib::proto::write_revert_request(hvlib::proto::new_revert_request(
                std::string(user), std::move(host), std::string(uid), std::string(workspace),
                std::move(path_list), std::move(pending_list), std::move(rgx), unchanged));
        },
        wait);
    if (!connection) return std::unexpected(connection.error());
    auto reverted = command::reply_loop_keeping_last_error(*connection, target,
                                                           hvlib::proto::parse_text_with_optional_text_list);
    if (!reverted) return std::unexpected(reverted.error());

    for (const auto& [arc, op] : *reverted) {
        auto placement = area.place(arc, bounds::Reach::File);
        if (placement.outcome != Outcome::Inside) {
            const std::string text = bounds::unusable_text(arc, placement);
            bounds::warn_unusable(target, text);
            if (placement.refused()) refused.push_back(text);
            continue;
        }
        if (op != std::optional<std::string>("edit") || !is_existing_file(placement.local_path)) continue;
        auto readonly = file::is_readonly(placement.local_path);
        if (!readonly) return std::unexpected(readonly.error());
        if (!*readonly) {
            if (auto set = file::set_readonly(placement.local_path, true); !set)
                return std::unexpected(set.error());
        }
    }
    if (!refused.empty()) return hvlib::fail(upload::join_lines(refused));
    return reverted;
}

} // namespace hvclib::revert
