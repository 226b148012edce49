/*
 * Runs one login conversation on the calling thread. It connects under the connect bound, reads
 * the local host name, sends k_request_mark, k_login_code and the written request in one buffer,
 * then reads one reply under the reply bound. A failing step returns at once as a LoginReply with
 * that step and flag Error, so callers always get a reply to judge. judge_login_reply turns any
 * reply into a verdict.
 */
#include "hvui/src/ui/login/login_exchange.hpp"

#include "hvlib/src/network.hpp"
#include "hvlib/src/path.hpp"
#include "hvlib/src/platform/tcp.hpp"
#include "hvlib/src/proto/request_login.hpp"

#include <openssl/crypto.h>
#include <utility>

namespace hvui::ui::login {

namespace {

constexpr std::uint8_t k_request_mark = 0x03;
constexpr std::uint8_t k_login_code = 0x15;

LoginReply local_failure(LoginStep step, std::string text) {
    return LoginReply{step, hvlib::proto::HvMsg{hvlib::proto::MsgFlag::Error, std::move(text)}};
}

} // namespace

LoginReply exchange_login(std::string_view server, std::string_view user, std::string_view uid,
                          std::string_view password, const LoginTimeouts& timeouts) {
    auto stream = hvlib::platform::TcpStream::connect(server, timeouts.connect);
    // Connecting comes before reading the host name, so an unreachable server is reported as
    // Connect even when the host name would fail too.
    if (!stream) return local_failure(LoginStep::Connect, stream.error().detail);

    auto host = hvlib::path::get_host_name();
    if (!host) return local_failure(LoginStep::HostName, host.error().detail);

    const auto request = hvlib::proto::new_login_request(std::string(user), std::move(*host),
                                                         std::string(uid), std::string(password));
    std::string bytes;
    // The two mark bytes come first in the same buffer, so a single send_bytes call carries the
    // whole request.
    bytes.push_back(static_cast<char>(k_request_mark));
    bytes.push_back(static_cast<char>(k_login_code));
    bytes += hvlib::proto::write_login_request(request);
    auto sent = hvlib::network::send_bytes(*stream, bytes);
    // The request holds the password in the clear.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (!sent) return local_failure(LoginStep::Send, sent.error().detail);

    // Only the reply read is bounded by timeouts.reply. A bound that cannot be set counts as a
    // Receive failure.
    if (auto limited = stream->set_read_timeout(timeouts.reply); !limited)
        return local_failure(LoginStep::Receive, limited.error().detail);
    auto reply = hvlib::network::recv_msg(*stream);
    if (!reply) return local_failure(LoginStep::Receive, reply.error().detail);
    return LoginReply{LoginStep::Replied, std::move(*reply)};
}

LoginVerdict judge_login_reply(const LoginReply& reply) {
    // Ok is tested first, so an Ok reply whose text mentions "password" is still Accepted. The
    // match is a case-sensitive substring: "need password" asks for one, while "Password required"
    // is Refused.
    if (reply.from_server() && reply.msg.mf == hvlib::proto::MsgFlag::Ok) return LoginVerdict::Accepted;
    if (reply.from_server() && reply.msg.detail.find("password") != std::string::npos)
        return LoginVerdict::AskPassword;
    return LoginVerdict::Refused;
}

} // namespace hvui::ui::login
