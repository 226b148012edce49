/*
 * Puts TCP sockets behind TcpStream and TcpListener. Addresses are split into host and port and
 * resolved with getaddrinfo. Each candidate is connected non-blocking, so poll can bound the
 * connect time-out, and is then switched back to blocking with Nagle off. Reads and writes are
 * plain blocking calls unless an interrupt, idle time-out or read deadline is set; then each call
 * first waits in wait_ready, which polls in slices and checks those limits, and moves bytes with
 * MSG_DONTWAIT. The listener accepts with the same poll wait and sets up its streams the same way.
 */
#include "hvlib/src/platform/tcp.hpp"

#include "hvlib/src/platform/system.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace hvlib::platform {

namespace {

constexpr std::string_view connect_timeout_text = "timed out connecting to the server";
constexpr std::string_view accept_timeout_text = "timed out waiting for a connection";

// Wraps os_error in std::unexpected, so a function returning any Result type can return it
// directly.
std::unexpected<HvError> errno_failure(int code) {
    return std::unexpected(os_error(code));
}

// Lets unique_ptr free a getaddrinfo list with freeaddrinfo on every return path of resolve.
struct AddrInfoDeleter {
    void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// Closes a descriptor unless it was handed on.
class FdGuard {
  public:
    explicit FdGuard(int fd) : m_fd(fd) {}
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    ~FdGuard() {
        if (m_fd >= 0) ::close(m_fd);
    }
    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] int release() { return std::exchange(m_fd, -1); }

  private:
    int m_fd;
};

Result<AddrInfoList> resolve(const HostPort& target, int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The port is passed as its decimal text, so AI_NUMERICSERV stops getaddrinfo from looking it
    // up as a service name.
    hints.ai_flags = AI_NUMERICSERV | flags;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(target.port);
    const int rc = ::getaddrinfo(target.host.c_str(), port.c_str(), &hints, &found);
    // The list is owned before rc is checked, so whatever getaddrinfo stored in found is freed on
    // every path.
    AddrInfoList list(found);
    // EAI_SYSTEM means the cause is in errno. Other codes are described by gai_strerror in the
    // same "(os error n)" form.
    if (rc == EAI_SYSTEM) return errno_failure(errno);
    if (rc != 0) return fail(std::string(::gai_strerror(rc)) + " (os error " + std::to_string(rc) + ")");
    if (!list) return fail("could not resolve to any addresses");
    return list;
}

Result<void> set_blocking(int fd, bool blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return errno_failure(errno);
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) < 0) return errno_failure(errno);
    return {};
}

// Frames are handed to the socket one at a time and must leave at once.
Result<void> set_no_delay(int fd) {
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return errno_failure(errno);
    return {};
}

// The longest single poll while an interrupt is set, so a Stop is noticed within about 100 ms.
constexpr std::chrono::milliseconds interrupt_slice{100};

// Waits until fd is ready for `events` or the deadline passes; false on time-out.
Result<bool> wait_fd(int fd, short events, std::optional<std::chrono::steady_clock::time_point> deadline) {
    for (;;) {
        int wait_ms = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            // Example: 250.3 ms left rounds up to 251, so poll never ends before the deadline. The
            // clamp keeps the value in int range and turns a passed deadline into 0.
            wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1'000'000'000));
        }
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, wait_ms);
        if (rc > 0) return true;
        if (rc == 0) {
            // A time-out counts only once steady_clock shows the deadline has passed; otherwise
            // the loop polls again for what is left.
            if (!deadline || std::chrono::steady_clock::now() >= *deadline) return false;
            continue;
        }
        if (errno != EINTR) return errno_failure(errno);
    }
}

