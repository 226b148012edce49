#pragma once

#include "hvlib/src/proto/msg.hpp"

#include <chrono>
#include <string>
#include <string_view>

// The login conversation with the server, without any window: one connection,
// the login request (0x03 0x15 and its JSON record), one reply. The password
// and the ticket are never logged.
namespace hvui::ui::login {

// Where a login attempt ended.
enum class LoginStep {
    Connect,  // no connection to the server address
    HostName, // the local host name could not be read
    Send,     // the request could not be sent
    Receive,  // no reply could be received or read
    Replied,  // the server answered
};

struct LoginReply {
    LoginStep step = LoginStep::Replied;
    // The server's reply, or, when it did not answer, a message with flag
    // Error whose detail is the failure text.
    hvlib::proto::HvMsg msg;

    [[nodiscard]] bool from_server() const { return step == LoginStep::Replied; }
};

// NOTE: the login runs on the main thread, so a server that never answers
// must not hold the window for ever.
struct LoginTimeouts {
    std::chrono::milliseconds connect = std::chrono::seconds(10);
    std::chrono::milliseconds reply = std::chrono::seconds(30);
};

[[nodiscard]] LoginReply exchange_login(std::string_view server, std::string_view user, std::string_view uid,
                                        std::string_view password, const LoginTimeouts& timeouts = {});

// What a reply means for the login.
enum class LoginVerdict {
    Accepted,    // flag Ok
    AskPassword, // the server refused and its text asks for a password
    Refused,     // anything else
};

// Only a reply of the server itself can ask for a password: a local failure
// whose text happens to hold the word is a plain refusal.
[[nodiscard]] LoginVerdict judge_login_reply(const LoginReply& reply);

} // namespace hvui::ui::login
