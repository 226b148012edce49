#include "hvclib/src/edit.hpp"

#include "hvclib/src/command.hpp"
#include "hvclib/src/file.hpp"
#include "hvclib/src/upload.hpp"
#include "hvclib/src/workspace.hpp"
#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/path.hpp"
#include "hvlib/src/proto/request.hpp"

namespace hvclib::edit {

namespace {

constexpr std::string_view target = "hvclib::edit";

using command::MsgFlag;
using Outcome = bounds::WorkspaceBounds::Outcome;

} // namespace

hvlib::Result<hvlib::proto::EditInfo> edit_files(std::string_view server, std::string_view user,
                                                 std::string_view uid, std::string_view workspace,
                                                 std::vector<std::string> path_list, std::string rgx,
                                                 std::int64_t pending) {
    if (hvlib::path::normalize_path_text(workspace).empty()) return hvlib::fail("workspace is empty");
    if (path_list.empty()) return hvlib::fail("no files to be edit");
    auto workspace_item = workspace::get_workspace(server, user, uid, workspace);
    if (!workspace_item) return std::unexpected(workspace_item.error());
    const bounds::WorkspaceBounds bounds(*workspace_item);

    auto connection = command::Connection::open(
        server, command::CommandCode::EditFiles, command::Order::HostNameFirst, [&](std::string host) {
            return hvlib::proto::write_file_op_request(hvlib::proto::new_file_op_request(
                std::string(user), std::move(host), std::string(uid), std::string(workspace), pending,
                std::move(path_list), std::move(rgx)));
        });
    if (!connection) return std::unexpected(connection.error());
    auto info = command::reply_loop<hvlib::proto::EditInfo>(
        *connection, [](command::HvMsg reply) -> command::LoopStep<hvlib::proto::EditInfo> {
            switch (reply.mf) {
            case MsgFlag::Ok:
                hvlib::log::info(target, reply.detail);
                return std::nullopt;
            case MsgFlag::Warning:
                hvlib::log::warn(target, reply.detail);
                return std::nullopt;
            case MsgFlag::Recv:
                return hvlib::proto::parse_edit_info(reply.detail);
            default:
                return hvlib::fail(reply.detail);
            }
        });
    if (!info) return std::unexpected(info.error());

    std::vector<std::string> refused;
    for (const std::string& arc : info->arc_file_list) {
        const auto placement = bounds.place(arc);
        if (placement.outcome == Outcome::Excluded || placement.outcome == Outcome::NotMapped) continue;
        if (placement.outcome == Outcome::Outside) {
            const std::string text = bounds::outside_text(placement.local_path);
            hvlib::log::error(target, text);
            refused.push_back(text);
            continue;
        }
        const std::string& local = placement.local_path;
        if (!file::exists(local)) {
            hvlib::log::warn(target, local + " -- local file doesn't exist");
            continue;
        }
        auto readonly = file::is_readonly(local);
        if (!readonly) return std::unexpected(readonly.error());
        if (*readonly) {
            if (auto cleared = file::set_readonly(local, false); !cleared)
                return std::unexpected(cleared.error());
        }
    }
    if (!refused.empty()) return hvlib::fail(upload::join_lines(refused));
    return info;
}

} // namespace hvclib::edit
