/*
 * Forwards the account commands to hvclib and gives each result to detail::action_outcome under
 * "hvui::func::user". Each optional text field is passed through by move. No function here logs or
 * inspects its arguments, so within this file the passwords go only into the hvclib call.
 */
#include "hvui/src/func/user.hpp"

#include "hvclib/src/user.hpp"
#include "hvui/src/func/admin_outcome.hpp"

namespace hvui::func::user {

namespace {

constexpr std::string_view k_log_target = "hvui::func::user";

} // namespace

hvlib::Result<void> add_user(std::string_view server, std::string_view user, std::string_view uid,
                             std::string_view username, OptionalText fullname, OptionalText passwd,
                             OptionalText groups, OptionalText email, OptionalText desc,
                             hvclib::command::ReplyTimeout reply_timeout) {
    // The OptionalText values are moved rather than copied, and an empty optional stays empty in
    // the call.
    return detail::action_outcome(k_log_target,
                                  hvclib::user::add_user(server, user, uid, username, std::move(fullname),
                                                         std::move(passwd), std::move(groups),
                                                         std::move(email), std::move(desc), reply_timeout));
}

// passwd and new_passwd are passed in that order. Swapping them at a call site would still
// compile, since both are OptionalText, so callers must keep the order.
hvlib::Result<void> edit_user(std::string_view server, std::string_view user, std::string_view uid,
                              std::string_view username, OptionalText fullname, OptionalText passwd,
                              OptionalText new_passwd, OptionalText groups, OptionalText email,
                              OptionalText desc, hvclib::command::ReplyTimeout reply_timeout) {
    return detail::action_outcome(
        k_log_target, hvclib::user::edit_user(server, user, uid, username, std::move(fullname),
                                              std::move(passwd), std::move(new_passwd), std::move(groups),
                                              std::move(email), std::move(desc), reply_timeout));
}

// The plural wrapper calls the singular delete_user with one username.
hvlib::Result<void> delete_users(std::string_view server, std::string_view user, std::string_view uid,
                                 std::string_view username, hvclib::command::ReplyTimeout reply_timeout) {
    return detail::action_outcome(k_log_target,
                                  hvclib::user::delete_user(server, user, uid, username, reply_timeout));
}

} // namespace hvui::func::user
