/*
 * Wraps the workspace commands for the windows under "hvui::func::workspace". The two queries,
 * list and get, go through detail::query_outcome, and the three changes, new, edit and delete, go
 * through detail::action_outcome. Every argument is forwarded to the hvclib call unchanged, so
 * this file's only decision is which helper each function uses.
 */
#include "hvui/src/func/workspace.hpp"

#include "hvclib/src/workspace.hpp"
#include "hvui/src/func/admin_outcome.hpp"

namespace hvui::func::workspace {

namespace {

constexpr std::string_view k_log_target = "hvui::func::workspace";

} // namespace

// max_number, offset and descending pass straight through. This layer checks none of them for zero
// or negative values, so paging is whatever the server makes of them.
hvlib::Result<std::vector<hvlib::proto::WorkspaceItem>>
list_workspaces(std::string_view server, std::string_view user, std::string_view uid, std::int64_t max_number,
                std::int64_t offset, bool descending, hvclib::command::ReplyTimeout reply_timeout) {
    return detail::query_outcome(
        k_log_target,
        hvclib::workspace::list_workspaces(server, user, uid, max_number, offset, descending, reply_timeout));
}

hvlib::Result<void> new_workspace(std::string_view server, std::string_view user, std::string_view uid,
                                  std::string_view name, std::string_view root, std::string_view mapping,
                                  std::string_view description, std::int64_t lock,
                                  hvclib::command::ReplyTimeout reply_timeout) {
    return detail::action_outcome(k_log_target,
                                  hvclib::workspace::new_workspace(server, user, uid, name, root, mapping,
                                                                   description, lock, reply_timeout));
}

hvlib::Result<void> delete_workspace(std::string_view server, std::string_view user, std::string_view uid,
                                     std::string_view name, hvclib::command::ReplyTimeout reply_timeout) {
    return detail::action_outcome(
        k_log_target, hvclib::workspace::delete_workspace(server, user, uid, name, reply_timeout));
}

// name selects the workspace to change and new_name is its new name. Both are string_views, so
// passing them in swapped order still compiles and callers must keep the order.
hvlib::Result<void> edit_workspace(std::string_view server, std::string_view user, std::string_view uid,
                                   std::string_view name, std::string_view new_name, std::string_view root,
                                   std::string_view mapping, std::string_view description, std::int64_t lock,
                                   hvclib::command::ReplyTimeout reply_timeout) {
    return detail::action_outcome(
        k_log_target, hvclib::workspace::edit_workspace(server, user, uid, name, new_name, root, mapping,
                                                        description, lock, reply_timeout));
}

// This returns one WorkspaceItem by name, the same record type as the entries of list_workspaces,
// so a window can show either the same way.
hvlib::Result<hvlib::proto::WorkspaceItem> get_workspace(std::string_view server, std::string_view user,
                                                         std::string_view uid, std::string_view name,
                                                         hvclib::command::ReplyTimeout reply_timeout) {
    return detail::query_outcome(k_log_target,
                                 hvclib::workspace::get_workspace(server, user, uid, name, reply_timeout));
}

} // namespace hvui::func::workspace
