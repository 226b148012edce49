/*
 * Defines three list queries, each in its own namespace, as one-line forwards to an hvclib command
 * wrapped in outcome::logged. The result comes back exactly as the command gave it. A failure is
 * first logged at error level under a target string written out at each call, then handed on.
 */
#include "hvui/src/func/query.hpp"

#include "hvclib/src/changelist.hpp"
#include "hvclib/src/find.hpp"
#include "hvclib/src/history.hpp"
#include "hvui/src/func/outcome.hpp"

namespace hvui::func {

hvlib::Result<std::vector<hvlib::proto::FindItem>>
find::find_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view name,
                 std::string_view path, bool include_deleted, std::string_view rgx, std::int64_t max_number,
                 bool descending, hvclib::command::ReplyTimeout reply_timeout) {
    return outcome::logged("hvui::func::find",
                           hvclib::find::find_files(server, user, uid, name, path, include_deleted, rgx,
                                                    max_number, descending, reply_timeout));
}

// Each function has its own target, so failures from different tabs can be told apart in the log.
hvlib::Result<hvlib::proto::HistoryInfo>
history::get_history(std::string_view server, std::string_view user, std::string_view uid,
                     std::string_view workspace, std::string_view file, std::int64_t max_number,
                     std::int64_t offset, bool descending, hvclib::command::ReplyTimeout reply_timeout) {
    return outcome::logged("hvui::func::history",
                           hvclib::history::get_file_history(server, user, uid, workspace, file, max_number,
                                                             offset, descending, reply_timeout));
}

// change_list is taken by value and moved into the command, so a temporary costs no copy, while a
// caller's named vector is copied once at the call.
hvlib::Result<std::vector<hvlib::proto::ChangeFileInfo>>
changelist::get_change_files(std::string_view server, std::string_view user, std::string_view uid,
                             std::vector<std::int64_t> change_list,
                             hvclib::command::ReplyTimeout reply_timeout) {
    return outcome::logged(
        "hvui::func::changelist",
        hvclib::changelist::get_change_files(server, user, uid, std::move(change_list), reply_timeout));
}

} // namespace hvui::func