Result<int> connect_one(const addrinfo& address, std::chrono::milliseconds timeout) {
    // The socket starts non-blocking so that connect returns at once and the wait can be bounded.
    // FdGuard closes it on every failure.
    FdGuard fd(
        ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol));
    if (fd.get() < 0) return errno_failure(errno);
    // The deadline is set per address, so a host with several addresses can take up to the whole
    // time-out for each one.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (::connect(fd.get(), address.ai_addr, address.ai_addrlen) != 0) {
        // An interrupted non-blocking connect goes on in the background, like
        // one in progress.
        if (errno != EINPROGRESS && errno != EINTR) return errno_failure(errno);
        auto ready = wait_fd(fd.get(), POLLOUT, deadline);
        if (!ready) return std::unexpected(ready.error());
        if (!*ready) return fail(std::string(connect_timeout_text));
        int error = 0;
        socklen_t len = sizeof error;
        // POLLOUT only says the attempt has ended; SO_ERROR holds whether it succeeded, for
        // example ECONNREFUSED.
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno_failure(errno);
        if (error != 0) return errno_failure(error);
    }
    // Back to blocking, because reads and writes without limits rely on the calls blocking.
    if (auto r = set_blocking(fd.get(), true); !r) return std::unexpected(r.error());
    if (auto r = set_no_delay(fd.get()); !r) return std::unexpected(r.error());
    return fd.release();
}

std::string format_address(const sockaddr_storage& storage) {
    char host[INET6_ADDRSTRLEN] = {};
    std::uint16_t port = 0;
    if (storage.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        port = ntohs(in6->sin6_port);
        return "[" + std::string(host) + "]:" + std::to_string(port);
    }
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(&storage);
    ::inet_ntop(AF_INET, &in4->sin_addr, host, sizeof host);
    port = ntohs(in4->sin_port);
    return std::string(host) + ":" + std::to_string(port);
}

} // namespace

// Example: "[::1]:80" gives host "::1" and port 80, and "server:8080" splits at the last colon.
// "server:" fails because the port is empty, and "server:70000" fails because the port does not
// fit 16 bits.
Result<HostPort> split_host_port(std::string_view address) {
    std::string_view host;
    std::string_view port;
    if (address.starts_with('[')) {
        const auto close = address.find(']');
        // A ']' must be followed directly by ':', so "[::1]" alone or "[::1]x80" fails.
        if (close == std::string_view::npos || close + 1 >= address.size() || address[close + 1] != ':')
            return fail("invalid socket address");
        host = address.substr(1, close - 1);
        port = address.substr(close + 2);
    } else {
        const auto colon = address.rfind(':');
        if (colon == std::string_view::npos) return fail("invalid socket address");
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
    }
    std::uint16_t number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size())
        return fail("invalid port value");
    return HostPort{std::string(host), number};
}

// ---- TcpStream ----

Result<TcpStream> TcpStream::connect(std::string_view address, std::chrono::milliseconds timeout) {
    auto target = split_host_port(address);
    if (!target) return std::unexpected(target.error());
    auto list = resolve(*target, 0);
    if (!list) return std::unexpected(list.error());
    HvError last("could not resolve to any addresses");
    // Addresses are tried in the order getaddrinfo gives them. The first to connect wins; if none
    // does, the last failure is returned.
    for (const addrinfo* a = list->get(); a != nullptr; a = a->ai_next) {
        auto fd = connect_one(*a, timeout);
        if (fd) return TcpStream(*fd);
        last = fd.error();
    }
    return std::unexpected(last);
}

// The moved-from stream keeps -1, so its destructor and close() do nothing.
TcpStream::TcpStream(TcpStream&& other) noexcept
    : ByteStream(), m_fd(std::exchange(other.m_fd, -1)),
      m_read_deadline(std::exchange(other.m_read_deadline, {})),
      m_idle_timeout(std::exchange(other.m_idle_timeout, {})), m_interrupt(std::move(other.m_interrupt)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_read_deadline = std::exchange(other.m_read_deadline, {});
        m_idle_timeout = std::exchange(other.m_idle_timeout, {});
        m_interrupt = std::move(other.m_interrupt);
    }
    return *this;
}

TcpStream::~TcpStream() {
    close();
}

void TcpStream::close() {
    if (m_fd >= 0) {
        // NOTE: close() is not retried on EINTR; on Linux the descriptor is
        // released whatever it returns.
        ::close(m_fd);
        m_fd = -1;
    }
}

