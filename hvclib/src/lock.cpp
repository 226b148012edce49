/*
 * Sends one LockFiles request and reads replies until Ok or another flag ends them. A
 * file_op::Warnings collects the server's Warning replies, so that a lock that did nothing, a
 * refusal or a broken-off conversation fails with them.
 */
#include "hvclib/src/lock.hpp"

#include "hvclib/src/file_op.hpp"
#include "hvlib/src/proto/reply_lists.hpp"
#include "hvlib/src/proto/request.hpp"

namespace hvclib::lock {

namespace {

constexpr std::string_view log_target = "hvclib::lock";

} // namespace

hvlib::Result<std::vector<std::string>>
lock_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
           std::vector<std::string> path_list, std::vector<std::int64_t> pending_list, std::string_view rgx,
           command::ReplyTimeout reply_timeout) {
    using Texts = std::vector<std::string>;
    using command::MsgFlag;
    // Checked before connecting, so an empty request never opens a connection.
    if (path_list.empty() && pending_list.empty()) return hvlib::fail("no files to lock");
    auto connection = command::Connection::open(
        server, command::CommandCode::LockFiles, command::Order::HostNameFirst,
        [&](std::string host) {
            return hvlib::proto::write_lock_request(hvlib::proto::new_lock_request(
                std::string(user), std::move(host), std::string(uid), std::string(workspace),
                std::move(path_list), std::move(pending_list), std::string(rgx)));
        },
        reply_timeout);
    if (!connection) return std::unexpected(std::move(connection.error()));
    file_op::Warnings warnings(log_target);
    // Each reply either yields std::nullopt, which keeps reading, or a result, which ends the
    // loop; a receive failure is turned into broken_off carrying the warnings gathered so far.
    return command::reply_loop<Texts>(
        *connection,
        [&warnings](command::HvMsg reply) -> command::LoopStep<Texts> {
            switch (reply.mf) {
            case MsgFlag::Ok: {
                auto locked = hvlib::proto::parse_text_list(reply.detail);
                // A detail that does not parse as a text list fails as it is, without the
                // warnings.
                if (!locked) return locked;
                // An empty list counts as nothing done: it still succeeds (empty) unless warnings
                // were noted, and then it fails with those warnings alone.
                const bool nothing_done = locked->empty();
                return warnings.unless_nothing_done(std::move(*locked), nothing_done);
            }
            case MsgFlag::Warning:
                warnings.note(std::move(reply.detail));
                return std::nullopt;
            default:
                return std::unexpected(warnings.refused(std::move(reply.detail)));
            }
        },
        [&warnings](hvlib::HvError error) { return warnings.broken_off(std::move(error)); });
}

} // namespace hvclib::lock
