/*
 * Wraps the client's change and pending commands under two log targets: "change" for changes and
 * "pending" for moving files. Reads such as new_pending, list_change_ids and get_changes go
 * through outcome::logged and are returned as they are. Changes such as update_description,
 * delete_pendings and move_to_pending log the numbers or files from the reply at level info and
 * reduce a success to an empty result. get_pending_files is the one call that bypasses
 * outcome::logged, so its failure is neither logged nor marked here.
 */
#include "hvui/src/func/change.hpp"

#include "hvclib/src/change.hpp"
#include "hvclib/src/pending.hpp"
#include "hvclib/src/pending_query.hpp"
#include "hvui/src/func/outcome.hpp"

namespace hvui::func {

namespace {

// Shared by every change:: wrapper, so all their failures log under one name.
constexpr std::string_view change_target = "hvui::func::change";
// Used only by move_to_pending; get_pending_files logs nothing under it.
constexpr std::string_view pending_target = "hvui::func::pending";

} // namespace

// Returns the number the server gave the new pending, or the logged failure.
hvlib::Result<std::int64_t> change::new_pending(std::string_view server, std::string_view user,
                                                std::string_view uid, std::string_view workspace,
                                                std::string_view desc,
                                                hvclib::command::ReplyTimeout reply_timeout) {
    return outcome::logged(change_target,
                           hvclib::change::new_pending(server, user, uid, workspace, desc, reply_timeout));
}

hvlib::Result<void> change::update_description(std::string_view server, std::string_view user,
                                               std::string_view uid, std::string_view workspace,
                                               std::vector<std::int64_t> change_list, std::string_view desc,
                                               hvclib::command::ReplyTimeout reply_timeout) {
    // The reply is a pair: first holds the numbers of the changes updated, second the description
    // now set.
    auto updated = outcome::logged(
        change_target, hvclib::change::update_description(server, user, uid, workspace,
                                                          std::move(change_list), desc, reply_timeout));
    if (!updated) return outcome::failure_of(updated);
    // The numbers come from the reply, not from the change_list that was sent, so they show what
    // the server updated.
    hvlib::log::info(change_target, "description update --> " + outcome::join_numbers(updated->first));
    // Logged as a separate line, so a multi-line description does not run into the list of
    // numbers.
    hvlib::log::info(change_target, "new description: " + updated->second);
    return {};
}

hvlib::Result<void> change::delete_pendings(std::string_view server, std::string_view user,
                                            std::string_view uid, std::string_view workspace,
                                            std::vector<std::int64_t> change_list,
                                            hvclib::command::ReplyTimeout reply_timeout) {
    // The client command is delete_pending; this wrapper keeps the plural name the callers use.
    auto deleted =
        outcome::logged(change_target, hvclib::change::delete_pending(server, user, uid, workspace,
                                                                      std::move(change_list), reply_timeout));
    if (!deleted) return outcome::failure_of(deleted);
    // Logs the numbers the server reports as deleted, joined by outcome::join_numbers.
    hvlib::log::info(change_target, "delete pendinglist: " + outcome::join_numbers(*deleted));
    return {};
}

hvlib::Result<std::vector<std::int64_t>>
change::list_change_ids(std::string_view server, std::string_view user, std::string_view uid,
                        std::string_view workspace, std::int64_t status, std::string_view query_user,
                        std::string_view query_workspace, std::string_view query_host,
                        std::int64_t max_number, std::int64_t offset, bool descending,
                        hvclib::command::ReplyTimeout reply_timeout) {
    // All filters, paging and the sort order are passed through unchanged; this wrapper adds only
    // failure logging.
    return outcome::logged(change_target,
                           hvclib::change::list_change_ids(server, user, uid, workspace, status, query_user,
                                                           query_workspace, query_host, max_number, offset,
                                                           descending, reply_timeout));
}

hvlib::Result<std::vector<hvlib::proto::ChangeInfo>>
change::get_changes(std::string_view server, std::string_view user, std::string_view uid,
                    std::vector<std::int64_t> change_list, hvclib::command::ReplyTimeout reply_timeout) {
    // Takes no workspace, unlike most wrappers here, because the query names changes directly by
    // number.
    return outcome::logged(change_target, hvclib::change::query_changes(
                                              server, user, uid, std::move(change_list), reply_timeout));
}

hvlib::Result<std::vector<hvlib::proto::PendingFileInfo>>
pending::get_pending_files(std::string_view server, std::string_view user, std::string_view uid,
                           std::vector<std::int64_t> pending_list,
                           hvclib::command::ReplyTimeout reply_timeout) {
    // NOTE: the caller reports a failure; it knows whether it is shown or logged.
    return hvclib::pending::query_pending_lists(server, user, uid, std::move(pending_list), reply_timeout);
}

hvlib::Result<void> pending::move_to_pending(std::string_view server, std::string_view user,
                                             std::string_view uid, std::string_view workspace,
                                             std::vector<std::string> path_list,
                                             std::vector<std::int64_t> pendinglist, std::int64_t new_pending,
                                             std::string_view rgx,
                                             hvclib::command::ReplyTimeout reply_timeout) {
    // path_list and pendinglist are moved into the command, so they must not be read after this
    // call.
    auto moved = outcome::logged(
        pending_target,
        hvclib::pending::move_to_pending(server, user, uid, workspace, std::move(path_list),
                                         std::move(pendinglist), new_pending, rgx, reply_timeout));
    if (!moved) return outcome::failure_of(moved);
    // Logs the pending number from the reply, which is where the files actually landed.
    hvlib::log::info(pending_target, "pending: " + std::to_string(moved->new_pending));
    // One line per moved file, each prefixed with "-- ", after the pending line.
    for (const auto& file : moved->arc_file_list)
        hvlib::log::info(pending_target, "-- " + file);
    return {};
}

} // namespace hvui::func
