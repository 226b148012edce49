/*
 * Asks for the files of the given pendings with one QueryPendingLists request. A failed exchange,
 * or any reply but Ok, returns its error unchanged; the reply text is parsed into PendingFileInfo
 * records.
 */
#include "hvclib/src/pending_query.hpp"

#include "hvclib/src/command.hpp"
#include "hvlib/src/proto/request.hpp"

namespace hvclib::pending {

hvlib::Result<std::vector<hvlib::proto::PendingFileInfo>>
query_pending_lists(std::string_view server, std::string_view user, std::string_view uid,
                    std::vector<std::int64_t> pending_list, command::ReplyTimeout reply_timeout) {
    auto detail = command::exchange(
        server, command::CommandCode::QueryPendingLists, command::Order::HostNameFirst, command::MsgFlag::Ok,
        [&](std::string host) {
            // The request is built inside the callback because it needs the host name that
            // exchange supplies.
            return hvlib::proto::write_pending_files_request(hvlib::proto::new_id_list_request(
                std::string(user), std::move(host), std::string(uid), std::move(pending_list)));
        },
        reply_timeout);
    // The error passes through as is; only a text that arrived is parsed.
    if (!detail) return std::unexpected(detail.error());
    return hvlib::proto::parse_pending_file_info_list(*detail);
}

} // namespace hvclib::pending
