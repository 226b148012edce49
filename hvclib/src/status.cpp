#include "hvclib/src/status.hpp"

#include "hvlib/src/log.hpp"
#include "hvlib/src/platform/byte_stream.hpp"
#include "hvlib/src/proto/request.hpp"

#include <optional>

namespace hvclib::status {

namespace {

constexpr std::string_view log_target = "hvclib::status";

} // namespace

hvlib::Result<std::vector<hvlib::proto::StatusItem>>
get_status(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
           std::vector<std::string> path_list, std::string_view rgx, command::ReplyTimeout reply_timeout) {
    using Statuses = std::vector<hvlib::proto::StatusItem>;
    using command::MsgFlag;
    if (path_list.empty()) return hvlib::fail("no files to check status");
    auto connection = command::Connection::open(
        server, command::CommandCode::GetStatus, command::Order::HostNameFirst,
        [&](std::string host) {
            return hvlib::proto::write_status_request(hvlib::proto::new_status_request(
                std::string(user), std::move(host), std::string(uid), std::string(workspace),
                std::move(path_list), std::string(rgx)));
        },
        reply_timeout);
    if (!connection) return std::unexpected(std::move(connection.error()));

    std::optional<std::string> last_error;
    return command::reply_loop<Statuses>(
        *connection,
        [&](command::HvMsg reply) -> command::LoopStep<Statuses> {
            switch (reply.mf) {
            case MsgFlag::Ok:
                return hvlib::proto::parse_status_item_list(reply.detail);
            case MsgFlag::Error:
                hvlib::log::error(log_target, reply.detail);
                last_error = std::move(reply.detail);
                return std::nullopt;
            case MsgFlag::Warning:
                hvlib::log::warn(log_target, reply.detail);
                return std::nullopt;
            default:
                hvlib::log::error(log_target, reply.detail);
                return std::nullopt;
            }
        },
        [&](hvlib::HvError error) {
            // The server ends a refused status by closing the connection after
            // its Error replies; the last of them says why.
            if (error.detail == hvlib::platform::fill_failed_text && last_error)
                return hvlib::HvError(*last_error);
            return error;
        });
}

} // namespace hvclib::status
