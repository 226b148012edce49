/*
 * Builds every group command from one request shape. reply_to fills a group request with the
 * fields a command needs and reads a single reply. ok_detail accepts only an Ok flag and yields
 * that reply's detail. get_group and list_groups then parse that detail into records. Only
 * edit_group lets a Warning reply through, checking for it before the Ok check.
 */
#include "hvclib/src/group.hpp"

#include "hvlib/src/log.hpp"
#include "hvlib/src/proto/request_admin.hpp"

namespace hvclib::group {

namespace {

using command::CommandCode;
using command::MsgFlag;
using hvlib::Result;

constexpr std::string_view log_target = "hvclib::group";

// The fields a group request carries; the commands that only name a group, or name none, leave the
// three optional texts unset.
struct Fields {
    std::string_view grp_name = {};
    OptionalText email = {};
    OptionalText desc = {};
    OptionalText groups = {};
};

// `f` is taken by value so that the lambda, which single_reply calls with the host name, can move
// the optional texts into the request.
Result<command::HvMsg> reply_to(std::string_view server, std::string_view user, std::string_view uid,
                                CommandCode code, Fields f, command::ReplyTimeout reply_timeout) {
    return command::single_reply(
        server, code, command::Order::HostNameFirst,
        [&](std::string host) {
            return hvlib::proto::write_group_request(hvlib::proto::new_group_request(
                std::string(user), std::move(host), std::string(uid), std::string(f.grp_name),
                std::move(f.email), std::move(f.desc), std::move(f.groups)));
        },
        reply_timeout);
}

// A failure to get a reply passes through unchanged; a reply with any flag but Ok becomes the
// failure expect_flag makes of it.
Result<std::string> ok_detail(Result<command::HvMsg> reply) {
    if (!reply) return std::unexpected(std::move(reply.error()));
    return command::expect_flag(std::move(*reply), MsgFlag::Ok);
}

} // namespace

// Email, description and groups are moved into the request as given; none of them is checked here.
Result<std::string> add_group(std::string_view server, std::string_view user, std::string_view uid,
                              std::string_view grp_name, OptionalText email, OptionalText desc,
                              OptionalText groups, command::ReplyTimeout reply_timeout) {
    return ok_detail(reply_to(server, user, uid, CommandCode::AddGroup,
                              {grp_name, std::move(email), std::move(desc), std::move(groups)},
                              reply_timeout));
}

Result<std::string> delete_group(std::string_view server, std::string_view user, std::string_view uid,
                                 std::string_view grp_name, command::ReplyTimeout reply_timeout) {
    return ok_detail(
        reply_to(server, user, uid, CommandCode::DeleteGroup, {.grp_name = grp_name}, reply_timeout));
}

Result<std::string> edit_group(std::string_view server, std::string_view user, std::string_view uid,
                               std::string_view grp_name, OptionalText email, OptionalText desc,
                               OptionalText groups, command::ReplyTimeout reply_timeout) {
    auto reply = reply_to(server, user, uid, CommandCode::EditGroup,
                          {grp_name, std::move(email), std::move(desc), std::move(groups)}, reply_timeout);
    // Checked before ok_detail, which would fail on the Warning flag; a failed reply skips this
    // check and keeps its error.
    if (reply && reply->mf == MsgFlag::Warning) {
        hvlib::log::warn(log_target, reply->detail);
        // The warning's text goes only to the log, so the caller receives an empty string as the
        // result.
        return std::string();
    }
    return ok_detail(std::move(reply));
}

Result<hvlib::proto::GroupQueryItem> get_group(std::string_view server, std::string_view user,
                                               std::string_view uid, std::string_view grp_name,
                                               command::ReplyTimeout reply_timeout) {
    // The Ok detail is parsed as a single group record.
    return command::decode(
        ok_detail(reply_to(server, user, uid, CommandCode::GetGroup, {.grp_name = grp_name}, reply_timeout)),
        hvlib::proto::parse_group_query_item);
}

Result<std::vector<hvlib::proto::GroupQueryItem>> list_groups(std::string_view server, std::string_view user,
                                                              std::string_view uid,
                                                              command::ReplyTimeout reply_timeout) {
    return command::decode(
        ok_detail(reply_to(server, user, uid, CommandCode::ListGroups, {.grp_name = ""}, reply_timeout)),
        hvlib::proto::parse_group_query_item_list);
}

} // namespace hvclib::group
