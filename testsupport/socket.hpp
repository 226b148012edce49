#pragma once

#include "hvlib/src/error.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Plain blocking TCP for the test server and for tests that talk to it byte by
// byte. Independent of the client's network module on purpose.
namespace hvtest {

// Owns one file descriptor and closes it.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] explicit operator bool() const { return m_fd >= 0; }
    int release();
    void reset(int fd = -1);

  private:
    int m_fd = -1;
};

// A listening socket bound to host:port (port 0 picks a free one).
[[nodiscard]] hvlib::Result<UniqueFd> listen_tcp(const std::string& host, std::uint16_t port);
[[nodiscard]] hvlib::Result<std::uint16_t> bound_port(int fd);
[[nodiscard]] hvlib::Result<UniqueFd> connect_tcp(const std::string& host, std::uint16_t port);

[[nodiscard]] hvlib::Result<void> write_all(int fd, std::span<const std::uint8_t> bytes);
[[nodiscard]] hvlib::Result<void> write_all(int fd, std::string_view bytes);

// Exactly n bytes, or the failure "connection closed" when the peer ends the
// stream first.
[[nodiscard]] hvlib::Result<std::vector<std::uint8_t>> read_exact(int fd, std::size_t n);

// Everything until the peer ends the stream.
[[nodiscard]] hvlib::Result<std::vector<std::uint8_t>> read_to_end(int fd);

inline constexpr std::string_view kConnectionClosed = "connection closed";

// Makes the buffers of the connection at `fd` small: this end's receive
// buffer and, when the other end is a client running in this process (as in
// the tests), that client's send buffer, found by its address among the
// process's descriptors. A client that finds the connection full has then
// handed the system at most about 100 KiB more than this end has read.
void shrink_buffers(int fd);

} // namespace hvtest
