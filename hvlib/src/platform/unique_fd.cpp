/*
 * Closes the owned descriptor at most once, on move-assignment, destruction or an explicit call.
 */
#include "hvlib/src/platform/unique_fd.hpp"

#include <cerrno>
#include <unistd.h>

namespace hvlib::platform {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        (void)close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    (void)close();
}

int UniqueFd::close() {
    if (m_fd < 0) return 0;
    // Setting m_fd to -1 before closing makes later calls and the destructor return 0, even if
    // this close failed.
    const int rc = ::close(std::exchange(m_fd, -1));
    return rc == 0 ? 0 : errno;
}

} // namespace hvlib::platform
