/*
 * Asks the server for the status records of a list of paths over one GetStatus connection and
 * returns the parsed items of its reply.
 */
#include "hvclib/src/status.hpp"

#include "hvlib/src/proto/request.hpp"

namespace hvclib::status {

namespace {

constexpr std::string_view log_target = "hvclib::status";

} // namespace

hvlib::Result<std::vector<hvlib::proto::StatusItem>>
get_status(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
           std::vector<std::string> path_list, std::string_view rgx, const command::Wait& wait) {
    if (path_list.empty()) return hvlib::fail("no files to check status");
    auto connection = command::Connection::open(
        server, command::CommandCode::GetStatus, command::Order::HostNameFirst,
        [&](std::string host) {
            // Connection::open calls this with the host name, because the order is HostNameFirst.
            // The request is built here, so it carries that host.
            return hvlib::proto::write_status_request(hvlib::proto::new_status_request(
                std::string(user), std::move(host), std::string(uid), std::string(workspace),
                std::move(path_list), std::string(rgx)));
        },
        wait);
    if (!connection) return std::unexpected(std::move(connection.error()));

    // Each reply is read until a parsed status list arrives or the connection ends, as described
    // for get_status.
    return command::reply_loop_keeping_last_error(*connection, log_target,
                                                  hvlib::proto::parse_status_item_list);
}

} // namespace hvclib::status
