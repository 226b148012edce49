/*
 * Sends the four privilege commands through one helper. Each public call fills a Fields record,
 * and run turns it into a privilege request and exchanges it under that command's code, expecting
 * Ok. Add, delete and edit return the reply text, while list parses it into PrivilegeQueryItem
 * records.
 */
#include "hvclib/src/privilege.hpp"

#include "hvlib/src/proto/request_admin.hpp"

namespace hvclib::privilege {

namespace {

using command::CommandCode;
using hvlib::Result;

// Add and list send the id -1, which names no entry.
constexpr std::int64_t no_id = -1;

// These are the fields every privilege request carries. A designated initializer sets only those a
// command uses, so the rest stay at no_id or empty.
struct Fields {
    std::int64_t id = no_id;
    std::string_view group_name = {};
    std::string_view permission = {};
    std::string_view path = {};
    std::string_view comment = {};
};

// The callback reads f by reference, which holds because exchange returns before run does. The
// host name it is given comes from exchange.
Result<std::string> run(std::string_view server, std::string_view user, std::string_view uid,
                        CommandCode code, const Fields& f, command::ReplyTimeout reply_timeout) {
    return command::exchange(
        server, code, command::Order::HostNameFirst, command::MsgFlag::Ok,
        [&](std::string host) {
            return hvlib::proto::write_privilege_request(hvlib::proto::new_privilege_request(
                std::string(user), std::move(host), std::string(uid), f.id, std::string(f.group_name),
                std::string(f.permission), std::string(f.path), std::string(f.comment)));
        },
        reply_timeout);
}

} // namespace

Result<std::string> add_privilege(std::string_view server, std::string_view user, std::string_view uid,
                                  std::string_view group_name, std::string_view permission,
                                  std::string_view path, std::string_view comment,
                                  command::ReplyTimeout reply_timeout) {
    // The id is left at no_id, as it is for list.
    return run(server, user, uid, CommandCode::AddPrivilege,
               {.group_name = group_name, .permission = permission, .path = path, .comment = comment},
               reply_timeout);
}

Result<std::string> delete_privilege(std::string_view server, std::string_view user, std::string_view uid,
                                     std::int64_t id, command::ReplyTimeout reply_timeout) {
    // Only the id is set; the group name, permission, path and comment go out empty.
    return run(server, user, uid, CommandCode::DeletePrivilege, {.id = id}, reply_timeout);
}

// Every field is sent, so an edit that leaves a text empty sends it empty.
Result<std::string> edit_privilege(std::string_view server, std::string_view user, std::string_view uid,
                                   std::int64_t id, std::string_view group_name, std::string_view permission,
                                   std::string_view path, std::string_view comment,
                                   command::ReplyTimeout reply_timeout) {
    return run(
        server, user, uid, CommandCode::EditPrivilege,
        {.id = id, .group_name = group_name, .permission = permission, .path = path, .comment = comment},
        reply_timeout);
}

Result<std::vector<hvlib::proto::PrivilegeQueryItem>> list_privileges(std::string_view server,
                                                                      std::string_view user,
                                                                      std::string_view uid,
                                                                      command::ReplyTimeout reply_timeout) {
    // The {} sends no_id and four empty texts. A failure of run passes through decode to the
    // caller unparsed.
    return command::decode(run(server, user, uid, CommandCode::ListPrivileges, {}, reply_timeout),
                           hvlib::proto::parse_privilege_query_item_list);
}

} // namespace hvclib::privilege
