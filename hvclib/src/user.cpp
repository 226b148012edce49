/*
 * Implements the user-account commands. Each public function fills a Fields record with just the
 * values its command uses and passes it to run, which calls command::exchange with the host name
 * first and accepts only an Ok reply. The request text is built inside the callback once exchange
 * supplies the host, using new_user_request and write_user_request. get_user and list_users decode
 * the reply with the matching parser through command::decode, and the other functions return the
 * reply text as it came.
 */
#include "hvclib/src/user.hpp"

#include "hvlib/src/proto/request_admin.hpp"

namespace hvclib::user {

namespace {

using command::CommandCode;
using hvlib::Result;

// Any optional field left unset stays empty. username is a view, so the caller's text must outlive
// the call to run.
struct Fields {
    std::string_view username = {};
    OptionalText fullname = {};
    OptionalText passwd = {};
    OptionalText new_passwd = {};
    OptionalText groups = {};
    OptionalText email = {};
    OptionalText desc = {};
};

// NOTE: the record may hold passwords; its text goes to the server only.
Result<std::string> run(std::string_view server, std::string_view user, std::string_view uid,
                        CommandCode code, Fields f, command::ReplyTimeout reply_timeout) {
    return command::exchange(
        server, code, command::Order::HostNameFirst, command::MsgFlag::Ok,
        [&](std::string host) {
            // The optional texts are moved out of run's own copy of f, so the caller's values are
            // never touched.
            return hvlib::proto::write_user_request(hvlib::proto::new_user_request(
                std::string(user), std::move(host), std::string(uid), std::string(f.username),
                std::move(f.fullname), std::move(f.passwd), std::move(f.new_passwd), std::move(f.groups),
                std::move(f.email), std::move(f.desc)));
        },
        reply_timeout);
}

} // namespace

Result<std::string> add_user(std::string_view server, std::string_view user, std::string_view uid,
                             std::string_view username, OptionalText fullname, OptionalText passwd,
                             OptionalText groups, OptionalText email, OptionalText desc,
                             command::ReplyTimeout reply_timeout) {
    // There is no new_passwd when a user is added, so that field stays empty.
    return run(server, user, uid, CommandCode::AddUser,
               {.username = username,
                .fullname = std::move(fullname),
                .passwd = std::move(passwd),
                .groups = std::move(groups),
                .email = std::move(email),
                .desc = std::move(desc)},
               reply_timeout);
}

Result<std::string> delete_user(std::string_view server, std::string_view user, std::string_view uid,
                                std::string_view username, command::ReplyTimeout reply_timeout) {
    // Only the username is sent, and every optional text is left empty.
    return run(server, user, uid, CommandCode::DeleteUser, {.username = username}, reply_timeout);
}

Result<std::string> edit_user(std::string_view server, std::string_view user, std::string_view uid,
                              std::string_view username, OptionalText fullname, OptionalText passwd,
                              OptionalText new_passwd, OptionalText groups, OptionalText email,
                              OptionalText desc, command::ReplyTimeout reply_timeout) {
    // Unlike add_user, this command can carry both the current passwd and a new_passwd.
    return run(server, user, uid, CommandCode::EditUser,
               {.username = username,
                .fullname = std::move(fullname),
                .passwd = std::move(passwd),
                .new_passwd = std::move(new_passwd),
                .groups = std::move(groups),
                .email = std::move(email),
                .desc = std::move(desc)},
               reply_timeout);
}

Result<hvlib::proto::UserQueryItem> get_user(std::string_view server, std::string_view user,
                                             std::string_view uid, std::string_view username,
                                             command::ReplyTimeout reply_timeout) {
    return command::decode(
        run(server, user, uid, CommandCode::GetUser, {.username = username}, reply_timeout),
        hvlib::proto::parse_user_query_item);
}

Result<std::vector<hvlib::proto::UserQueryItem>> list_users(std::string_view server, std::string_view user,
                                                            std::string_view uid,
                                                            command::ReplyTimeout reply_timeout) {
    // The list request carries an empty username, and its reply is parsed as a list of items
    // rather than a single item.
    return command::decode(run(server, user, uid, CommandCode::ListUsers, {.username = ""}, reply_timeout),
                           hvlib::proto::parse_user_query_item_list);
}

} // namespace hvclib::user
