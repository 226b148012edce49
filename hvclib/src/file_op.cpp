/*
 * Runs the request shared by file commands whose local changes the server decides. The workspace
 * and path list are checked, and the workspace record is fetched to bound local paths. A
 * connection then loops over replies: Ok is logged, Warning is logged and kept in Warnings, Recv
 * ends the loop with its detail, and any other flag fails. The warnings travel on in Answer, so
 * callers can put them ahead of later failures.
 */
#include "hvclib/src/file_op.hpp"

#include "hvclib/src/upload.hpp"
#include "hvclib/src/workspace.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/path.hpp"
#include "hvlib/src/proto/request.hpp"

namespace hvclib::file_op {

void Warnings::note(std::string detail) {
    hvlib::log::warn(m_log_target, detail);
    m_texts.push_back(std::move(detail));
}

// For text already logged elsewhere: kept for the final error without being logged a second time.
void Warnings::keep_logged(std::string detail) {
    m_texts.push_back(std::move(detail));
}

hvlib::HvError Warnings::refused(std::string refusal) const {
    // With no warnings the refusal is a plain server error; otherwise the warnings come first.
    if (m_texts.empty()) return command::server_error(std::move(refusal));
    return ahead_of(std::move(refusal));
}

hvlib::HvError Warnings::broken_off(hvlib::HvError failure) const {
    // With warnings, only the failure's detail survives, appended to a new error after the
    // warnings.
    if (m_texts.empty()) return failure;
    return ahead_of(std::move(failure.detail));
}

// logged marks how much of the detail was already logged through note. For example, warning text
// of 5 characters and the ending "denied" give a 12-character detail with logged 6.
hvlib::HvError Warnings::ahead_of(std::string ending) const {
    hvlib::HvError error(upload::join_lines(m_texts));
    // The separating newline is added only when there is an ending, so an empty ending leaves no
    // trailing newline.
    if (!ending.empty()) error.detail += '\n';
    error.logged = error.detail.size();
    error.detail += ending;
    return error;
}

hvlib::Result<Answer> request(const FileOpCommand& op, std::string_view server, std::string_view user,
                              std::string_view uid, std::string_view workspace,
                              std::vector<std::string> path_list, std::string rgx, std::int64_t pending,
                              command::ReplyTimeout reply_timeout) {
    using command::MsgFlag;
    // Both checks fail before any server is contacted.
    if (hvlib::path::normalize_path_text(workspace).empty()) return hvlib::fail("workspace is empty");
    if (path_list.empty()) return hvlib::fail(std::string(op.no_files_text));
    // The local files to change are named by the server; the workspace tells
    // where the server may name them.
    auto workspace_item = workspace::get_workspace(server, user, uid, workspace, reply_timeout);
    if (!workspace_item) return std::unexpected(workspace_item.error());
    auto area = bounds::WorkspaceBounds::make(*workspace_item);
    if (!area) return std::unexpected(area.error());

    auto connection = command::Connection::open(
        server, op.code, command::Order::HostNameFirst,
        [&](std::string host) {
            return hvlib::proto::write_file_op_request(hvlib::proto::new_file_op_request(
                std::string(user), std::move(host), std::string(uid), std::string(workspace), pending,
                std::move(path_list), std::move(rgx)));
        },
        reply_timeout);
    if (!connection) return std::unexpected(connection.error());
    Warnings warnings(op.log_target);
    // Returning nullopt asks for another reply, and a value ends the loop; the last lambda turns a
    // broken conversation into an error that keeps the warnings.
    auto detail = command::reply_loop<std::string>(
        *connection,
        [&](command::HvMsg reply) -> command::LoopStep<std::string> {
            switch (reply.mf) {
            case MsgFlag::Ok:
                hvlib::log::info(op.log_target, reply.detail);
                return std::nullopt;
            case MsgFlag::Warning:
                warnings.note(std::move(reply.detail));
                return std::nullopt;
            case MsgFlag::Recv:
                return std::move(reply.detail);
            default:
                return std::unexpected(warnings.refused(std::move(reply.detail)));
            }
        },
        [&warnings](hvlib::HvError error) { return warnings.broken_off(std::move(error)); });
    if (!detail) return std::unexpected(detail.error());
    // The bounds, Recv detail and warnings all go to the caller, which places the named files and
    // builds its own result.
    return Answer{std::move(*area), std::move(*detail), std::move(warnings)};
}

} // namespace hvclib::file_op
