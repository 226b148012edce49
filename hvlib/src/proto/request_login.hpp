#pragma once

#include <string>

// The two requests the GUI sends itself: login (0x15) and logout (0x16).
// NOTE: a LoginRequest carries the password in the clear, as the server
// expects it; the record has no printable form, and its JSON text must never
// be logged.
namespace hvlib::proto {

// Code 0x15. `uid` is the stored login ticket or empty; `passwd` is empty on
// the first try with the ticket alone, and is never normalised.
struct LoginRequest {
    std::string user;
    std::string host;
    std::string uid;
    std::string passwd;

    friend bool operator==(const LoginRequest&, const LoginRequest&) = default;
};
[[nodiscard]] LoginRequest new_login_request(std::string user, std::string host, std::string uid,
                                             std::string passwd);
[[nodiscard]] std::string write_login_request(const LoginRequest& r);

// Code 0x16: the head alone.
struct LogoutRequest {
    std::string user;
    std::string host;
    std::string uid;

    friend bool operator==(const LogoutRequest&, const LogoutRequest&) = default;
};
[[nodiscard]] LogoutRequest new_logout_request(std::string user, std::string host, std::string uid);
[[nodiscard]] std::string write_logout_request(const LogoutRequest& r);

} // namespace hvlib::proto
