#include "hvclib/src/lock.hpp"

#include "hvlib/src/log.hpp"
#include "hvlib/src/proto/reply_lists.hpp"
#include "hvlib/src/proto/request.hpp"

namespace hvclib::lock {

namespace {

constexpr std::string_view log_target = "hvclib::lock";

} // namespace

hvlib::Result<std::vector<std::string>> done_or_warnings(std::vector<std::string> done,
                                                         const std::vector<std::string>& warnings) {
    if (!done.empty() || warnings.empty()) return done;
    std::string text;
    for (const auto& warning : warnings)
        text += (text.empty() ? "" : "\n") + warning;
    return command::server_failure(std::move(text));
}

hvlib::Result<std::vector<std::string>>
lock_files(std::string_view server, std::string_view user, std::string_view uid, std::string_view workspace,
           std::vector<std::string> path_list, std::vector<std::int64_t> pending_list, std::string_view rgx,
           command::ReplyTimeout reply_timeout) {
    using Texts = std::vector<std::string>;
    using command::MsgFlag;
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
    std::vector<std::string> warnings;
    return command::reply_loop<Texts>(*connection,
                                      [&warnings](command::HvMsg reply) -> command::LoopStep<Texts> {
                                          switch (reply.mf) {
                                          case MsgFlag::Ok: {
                                              auto locked = hvlib::proto::parse_text_list(reply.detail);
                                              if (!locked) return locked;
                                              return done_or_warnings(std::move(*locked), warnings);
                                          }
                                          case MsgFlag::Warning:
                                              hvlib::log::warn(log_target, reply.detail);
                                              warnings.push_back(std::move(reply.detail));
                                              return std::nullopt;
                                          default:
                                              return command::server_failure(std::move(reply.detail));
                                          }
                                      });
}

} // namespace hvclib::lock