bool TcpStream::waits_limited(bool reading) const {
    // Any limit forces the poll-then-MSG_DONTWAIT path; the read deadline counts only for reads.
    return m_interrupt || m_idle_timeout || (reading && m_read_deadline);
}

Result<void> TcpStream::wait_ready(short events, bool reading) const {
    // Each wait comes before one call that moves bytes, so it is the time
    // since the last byte moved.
    std::optional<std::chrono::steady_clock::time_point> idle_end;
    if (m_idle_timeout) idle_end = std::chrono::steady_clock::now() + *m_idle_timeout;
    for (;;) {
        auto wait = std::chrono::milliseconds(-1);
        if (reading && m_read_deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*m_read_deadline -
                                                                           std::chrono::steady_clock::now());
            // The read deadline and the idle end both fail with read_timeout_text once passed. The
            // wait is the smaller of what is left of each.
            if (left.count() <= 0) return fail(std::string(read_timeout_text));
            wait = left;
        }
        if (idle_end) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*idle_end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return fail(std::string(read_timeout_text));
            if (wait.count() < 0 || wait > left) wait = left;
        }
        pollfd p{m_fd, events, 0};
        // Looks without waiting, after the time limits are checked but before the interrupt is
        // asked.
        int rc = ::poll(&p, 1, 0);
        if (rc > 0) return {};
        // NOTE: asked only when the wait would block, so that what the peer
        // has already sent is still taken.
        if (m_interrupt) {
            if (auto going_on = m_interrupt->check(); !going_on) return going_on;
            // With an interrupt the wait is cut into slices of 100 ms, and the loop asks the
            // interrupt again after each one.
            if (wait.count() < 0 || wait > interrupt_slice) wait = interrupt_slice;
        }
        // Example: with 2500 ms left and an interrupt, each poll lasts 100 ms, about 25 in all. A
        // result of 0 or EINTR loops back to recompute what is left.
        rc = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(wait.count(), 1'000'000'000)));
        if (rc > 0) return {};
        if (rc < 0 && errno != EINTR) return errno_failure(errno);
    }
}

Result<std::size_t> TcpStream::read_some(std::span<std::uint8_t> buffer) {
    const bool limited = waits_limited(true);
    for (;;) {
        if (limited) {
            if (auto ready = wait_ready(POLLIN, true); !ready) return std::unexpected(ready.error());
        }
        // With limits, MSG_DONTWAIT keeps recv from blocking even after poll reported readiness.
        // EAGAIN then loops back to wait again.
        const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), limited ? MSG_DONTWAIT : 0);
        // A count of 0 means the peer closed its side, which read_exact turns into
        // fill_failed_text.
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR || (limited && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
        return errno_failure(errno);
    }
}

Result<void> TcpStream::read_exact(std::span<std::uint8_t> buffer) {
    while (!buffer.empty()) {
        auto n = read_some(buffer);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) return fail(std::string(fill_failed_text));
        buffer = buffer.subspan(*n);
    }
    return {};
}

