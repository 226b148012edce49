/*
 * Builds the login and logout requests and writes them as JSON text. The constructors pass user,
 * host and uid through normalize_path. Each writer starts from the shared head that with_head
 * builds from the record; the login writer then adds passwd before dump.
 */
#include "hvlib/src/proto/request_login.hpp"

#include "hvlib/src/path.hpp"
#include "hvlib/src/proto/request_json.hpp"

#include <utility>

namespace hvlib::proto {

using hvlib::path::normalize_path;
using request_json::dump;
using request_json::with_head;

LoginRequest new_login_request(std::string user, std::string host, std::string uid, std::string passwd) {
    // The password is moved in exactly as given; only the three head fields are normalised.
    return LoginRequest{normalize_path(std::move(user)), normalize_path(std::move(host)),
                        normalize_path(std::move(uid)), std::move(passwd)};
}

std::string write_login_request(const LoginRequest& r) {
    auto j = with_head(r);
    j["passwd"] = r.passwd;
    return dump(j);
}

LogoutRequest new_logout_request(std::string user, std::string host, std::string uid) {
    return LogoutRequest{normalize_path(std::move(user)), normalize_path(std::move(host)),
                         normalize_path(std::move(uid))};
}

std::string write_logout_request(const LogoutRequest& r) {
    return dump(with_head(r));
}

} // namespace hvlib::proto
