/*
 * Sends one FindFiles request and reads its Ok reply; command::exchange carries the conversation
 * and command::decode parses the reply's detail into a list of find items.
 */
#include "hvclib/src/find.hpp"

#include "hvlib/src/proto/request.hpp"

#include <string>

namespace hvclib::find {

hvlib::Result<std::vector<hvlib::proto::FindItem>>
find_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view name,
           std::string_view path, bool include_deleted, std::string_view rgx, std::int64_t max_number,
           bool descending, command::ReplyTimeout reply_timeout) {
    return command::decode(
        command::exchange(
            server, command::CommandCode::FindFiles, command::Order::HostNameFirst, command::MsgFlag::Ok,
            [&](std::string host) {
                // The host name comes from exchange (Order::HostNameFirst) as an argument; every
                // other argument is copied unchanged into the request's own strings.
                return hvlib::proto::write_find_request(hvlib::proto::new_find_request(
                    std::string(user), std::move(host), std::string(uid), std::string(name),
                    std::string(path), include_deleted, std::string(rgx), max_number, descending));
            },
            reply_timeout),
        hvlib::proto::parse_find_item_list);
}

} // namespace hvclib::find
