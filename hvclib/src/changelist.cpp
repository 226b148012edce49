/*
 * Asks the server for the files of the given changes with one id-list request and reads the Ok
 * reply as change records with their files.
 */
#include "hvclib/src/changelist.hpp"

#include "hvlib/src/proto/request.hpp"

namespace hvclib::changelist {

hvlib::Result<std::vector<hvlib::proto::ChangeFileInfo>>
get_change_files(std::string_view server, std::string_view user, std::string_view uid,
                 std::vector<std::int64_t> change_list, command::ReplyTimeout reply_timeout) {
    // exchange lets only an Ok reply through, and its text is read by parse_change_file_info_list.
    return command::decode(
        command::exchange(
            server, command::CommandCode::GetChangeFiles, command::Order::HostNameFirst, command::MsgFlag::Ok,
            [&](std::string host) {
                return hvlib::proto::write_change_list_request(hvlib::proto::new_id_list_request(
                    std::string(user), std::move(host), std::string(uid), std::move(change_list)));
            },
            reply_timeout),
        hvlib::proto::parse_change_file_info_list);
}

} // namespace hvclib::changelist
