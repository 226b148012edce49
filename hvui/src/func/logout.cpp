/*
 * Logs the user out of the server. send_logout sends one logout request and turns the reply into
 * text; logout passes that text through outcome::logged and writes it at level info.
 */
#include "hvui/src/func/logout.hpp"

#include "hvlib/src/proto/request_login.hpp"
#include "hvui/src/func/outcome.hpp"

namespace hvui::func::logout {

hvlib::Result<std::string> send_logout(std::string_view server, std::string_view user, std::string_view uid,
                                       hvclib::command::ReplyTimeout reply_timeout) {
    // Sends a single request and waits for a single reply; the request bytes are built by the
    // lambda from the host it is given.
    auto reply = hvclib::command::single_reply(
        server, hvclib::command::CommandCode::Logout, hvclib::command::Order::ConnectFirst,
        [&](std::string host) {
            // user and uid are captured by reference and copied into strings only when the request
            // is written.
            return hvlib::proto::write_logout_request(
                hvlib::proto::new_logout_request(std::string(user), std::move(host), std::string(uid)));
        },
        reply_timeout);
    // A connection or transport failure is passed on as it is.
    if (!reply) return std::unexpected(reply.error());
    // Any flag other than Ok becomes a server failure whose text is the reply's detail.
    if (reply->mf != hvclib::command::MsgFlag::Ok) return hvclib::command::server_failure(reply->detail);
    // A success is turned into text; a detail of "bye" gives "ok: bye".
    return "ok: " + reply->detail;
}

hvlib::Result<void> logout(std::string_view server, std::string_view user, std::string_view uid,
                           hvclib::command::ReplyTimeout reply_timeout) {
    constexpr std::string_view target = "hvui::func::logout";
    auto said = outcome::logged(target, send_logout(server, user, uid, reply_timeout));
    if (!said) return outcome::failure_of(said);
    // The "ok: ..." text is logged only after outcome::logged has seen a success.
    hvlib::log::info(target, *said);
    return {};
}

} // namespace hvui::func::logout
