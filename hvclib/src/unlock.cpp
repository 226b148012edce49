/*
 * Sends an unlock request for the given paths or pending ids and reads the server's replies until
 * one settles the outcome. The connection builds the request from the host name it supplies, then
 * reply_loop passes each reply to a handler: warnings are noted and reading goes on, Ok ends with
 * the parsed list of unlocked files, and any other flag ends with a refusal.
 */
#include "hvclib/src/unlock.hpp"

#include "hvclib/src/command.hpp"
#include "hvclib/src/file_op.hpp"
#include "hvlib/src/proto/reply_lists.hpp"
#include "hvlib/src/proto/request.hpp"

namespace hvclib::unlock {

namespace {

constexpr std::string_view target = "hvclib::unlock";

using command::MsgFlag;

} // namespace

hvlib::Result<std::vector<std::string>> unlock_files(std::string_view server, std::string_view user,
                                                     std::string_view uid, std::string_view workspace,
                                                     bool force, std::vector<std::string> path_list,
                                                     std::vector<std::int64_t> pending_list, std::string rgx,
                                                     command::ReplyTimeout reply_timeout) {
    // With both lists empty, this fails before any connection is opened.
    if (path_list.empty() && pending_list.empty()) return hvlib::fail("no files to lock");
    auto connection = command::Connection::open(
        server, command::CommandCode::UnlockFiles, command::Order::HostNameFirst,
        [&](std::string host) {
            return hvlib::proto::write_unlock_request(hvlib::proto::new_unlock_request(
                std::string(user), std::move(host), std::string(uid), std::string(workspace), force,
                std::move(path_list), std::move(pending_list), std::move(rgx)));
        },
        reply_timeout);
    if (!connection) return std::unexpected(connection.error());
    // Shared by the reply handler and the broken-connection handler, so warnings noted earlier are
    // known to whichever one ends the loop.
    file_op::Warnings warnings(target);
    return command::reply_loop<std::vector<std::string>>(
        *connection,
        [&warnings](command::HvMsg reply) -> command::LoopStep<std::vector<std::string>> {
            switch (reply.mf) {
            case MsgFlag::Warning:
                warnings.note(std::move(reply.detail));
                // Returning no step keeps the loop reading the next reply.
                return std::nullopt;
            case MsgFlag::Ok: {
                auto unlocked = hvlib::proto::parse_text_list(reply.detail);
                if (!unlocked) return unlocked;
                // An empty list counts as nothing done, which the warnings weigh in the result.
                const bool nothing_done = unlocked->empty();
                return warnings.unless_nothing_done(std::move(*unlocked), nothing_done);
            }
            default:
                return std::unexpected(warnings.refused(std::move(reply.detail)));
            }
        },
        [&warnings](hvlib::HvError error) { return warnings.broken_off(std::move(error)); });
}

} // namespace hvclib::unlock
