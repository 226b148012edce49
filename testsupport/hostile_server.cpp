/*
 * Runs a loopback TCP server whose accept thread pairs each connection with the next queued script
 * and runs it on its own thread through a HostileLink. m_mutex guards the script queue and the
 * live socket list; m_stopping, the condition variable and the eventfd let stop end every wait.
 * stop joins the accept thread before the script threads, because only the accept thread adds to
 * m_threads.
 */
#include "testsupport/hostile_server.hpp"

#include "hvlib/src/platform/system.hpp"

#include <cerrno>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hvtest {

namespace {

constexpr std::string_view kStopped = "the hostile server stopped";

hvlib::Result<void> check_running(const HostileServer& server) {
    if (server.stopping()) return hvlib::fail(std::string(kStopped));
    return {};
}

} // namespace

// ---- HostileLink ----

hvlib::Result<std::vector<std::uint8_t>> HostileLink::read_message() {
    return wire::read_transfer(m_fd, wire::kMessageMark);
}

hvlib::Result<wire::Envelope> HostileLink::read_envelope() {
    auto message = read_message();
    if (!message) return std::unexpected(message.error());
    return wire::parse_envelope(wire::to_text(*message));
}

hvlib::Result<void> HostileLink::send(wire::Flag flag, std::string_view detail) {
    return send_raw(wire::encode_transfer(wire::encode_envelope(flag, detail), wire::kMessageMark));
}

hvlib::Result<void> HostileLink::send_raw(std::span<const std::uint8_t> bytes) {
    // Refused once stopping, so a script cannot write after stop has shut its socket down.
    if (auto r = check_running(m_server); !r) return r;
    return write_all(m_fd, bytes);
}

hvlib::Result<void> HostileLink::send_body(std::string_view contents) {
    return send_packed_body(content::zstd_compress(contents));
}

hvlib::Result<void> HostileLink::send_packed_body(std::span<const std::uint8_t> packed) {
    return send_raw(wire::encode_transfer(packed, wire::kFileMark));
}

bool HostileLink::pause(std::chrono::milliseconds gap) {
    return m_server.pause(gap);
}

hvlib::Result<void> HostileLink::drip(std::span<const std::uint8_t> bytes, std::chrono::milliseconds gap) {
    for (const std::uint8_t byte : bytes) {
        // One byte per write with a stoppable pause between, so the bytes reach the client spread
        // over time.
        if (auto r = send_raw(std::span(&byte, 1)); !r) return r;
        if (!m_server.pause(gap)) return hvlib::fail(std::string(kStopped));
    }
    return {};
}

void HostileLink::stall(std::chrono::milliseconds longest, Listen listen) {
    const auto until = std::chrono::steady_clock::now() + longest;
    std::uint8_t sink[4096];
    while (!m_server.stopping()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        // Deaf asks only for a hangup, so unread client data never wakes it; poll still reports
        // errors and hangups in either mode.
        pollfd p{m_fd, static_cast<short>(listen == Listen::Drain ? POLLIN : POLLRDHUP), 0};
        // Slices of at most 50 ms let the loop see stop soon after it is set.
        const int rc = ::poll(&p, 1, static_cast<int>(std::min<long>(left, 50)));
        if (rc < 0 && errno != EINTR) return;
        if (rc <= 0) continue;
        if (listen == Listen::Deaf) return;
        const ssize_t n = ::recv(m_fd, sink, sizeof sink, 0);
        if (n == 0 || (n < 0 && errno != EINTR)) return;
    }
}

// ---- HostileServer ----

std::unique_ptr<HostileServer> HostileServer::start() {
    // Port 0 lets the system choose a free port, which bound_port reads back; failures throw
    // because no server can be returned.
    auto listener = listen_tcp("127.0.0.1", 0);
    if (!listener) throw std::runtime_error("hostile server: " + listener.error().detail);
    auto port = bound_port(listener->get());
    if (!port) throw std::runtime_error("hostile server: " + port.error().detail);
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    if (!wake) throw std::runtime_error("hostile server: " + hvlib::platform::os_error_text(errno));
    std::unique_ptr<HostileServer> server(new HostileServer(std::move(*listener), std::move(wake), *port));
    // The raw pointer stays valid because the destructor calls stop, which joins this thread
    // first.
    server->m_accept = std::thread([s = server.get()] { s->accept_loop(); });
    return server;
}

HostileServer::HostileServer(UniqueFd listener, UniqueFd wake, std::uint16_t port)
    : m_listener(std::move(listener)), m_wake(std::move(wake)), m_port(port) {}

HostileServer::~HostileServer() {
    stop();
}

std::string HostileServer::address() const {
    return "127.0.0.1:" + std::to_string(m_port);
}

void HostileServer::then(HostileScript script) {
    std::lock_guard lock(m_mutex);
    m_scripts.push_back(std::move(script));
}

bool HostileServer::pause(std::chrono::milliseconds gap) {
    std::unique_lock lock(m_mutex);
    // wait_for returns true when the predicate holds, that is on stop; pause inverts it, so a full
    // gap returns true.
    return !m_changed.wait_for(lock, gap, [&] { return m_stopping.load(); });
}

void HostileServer::stop() {
    {
        std::lock_guard lock(m_mutex);
        // exchange makes a second call return at once. Sockets are shut down, not closed, so
        // blocked reads and writes in scripts return while each script thread still closes its own
        // descriptor.
        if (m_stopping.exchange(true)) return;
        for (int fd : m_live)
            ::shutdown(fd, SHUT_RDWR);
    }
    m_changed.notify_all();
    std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wake.get(), &one, sizeof one);
    // Joining the accept thread first means m_threads grows no more while it is iterated.
    if (m_accept.joinable()) m_accept.join();
    for (std::thread& t : m_threads)
        t.join();
}

void HostileServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{m_listener.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[1].revents != 0) return;
        const int fd = ::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        HostileScript script;
        {
            std::lock_guard lock(m_mutex);
            // A connection arriving with no script waiting, or during stop, is closed without a
            // reply.
            if (m_stopping || m_scripts.empty()) {
                ::close(fd);
                continue;
            }
            script = std::move(m_scripts.front());
            m_scripts.pop_front();
            // Recorded under the lock before its thread starts, so stop can shut it down.
            m_live.push_back(fd);
        }
        m_threads.emplace_back([this, fd, script = std::move(script)] {
            HostileLink link(*this, fd);
            script(link);
            std::lock_guard lock(m_mutex);
            // Removed under the lock before close, so stop never shuts down a descriptor number
            // already closed and possibly reused.
            std::erase(m_live, fd);
            ::close(fd);
        });
    }
}

std::string workspace_json(std::string_view root, std::string_view mapping) {
    const nlohmann::ordered_json workspace = {
        {"id", 1},   {"name", "ws"},    {"root", root}, {"mapping", mapping}, {"description", ""},
        {"lock", 0}, {"user", "alice"}, {"host", "h"},  {"time", 0}};
    // Compact output, keys in the listed order; invalid UTF-8 in root or mapping is replaced
    // instead of throwing.
    return workspace.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

HostileScript answer_workspace(std::string root, std::string mapping) {
    return [root = std::move(root), mapping = std::move(mapping)](HostileLink& link) {
        // If the request cannot be read the script ends without a reply; the send result is
        // ignored.
        if (!link.read_message()) return;
        (void)link.send(wire::Flag::Ok, workspace_json(root, mapping));
    };
}

std::string sync_list_text(const std::vector<content::SyncEntry>& entries) {
    return content::base64_encode(content::encode_sync_list(entries));
}

} // namespace hvtest
