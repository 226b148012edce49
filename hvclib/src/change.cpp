/*
 * Sends the change commands, each as the same change request, and reads the Ok reply text with the
 * parser each command needs. Each public call fills only its own Fields with designated
 * initialisers, hands them to run, which builds and exchanges the request, and passes run's result
 * to command::decode with that parser.
 */
#include "hvclib/src/change.hpp"

#include "hvclib/src/integer.hpp"
#include "hvlib/src/proto/request_admin.hpp"

#include <string>

namespace hvclib::change {

namespace {

using command::CommandCode;
using hvlib::Result;

// The shared record's fields besides the head; a command leaves the ones it
// does not use at these values.
struct Fields {
    std::string_view workspace = {};
    std::vector<std::int64_t> change_list = {};
    std::string_view desc = {};
    // Left at 0 by every command but list_change_ids.
    std::int64_t status = 0;
    std::string_view query_user = {};
    std::string_view query_workspace = {};
    std::string_view query_host = {};
    // Sent as 500, with offset 0 and ascending order, by every command but list_change_ids, which
    // sets all three itself.
    std::int64_t max_number = 500;
    std::int64_t offset = 0;
    bool descending = false;
};

// Fields is taken by value so the lambda can move its change list into the request.
Result<std::string> run(std::string_view server, std::string_view user, std::string_view uid,
                        CommandCode code, Fields f, command::ReplyTimeout reply_timeout) {
    // Ok is the only reply flag that succeeds; the request is built from the host name the
    // connection hands in.
    return command::exchange(
        server, code, command::Order::HostNameFirst, command::MsgFlag::Ok,
        [&](std::string host) {
            // Every field is passed by position, so the order must match new_change_request's
            // parameters; swapping two of the same type would still compile.
            return hvlib::proto::write_change_request(hvlib::proto::new_change_request(
                std::string(user), std::move(host), std::string(uid), std::string(f.workspace),
                std::move(f.change_list), std::string(f.desc), f.status, std::string(f.query_user),
                std::string(f.query_workspace), std::string(f.query_host), f.max_number, f.offset,
                f.descending));
        },
        reply_timeout);
}

} // namespace

Result<std::int64_t> new_pending(std::string_view server, std::string_view user, std::string_view uid,
                                 std::string_view workspace, std::string_view desc,
                                 command::ReplyTimeout reply_timeout) {
    // Designated initialisers must follow the member order of Fields, so reordering Fields breaks
    // these calls at compile time. The reply text is read as one 64-bit number.
    return command::decode(run(server, user, uid, CommandCode::NewPending,
                               {.workspace = workspace, .desc = desc}, reply_timeout),
                           integer::parse_i64);
}

Result<hvlib::proto::IntegersWithText> update_description(std::string_view server, std::string_view user,
                                                          std::string_view uid, std::string_view workspace,
                                                          std::vector<std::int64_t> change_list,
                                                          std::string_view desc,
                                                          command::ReplyTimeout reply_timeout) {
    // The reply is read as the updated numbers together with the description they now carry.
    return command::decode(run(server, user, uid, CommandCode::UpdateDescription,
                               {.workspace = workspace, .change_list = std::move(change_list), .desc = desc},
                               reply_timeout),
                           hvlib::proto::parse_integers_with_text);
}

Result<std::vector<std::int64_t>> delete_pending(std::string_view server, std::string_view user,
                                                 std::string_view uid, std::string_view workspace,
                                                 std::vector<std::int64_t> change_list,
                                                 command::ReplyTimeout reply_timeout) {
    // No description goes out; the reply is read as the list of deleted numbers.
    return command::decode(run(server, user, uid, CommandCode::DeletePending,
                               {.workspace = workspace, .change_list = std::move(change_list)},
                               reply_timeout),
                           hvlib::proto::parse_integer_list);
}

Result<std::vector<std::int64_t>>
list_change_ids(std::string_view server, std::string_view user, std::string_view uid,
                std::string_view workspace, std::int64_t status, std::string_view query_user,
                std::string_view query_workspace, std::string_view query_host, std::int64_t max_number,
                std::int64_t offset, bool descending, command::ReplyTimeout reply_timeout) {
    // The only command that sets the filter and paging fields; empty filter texts are sent as they
    // are.
    return command::decode(run(server, user, uid, CommandCode::ListChangeIds,
                               {.workspace = workspace,
                                .status = status,
                                .query_user = query_user,
                                .query_workspace = query_workspace,
                                .query_host = query_host,
                                .max_number = max_number,
                                .offset = offset,
                                .descending = descending},
                               reply_timeout),
                           hvlib::proto::parse_integer_list);
}

Result<std::vector<hvlib::proto::ChangeInfo>> query_changes(std::string_view server, std::string_view user,
                                                            std::string_view uid,
                                                            std::vector<std::int64_t> change_list,
                                                            command::ReplyTimeout reply_timeout) {
    // Only the change numbers are sent; no workspace goes with this query.
    return command::decode(run(server, user, uid, CommandCode::QueryChanges,
                               {.change_list = std::move(change_list)}, reply_timeout),
                           hvlib::proto::parse_change_info_list);
}

} // namespace hvclib::change
