/*
 * Wraps the hvclib permission commands for the windows. Each function passes its arguments
 * unchanged to the matching hvclib call and hands that call's result to a shared outcome helper
 * under "hvui::func::privilege". The list goes through detail::query_outcome, while add, edit and
 * delete go through detail::action_outcome. This file writes no log line of its own.
 */
#include "hvui/src/func/privilege.hpp"

#include "hvclib/src/privilege.hpp"
#include "hvui/src/func/admin_outcome.hpp"

namespace hvui::func::privilege {

namespace {

// All four functions use this one target, so filtering the log on it catches every permission
// command.
constexpr std::string_view k_log_target = "hvui::func::privilege";

} // namespace

hvlib::Result<std::vector<hvlib::proto::PrivilegeQueryItem>>
list_privileges(std::string_view server, std::string_view user, std::string_view uid,
                hvclib::command::ReplyTimeout reply_timeout) {
    return detail::query_outcome(k_log_target,
                                 hvclib::privilege::list_privileges(server, user, uid, reply_timeout));
}

hvlib::Result<void> add_privilege(std::string_view server, std::string_view user, std::string_view uid,
                                  std::string_view group_name, std::string_view permission,
                                  std::string_view path, std::string_view comment,
                                  hvclib::command::ReplyTimeout reply_timeout) {
    return detail::action_outcome(k_log_target,
                                  hvclib::privilege::add_privilege(server, user, uid, group_name, permission,
                                                                   path, comment, reply_timeout));
}

hvlib::Result<void> edit_privilege(std::string_view server, std::string_view user, std::string_view uid,
                                   std::int64_t id, std::string_view group_name, std::string_view permission,
                                   std::string_view path, std::string_view comment,
                                   hvclib::command::ReplyTimeout reply_timeout) {
    return detail::action_outcome(
        k_log_target, hvclib::privilege::edit_privilege(server, user, uid, id, group_name, permission, path,
                                                        comment, reply_timeout));
}

// The wrapper's name is plural, but it calls hvclib's singular delete_privilege with a single id.
hvlib::Result<void> delete_privileges(std::string_view server, std::string_view user, std::string_view uid,
                                      std::int64_t id, hvclib::command::ReplyTimeout reply_timeout) {
    return detail::action_outcome(k_log_target,
                                  hvclib::privilege::delete_privilege(server, user, uid, id, reply_timeout));
}

} // namespace hvui::func::privilege
