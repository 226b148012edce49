/*
 * Blocking IPv4 TCP helpers for the test server and its tests: an owning descriptor wrapper,
 * listen and connect on a host that is either a dotted address or a name to resolve, loops that
 * write or read a whole buffer across short transfers and EINTR, and a buffer shrinker that
 * reaches into the same process to find the client's end of a connection. Every failure comes back
 * as an hvlib error, from errno through the platform layer or as a fixed message.
 */
#include "testsupport/socket.hpp"

#include "hvlib/src/platform/system.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hvtest {

namespace {

// Turns an errno value into the Result failure that every socket call here returns.
std::unexpected<hvlib::HvError> os_failure(int code) {
    return std::unexpected(hvlib::platform::os_error(code));
}

hvlib::Result<sockaddr_in> ipv4_address(const std::string& host, std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) == 1) return addr;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return hvlib::fail("could not resolve " + host);
    }
    // The resolver's port is ignored: only its address is copied, the port set above stays.
    std::memcpy(&addr.sin_addr, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr,
                sizeof(addr.sin_addr));
    freeaddrinfo(found);
    return addr;
}

} // namespace

// The self check keeps a self-move from closing the descriptor it would then adopt.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

int UniqueFd::release() {
    int fd = m_fd;
    m_fd = -1;
    return fd;
}

// Closes the held descriptor, if any, before adopting the new one, so the default -1 simply
// closes.
void UniqueFd::reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

hvlib::Result<UniqueFd> listen_tcp(const std::string& host, std::uint16_t port) {
    auto addr = ipv4_address(host, port);
    if (!addr) return std::unexpected(addr.error());
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return os_failure(errno);
    // SO_REUSEADDR lets a test bind a port again right after a previous server on it closed.
    int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) {
        return os_failure(errno);
    }
    // Up to 64 connections may wait unaccepted.
    if (::listen(fd.get(), 64) != 0) return os_failure(errno);
    return fd;
}

// Reads back the port the system chose, which is how a caller of listen_tcp with port 0 learns
// where to connect.
hvlib::Result<std::uint16_t> bound_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return os_failure(errno);
    return ntohs(addr.sin_port);
}

hvlib::Result<UniqueFd> connect_tcp(const std::string& host, std::uint16_t port) {
    auto addr = ipv4_address(host, port);
    if (!addr) return std::unexpected(addr.error());
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return os_failure(errno);
    int rc = 0;
    // A connect interrupted by a signal is retried rather than reported.
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return os_failure(errno);
    return fd;
}

hvlib::Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a peer that has closed fail with an error instead of
        // raising SIGPIPE and ending the process.
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure(errno);
        }
        if (n == 0) return hvlib::fail("failed to write whole buffer");
        done += static_cast<std::size_t>(n);
    }
    return {};
}

hvlib::Result<void> write_all(int fd, std::string_view bytes) {
    return write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Any bytes read before the peer closes are dropped; the caller only gets the failure
// kConnectionClosed, which it can compare against the message text.
hvlib::Result<std::vector<std::uint8_t>> read_exact(int fd, std::size_t n) {
    std::vector<std::uint8_t> out(n);
    std::size_t done = 0;
    while (done < n) {
        ssize_t got = ::recv(fd, out.data() + done, n - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return os_failure(errno);
        }
        if (got == 0) return hvlib::fail(std::string(kConnectionClosed));
        done += static_cast<std::size_t>(got);
    }
    return out;
}

// An empty vector is a valid result: the peer closed without sending anything.
hvlib::Result<std::vector<std::uint8_t>> read_to_end(int fd) {
    std::vector<std::uint8_t> out;
    std::uint8_t buf[8192];
    while (true) {
        ssize_t got = ::recv(fd, buf, sizeof(buf), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return os_failure(errno);
        }
        if (got == 0) return out;
        out.insert(out.end(), buf, buf + got);
    }
}

namespace {

// Fields are compared in network byte order as stored, so no conversion is needed.
bool same_address(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

} // namespace

void shrink_buffers(int fd) {
    // NOTE: not the least the system allows: below this a window too small
    // for a segment makes every segment wait for a delayed acknowledgement,
    // and a body of 250 KiB takes many seconds.
    const int small = 16 << 10;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in here{};
    sockaddr_in there{};
    socklen_t len = sizeof here;
    // This end's own address and its peer are needed to recognise the matching client socket;
    // without them nothing is changed beyond the receive buffer.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&here), &len) != 0) return;
    len = sizeof there;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&there), &len) != 0) return;
    std::error_code ec;
    // Scans the process's open descriptors through /proc, so the client side is only found on
    // Linux and only when the client lives in this process; an unreadable directory leaves the
    // loop empty via ec.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int other = -1;
        try {
            // Entries whose names are not numbers are skipped.
            other = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        struct stat st {};
        // A listening socket or one of another connection is rejected by the address checks below,
        // since its addresses do not mirror this end's.
        if (other == fd || ::fstat(other, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        // The client's end: its own address is this end's peer, and its peer this end.
        sockaddr_in own{};
        sockaddr_in peer{};
        len = sizeof own;
        if (::getsockname(other, reinterpret_cast<sockaddr*>(&own), &len) != 0 || !same_address(own, there))
            continue;
        len = sizeof peer;
        if (::getpeername(other, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || !same_address(peer, here))
            continue;
        ::setsockopt(other, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    }
}

} // namespace hvtest
