// The conversations that move file contents are not served yet.

#include "testsupport/session.hpp"

namespace hvtest {

hvlib::Result<bool> Session::receive_upload(const std::string&, const std::string&, std::string&) {
    return hvlib::fail("not served yet");
}
hvlib::Result<void> Session::submit() { return send(Flag::Error, "submit is not served yet"); }
hvlib::Result<void> Session::shelve() { return send(Flag::Error, "shelve is not served yet"); }
hvlib::Result<void> Session::get_shelved() { return send(Flag::Error, "get shelved is not served yet"); }
hvlib::Result<void> Session::sync() { return send(Flag::Error, "sync is not served yet"); }

} // namespace hvtest
