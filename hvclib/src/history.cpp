/*
 * Fetches a file's history in one GetFileHistory exchange. A path that does not begin with "//" is
 * first resolved to its arc path through the mapping rules of the workspace record, fetched in a
 * conversation of its own. The history reply's detail is then parsed into the result.
 */
#include "hvclib/src/history.hpp"

#include "hvclib/src/workspace.hpp"
#include "hvlib/src/db/workspace.hpp"
#include "hvlib/src/proto/request.hpp"

#include <string>

namespace hvclib::history {

hvlib::Result<hvlib::proto::HistoryInfo> get_file_history(std::string_view server, std::string_view user,
                                                          std::string_view uid, std::string_view workspace,
                                                          std::string_view file, std::int64_t max_number,
                                                          std::int64_t offset, bool descending,
                                                          command::ReplyTimeout reply_timeout) {
    std::string arc_path;
    // An arc path is sent exactly as given, and no workspace lookup takes place.
    if (file.starts_with("//")) {
        arc_path = file;
    } else {
        auto item = workspace::get_workspace(server, user, uid, workspace, reply_timeout);
        if (!item) return std::unexpected(std::move(item.error()));
        // The rules are parsed from the record's root and mapping; map_local_to_arc then applies
        // them to the local path exactly as it was given.
        const auto rules = hvlib::db::workspace::parse_mapping(item->root, item->mapping);
        auto mapped = hvlib::db::workspace::map_local_to_arc(file, rules);
        // An unmapped path fails here, before any history request is sent to the server.
        if (!mapped.is_mapped()) return hvlib::fail(std::string(file) + " -- not in workspace");
        arc_path = mapped.text();
    }
    return command::decode(
        command::exchange(
            server, command::CommandCode::GetFileHistory, command::Order::HostNameFirst, command::MsgFlag::Ok,
            [&](std::string host) {
                // The lambda is the last use of arc_path, so it can be moved into the request.
                return hvlib::proto::write_history_request(hvlib::proto::new_history_request(
                    std::string(user), std::move(host), std::string(uid), std::string(workspace),
                    std::move(arc_path), max_number, offset, descending));
            },
            reply_timeout),
        hvlib::proto::parse_history_info);
}

} // namespace hvclib::history
