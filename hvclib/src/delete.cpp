/*
 * Deletes files through the shared file operation request, then walks the server's delete items.
 * Each local copy is removed only when its claimed path lies inside the workspace and its
 * modification time equals the server's. Paths refused by the workspace check are collected and
 * fail the call only after every item is handled. A failed removal ends the call at once, and the
 * removals made before it stay done.
 */
#include "hvclib/src/delete.hpp"

#include "hvclib/src/file.hpp"
#include "hvclib/src/file_op.hpp"
#include "hvclib/src/upload.hpp"
#include "hvlib/src/log.hpp"

namespace hvclib::del {

namespace {

constexpr std::string_view target = "hvclib::delete";

// Passed to file_op::request for every delete, with the command code and log target.
constexpr file_op::FileOpCommand delete_op{command::CommandCode::DeleteFiles, target,
                                           "no files to be delete"};

} // namespace

hvlib::Result<hvlib::proto::DeleteInfo> delete_files(std::string_view server, std::string_view user,
                                                     std::string_view uid, std::string_view workspace,
                                                     std::vector<std::string> path_list, std::string rgx,
                                                     std::int64_t pending,
                                                     command::ReplyTimeout reply_timeout) {
    auto answer = file_op::request(delete_op, server, user, uid, workspace, std::move(path_list),
                                   std::move(rgx), pending, reply_timeout);
    if (!answer) return std::unexpected(answer.error());
    auto info = hvlib::proto::parse_delete_info(answer->detail);
    if (!info) return std::unexpected(info.error());
    const bounds::WorkspaceBounds& area = answer->area;

    std::int64_t deleted = 0;
    std::vector<std::string> refused;
    for (const hvlib::proto::DeleteItem& item : info->delete_item_list) {
        // Items with no client file have no local copy to touch.
        if (!item.client_file) continue;
        auto local = area.check_claimed(item.arc_file, *item.client_file, bounds::Reach::File);
        if (!local) {
            bounds::warn_unusable(target, local.error().detail);
            refused.push_back(std::move(local.error().detail));
            continue;
        }
        // A copy that is already gone is skipped and not counted.
        if (!file::exists(*local)) continue;
        // NOTE: only a copy whose time is the one the server recorded is
        // known to hold nothing of the user's; without both times the file stays.
        const auto modified = file::modified_millis(*local);
        if (!modified || !item.mod_time || *modified != *item.mod_time) continue;
        if (auto removed = file::remove_file(*local); !removed) return std::unexpected(removed.error());
        hvlib::log::info(target, "delete file -- " + *local);
        ++deleted;
    }
    hvlib::log::info(target, "delete " + std::to_string(deleted) + " local files");
    if (!refused.empty()) return hvlib::fail(upload::join_lines(refused));
    // Judged on what the server opened, not on what was removed: three items with no local copies
    // still count as something done.
    const bool nothing_done = info->delete_item_list.empty();
    return answer->warnings.unless_nothing_done(std::move(*info), nothing_done);
}

} // namespace hvclib::del
