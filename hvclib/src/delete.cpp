#include "hvclib/src/delete.hpp"

#include "hvclib/src/command.hpp"
#include "hvclib/src/file.hpp"
#include "hvclib/src/upload.hpp"
#include "hvclib/src/workspace.hpp"
#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/path.hpp"
#include "hvlib/src/proto/request.hpp"

namespace hvclib::del {

namespace {

constexpr std::string_view target = "hvclib::delete";

using command::MsgFlag;

bool blank(std::string_view text) {
    return hvlib::path::normalize_path_text(text).empty();
}

} // namespace

hvlib::Result<hvlib::proto::DeleteInfo> delete_files(std::string_view server, std::string_view user,
                                                     std::string_view uid, std::string_view workspace,
                                                     std::vector<std::string> path_list, std::string rgx,
                                                     std::int64_t pending) {
    if (blank(workspace)) return hvlib::fail("workspace is empty");
    if (path_list.empty()) return hvlib::fail("no files to be delete");
    // The local files to remove are named by the server; the workspace tells
    // where the server may name them.
    auto workspace_item = workspace::get_workspace(server, user, uid, workspace);
    if (!workspace_item) return std::unexpected(workspace_item.error());
    const bounds::WorkspaceBounds bounds(*workspace_item);

    auto connection = command::Connection::open(
        server, command::CommandCode::DeleteFiles, command::Order::HostNameFirst, [&](std::string host) {
            return hvlib::proto::write_file_op_request(hvlib::proto::new_file_op_request(
                std::string(user), std::move(host), std::string(uid), std::string(workspace), pending,
                std::move(path_list), std::move(rgx)));
        });
    if (!connection) return std::unexpected(connection.error());
    auto info = command::reply_loop<hvlib::proto::DeleteInfo>(
        *connection, [](command::HvMsg reply) -> command::LoopStep<hvlib::proto::DeleteInfo> {
            switch (reply.mf) {
            case MsgFlag::Ok:
                hvlib::log::info(target, reply.detail);
                return std::nullopt;
            case MsgFlag::Warning:
                hvlib::log::warn(target, reply.detail);
                return std::nullopt;
            case MsgFlag::Recv:
                return hvlib::proto::parse_delete_info(reply.detail);
            default:
                return hvlib::fail(reply.detail);
            }
        });
    if (!info) return std::unexpected(info.error());

    std::int64_t deleted = 0;
    std::vector<std::string> refused;
    for (const hvlib::proto::DeleteItem& item : info->delete_item_list) {
        if (!item.client_file) continue;
        auto local = bounds.check_claimed(item.arc_file, *item.client_file);
        if (!local) {
            hvlib::log::error(target, local.error().detail);
            refused.push_back(std::move(local.error().detail));
            continue;
        }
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
    return info;
}

} // namespace hvclib::del