Result<void> TcpStream::write_all(std::span<const std::uint8_t> bytes) {
    const bool limited = waits_limited(false);
    while (!bytes.empty()) {
        if (limited) {
            if (auto ready = wait_ready(POLLOUT, false); !ready) return ready;
        }
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
        const ssize_t n =
            ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | (limited ? MSG_DONTWAIT : 0));
        if (n < 0) {
            if (errno == EINTR || (limited && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
            return errno_failure(errno);
        }
        if (n == 0) return fail(std::string(write_failed_text));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> TcpStream::set_read_timeout(std::optional<std::chrono::milliseconds> timeout) {
    // NOTE: not the socket's own receive time-out, which starts again with
    // every byte that arrives.
    if (m_fd < 0) return errno_failure(EBADF);
    // The deadline is fixed now and covers all later reads together until it is set again; nullopt
    // clears it.
    m_read_deadline.reset();
    if (timeout) m_read_deadline = std::chrono::steady_clock::now() + *timeout;
    return {};
}

void TcpStream::set_interrupt(Interrupt interrupt) {
    m_interrupt.reset();
    // An interrupt without a function is dropped, so waits_limited stays false and reads block
    // plainly.
    if (interrupt.requested) m_interrupt = std::make_shared<const Interrupt>(std::move(interrupt));
}

Result<void> TcpStream::shutdown(Shutdown how) {
    // Shutdown::Read and Shutdown::Write map to SHUT_RD and SHUT_WR, and any other value maps to
    // SHUT_RDWR.
    const int mode = how == Shutdown::Read ? SHUT_RD : how == Shutdown::Write ? SHUT_WR : SHUT_RDWR;
    if (::shutdown(m_fd, mode) != 0) return errno_failure(errno);
    return {};
}

Result<TcpStream> TcpStream::try_clone() const {
    // F_DUPFD_CLOEXEC gives a second descriptor for the same socket, closed on exec. Both share
    // the connection, so a shutdown through one affects the other.
    const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return errno_failure(errno);
    TcpStream clone(fd);
    // Only the interrupt carries over, and it is shared; the clone starts with no read deadline
    // and no idle time-out.
    clone.m_interrupt = m_interrupt;
    return clone;
}

Result<std::string> TcpStream::peer_address() const {
    sockaddr_storage storage{};
    socklen_t len = sizeof storage;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&storage), &len) != 0) return errno_failure(errno);
    return format_address(storage);
}

// ---- TcpListener ----

Result<TcpListener> TcpListener::bind(std::string_view address, int backlog) {
    auto target = split_host_port(address);
    if (!target) return std::unexpected(target.error());
    auto list = resolve(*target, AI_PASSIVE);
    if (!list) return std::unexpected(list.error());
    // Only the first resolved address is bound.
    const addrinfo& a = *list->get();
    // Non-blocking, so that accept never hangs on a connection that went
    // away between poll and accept.
    FdGuard fd(::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol));
    if (fd.get() < 0) return errno_failure(errno);
    const int on = 1;
    // SO_REUSEADDR lets the port be bound again while old connections on it linger in TIME_WAIT.
    if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return errno_failure(errno);
    if (::bind(fd.get(), a.ai_addr, a.ai_addrlen) != 0) return errno_failure(errno);
    if (::listen(fd.get(), backlog) != 0) return errno_failure(errno);
    sockaddr_storage storage{};
    socklen_t len = sizeof storage;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&storage), &len) != 0)
        return errno_failure(errno);
    // Reading the bound address back gives the real port when port 0 asked the system to choose
    // one.
    const std::uint16_t port = storage.ss_family == AF_INET6
                                   ? ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port)
                                   : ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    std::string bound = format_address(storage);
    // Cutting from the last ':' keeps the host, with brackets for IPv6.
    bound.erase(bound.rfind(':'));
    return TcpListener(fd.release(), std::move(bound), port);
}

TcpListener::TcpListener(TcpListener&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_host(std::move(other.m_host)), m_port(other.m_port) {}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_host = std::move(other.m_host);
        m_port = other.m_port;
    }
    return *this;
}

TcpListener::~TcpListener() {
    close();
}

void TcpListener::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::string TcpListener::address() const {
    return m_host + ":" + std::to_string(m_port);
}

Result<TcpStream> TcpListener::accept(std::optional<std::chrono::milliseconds> timeout) {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // One deadline covers the whole accept, including retries after lost connections; nullopt
    // waits without limit.
    if (timeout) deadline = std::chrono::steady_clock::now() + *timeout;
    for (;;) {
        auto ready = wait_fd(m_fd, POLLIN, deadline);
        if (!ready) return std::unexpected(ready.error());
        if (!*ready) return fail(std::string(accept_timeout_text));
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // The pending connection may have gone away between poll and accept.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) continue;
            return errno_failure(errno);
        }
        // The stream takes the descriptor before the mode changes, so it is closed if either
        // change fails.
        TcpStream stream = TcpStream::adopt(fd);
        // accept4 made the socket non-blocking, and it is switched back like a connected one.
        if (auto r = set_blocking(fd, true); !r) return std::unexpected(r.error());
        if (auto r = set_no_delay(fd); !r) return std::unexpected(r.error());
        return stream;
    }
}

} // namespace hvlib::platform
