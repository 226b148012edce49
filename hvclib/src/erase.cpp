/*
 * Erasing is one request and reply: exchange builds the request only once the host name is known,
 * and decode turns a Recv reply's detail into EraseInfo through parse_erase_info.
 */
#include "hvclib/src/erase.hpp"

#include "hvlib/src/proto/request.hpp"

namespace hvclib::erase {

hvlib::Result<hvlib::proto::EraseInfo> erase_paths(std::string_view server, std::string_view user,
                                                   std::string_view uid,
                                                   std::vector<std::string> arc_path_list,
                                                   std::string_view rgx,
                                                   command::ReplyTimeout reply_timeout) {
    return command::decode(
        command::exchange(
            server, command::CommandCode::ErasePaths, command::Order::HostNameFirst, command::MsgFlag::Recv,
            [&](std::string host) {
                // The user, uid and regex are copied into owned strings, while the path list is
                // moved into the request.
                return hvlib::proto::write_erase_request(
                    hvlib::proto::new_erase_request(std::string(user), std::move(host), std::string(uid),
                                                    std::move(arc_path_list), std::string(rgx)));
            },
            reply_timeout),
        hvlib::proto::parse_erase_info);
}

} // namespace hvclib::erase
