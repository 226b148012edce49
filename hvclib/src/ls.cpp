/*
 * Sends one ListArcPaths request, opened with Order::ConnectFirst, unlike the other commands here.
 * Replies are then read until a Recv carries the listing or an Error ends the request.
 */
#include "hvclib/src/ls.hpp"

#include "hvlib/src/log.hpp"
#include "hvlib/src/proto/request.hpp"

namespace hvclib::ls {

namespace {

constexpr std::string_view log_target = "hvclib::ls";

} // namespace

hvlib::Result<std::vector<hvlib::proto::TextWithTexts>>
list_arc_paths(std::string_view server, std::string_view user, std::string_view uid,
               std::string_view workspace, std::vector<std::string> path_list, bool ls_dir, bool recur,
               bool indel, std::string_view rgx, command::ReplyTimeout reply_timeout) {
    using Listing = std::vector<hvlib::proto::TextWithTexts>;
    using command::MsgFlag;
    auto connection = command::Connection::open(
        server, command::CommandCode::ListArcPaths, command::Order::ConnectFirst,
        [&](std::string host) {
            return hvlib::proto::write_ls_request(hvlib::proto::new_ls_request(
                std::string(user), std::move(host), std::string(uid), std::string(workspace),
                std::move(path_list), ls_dir, recur, indel, std::string(rgx)));
        },
        reply_timeout);
    if (!connection) return std::unexpected(std::move(connection.error()));
    // No receive-failure callback is given, unlike in lock, so the warnings logged here are not
    // part of any failure.
    return command::reply_loop<Listing>(*connection, [](command::HvMsg reply) -> command::LoopStep<Listing> {
        switch (reply.mf) {
        case MsgFlag::Recv:
            // The Recv detail holds the whole listing; its parse result ends the loop, whether it
            // succeeds or fails.
            return hvlib::proto::parse_text_with_texts_list(reply.detail);
        case MsgFlag::Error:
            return command::server_failure(std::move(reply.detail));
        case MsgFlag::Warning:
            hvlib::log::warn(log_target, reply.detail);
            return std::nullopt;
        // Unexpected flags are logged as errors but do not end the loop, which only Recv or Error
        // stops.
        default:
            hvlib::log::error(log_target, reply.detail);
            return std::nullopt;
        }
    });
}

} // namespace hvclib::ls
