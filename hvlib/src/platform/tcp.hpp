#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/platform/byte_stream.hpp"
#include "hvlib/src/platform/interrupt.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace hvlib::platform {

enum class Shutdown { Read, Write, Both };

// What a wait for the peer fails with once its deadline or its bound for
// silence has passed.
inline constexpr std::string_view read_timeout_text = "timed out waiting for the server";

// Owner of one connected TCP socket. Move-only; the socket closes with it.
// Sends never raise SIGPIPE: a peer that went away turns into an error value.
//
// Two things may end a wait for the peer early: a read deadline, which holds
// for everything read until it is changed (a peer that sends a byte now and
// then cannot stretch it), and an interrupt, asked at least every 100 ms
// while a read or a write waits.
class TcpStream final : public ByteStream {
  public:
    // Connects to "host:port" ("127.0.0.1:7000", "example.org:7000",
    // "[::1]:7000"). The resolver's addresses are tried in order, each for at
    // most `timeout`; the failure of the last one is reported.
    [[nodiscard]] static Result<TcpStream>
    connect(std::string_view address, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Takes ownership of a connected socket descriptor.
    [[nodiscard]] static TcpStream adopt(int fd) { return TcpStream(fd); }

    TcpStream(TcpStream&& other) noexcept;
    TcpStream& operator=(TcpStream&& other) noexcept;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    ~TcpStream() override;

    [[nodiscard]] Result<void> read_exact(std::span<std::uint8_t> buffer) override;
    [[nodiscard]] Result<void> write_all(std::span<const std::uint8_t> bytes) override;

    // Reads what has arrived, at least one byte; 0 means the peer ended the stream.
    [[nodiscard]] Result<std::size_t> read_some(std::span<std::uint8_t> buffer);

    // Everything read from now on must have arrived within `timeout`; a read
    // still waiting then fails with "timed out waiting for the server".
    // Nothing means wait for ever (the default). Clones do not share it.
    [[nodiscard]] Result<void> set_read_timeout(std::optional<std::chrono::milliseconds> timeout);

    // A wait for the peer, to send a byte or to take one, that lasts longer
    // than `timeout` fails with "timed out waiting for the server"; every byte
    // that moves starts it again, so a long transfer goes on while bytes keep
    // moving. Nothing means wait for ever (the default). Clones do not share it.
    void set_idle_timeout(std::optional<std::chrono::milliseconds> timeout) { m_idle_timeout = timeout; }

    // Once the interrupt is asked for, a read or write that waits for the
    // peer ends with its failure. One without a function removes it. Clones
    // share it.
    void set_interrupt(Interrupt interrupt);

    [[nodiscard]] Result<void> shutdown(Shutdown how);

    // A second handle of the same connection, so that one thread can receive
    // while another sends. It has the interrupt, but no read deadline.
    [[nodiscard]] Result<TcpStream> try_clone() const;

    // "address:port" of the peer, for logs and tests.
    [[nodiscard]] Result<std::string> peer_address() const;

    [[nodiscard]] int native_handle() const { return m_fd; }

  private:
    explicit TcpStream(int fd) : m_fd(fd) {}
    void close();
    // Waits until the socket is ready for `events`, the deadline (reads only)
    // passes or the interrupt is asked for.
    [[nodiscard]] Result<void> wait_ready(short events, bool reading) const;
    [[nodiscard]] bool waits_limited(bool reading) const;

    int m_fd = -1;
    std::optional<std::chrono::steady_clock::time_point> m_read_deadline;
    std::optional<std::chrono::milliseconds> m_idle_timeout;
    std::shared_ptr<const Interrupt> m_interrupt;
};

// A listening TCP socket, used by the test server and the tests.
class TcpListener {
  public:
    // Binds and listens; "127.0.0.1:0" picks a free port. A small backlog lets
    // tests fill the queue of pending connections.
    [[nodiscard]] static Result<TcpListener> bind(std::string_view address = "127.0.0.1:0",
                                                  int backlog = 128);

    TcpListener(TcpListener&& other) noexcept;
    TcpListener& operator=(TcpListener&& other) noexcept;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    ~TcpListener();

    // Waits for the next connection; with a time-out, fails with "timed out
    // waiting for a connection" when none came.
    [[nodiscard]] Result<TcpStream> accept(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    [[nodiscard]] std::uint16_t port() const { return m_port; }
    // "127.0.0.1:<port>", ready for TcpStream::connect.
    [[nodiscard]] std::string address() const;

    [[nodiscard]] int native_handle() const { return m_fd; }

  private:
    TcpListener(int fd, std::string host, std::uint16_t port)
        : m_fd(fd), m_host(std::move(host)), m_port(port) {}
    void close();

    int m_fd = -1;
    std::string m_host;
    std::uint16_t m_port = 0;
};

// Splits a server address into host and port the way connect does: at the
// last colon, with the brackets of an IPv6 literal removed. Fails with
// "invalid socket address" or "invalid port value".
struct HostPort {
    std::string host;
    std::uint16_t port = 0;

    friend bool operator==(const HostPort&, const HostPort&) = default;
};
[[nodiscard]] Result<HostPort> split_host_port(std::string_view address);

} // namespace hvlib::platform
