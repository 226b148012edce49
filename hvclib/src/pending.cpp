/*
 * Sends one MoveToPending request and turns its reply into a PendingInfo. command::exchange builds
 * the request through the callback once it has the host name, and command::decode hands the reply
 * text to parse_pending_info.
 */
#include "hvclib/src/pending.hpp"

#include "hvlib/src/proto/request.hpp"

namespace hvclib::pending {

hvlib::Result<hvlib::proto::PendingInfo> move_to_pending(std::string_view server, std::string_view user,
                                                         std::string_view uid, std::string_view workspace,
                                                         std::vector<std::string> path_list,
                                                         std::vector<std::int64_t> pendinglist,
                                                         std::int64_t new_pending, std::string_view rgx,
                                                         command::ReplyTimeout reply_timeout) {
    return command::decode(
        command::exchange(
            server, command::CommandCode::MoveToPending, command::Order::HostNameFirst, command::MsgFlag::Ok,
            [&](std::string host) {
                // The views become owned strings here and path_list and pendinglist are moved into
                // the request, so neither list may be used after the callback runs.
                return hvlib::proto::write_pending_request(hvlib::proto::new_pending_request(
                    std::string(user), std::move(host), std::string(uid), std::string(workspace),
                    std::move(pendinglist), std::move(path_list), new_pending, std::string(rgx)));
            },
            reply_timeout),
        hvlib::proto::parse_pending_info);
}

} // namespace hvclib::pending
