#pragma once

#include <string>

namespace hvui {

// Who is logged in where: every view, dialog and closure carries a copy and
// hands it to the commands.
struct LoginInfo {
    std::string server; // "host:port"
    std::string user;
    std::string workspace;
    std::string uid; // the login ticket

    friend bool operator==(const LoginInfo&, const LoginInfo&) = default;
};

} // namespace hvui
