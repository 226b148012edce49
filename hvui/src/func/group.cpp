/*
 * Forwards each group command to the client and routes its result through one of two helpers from
 * admin_outcome under a shared target. The two reads, list_groups and get_group, use
 * query_outcome: a value comes back unlogged, and only a failure is logged. The three changes,
 * add_group, edit_group and delete_groups, use action_outcome: the server's reply text is logged
 * at level info and dropped, so the caller sees only success or the failure. None of them retries
 * or alters the result.
 */
#include "hvui/src/func/group.hpp"

#include "hvclib/src/group.hpp"
#include "hvui/src/func/admin_outcome.hpp"

namespace hvui::func::group {

namespace {

// The one target every wrapper in this namespace logs under.
constexpr std::string_view k_log_target = "hvui::func::group";

} // namespace

hvlib::Result<std::vector<hvlib::proto::GroupQueryItem>>
list_groups(std::string_view server, std::string_view user, std::string_view uid,
            hvclib::command::ReplyTimeout reply_timeout) {
    // A successful list is returned as it is, with nothing logged.
    return detail::query_outcome(k_log_target, hvclib::group::list_groups(server, user, uid, reply_timeout));
}

hvlib::Result<hvlib::proto::GroupQueryItem> get_group(std::string_view server, std::string_view user,
                                                      std::string_view uid, std::string_view grp_name,
                                                      hvclib::command::ReplyTimeout reply_timeout) {
    // A missing or failed group arrives as the failure from the client, logged once here.
    return detail::query_outcome(k_log_target,
                                 hvclib::group::get_group(server, user, uid, grp_name, reply_timeout));
}

hvlib::Result<void> add_group(std::string_view server, std::string_view user, std::string_view uid,
                              std::string_view grp_name, OptionalText email, OptionalText desc,
                              OptionalText groups, hvclib::command::ReplyTimeout reply_timeout) {
    // The optional email, desc and groups are moved through untouched; an empty optional is passed
    // on as empty, not as an empty string.
    return detail::action_outcome(k_log_target, hvclib::group::add_group(server, user, uid, grp_name,
                                                                         std::move(email), std::move(desc),
                                                                         std::move(groups), reply_timeout));
}

hvlib::Result<void> edit_group(std::string_view server, std::string_view user, std::string_view uid,
                               std::string_view grp_name, OptionalText email, OptionalText desc,
                               OptionalText groups, hvclib::command::ReplyTimeout reply_timeout) {
    // Same routing as add_group, so a server warning that the client reports as success is logged
    // as reply text at level info.
    return detail::action_outcome(k_log_target, hvclib::group::edit_group(server, user, uid, grp_name,
                                                                          std::move(email), std::move(desc),
                                                                          std::move(groups), reply_timeout));
}

hvlib::Result<void> delete_groups(std::string_view server, std::string_view user, std::string_view uid,
                                  std::string_view grp_name, hvclib::command::ReplyTimeout reply_timeout) {
    // Despite the plural name, it takes one grp_name and deletes that group alone.
    return detail::action_outcome(k_log_target,
                                  hvclib::group::delete_group(server, user, uid, grp_name, reply_timeout));
}

} // namespace hvui::func::group
