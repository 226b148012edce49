#pragma once

// HostileServer: a peer that plays the server's part by a script and breaks
// the rules on purpose, for the tests of what a client does with a server it
// cannot trust: paths that lead out of the workspace, replies that never end
// or end with nothing, bodies that are not what was announced, and silence.
//
//   auto server = hvtest::HostileServer::start();
//   server->then(hvtest::answer_workspace("/"));             // the lookup, with a root of "/"
//   server->then([](hvtest::HostileLink& link) {             // the command's own connection
//       (void)link.read_message();                           // the request
//       link.stall();                                        // and never a word
//   });
//   ... run a client command against server->address() ...
//
// Each accepted connection runs the next script on a thread of its own; a
// connection beyond the scripts is closed at once. Scripts speak through the
// test server's own codec, never the client's.

#include "hvlib/src/error.hpp"
#include "testsupport/content.hpp"
#include "testsupport/socket.hpp"
#include "testsupport/wire.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace hvtest {

class HostileServer;

// One connection, as its script sees it. Every wait ends when the server stops.
class HostileLink {
  public:
    HostileLink(HostileServer& server, int fd) : m_server(server), m_fd(fd) {}

    [[nodiscard]] int fd() const { return m_fd; }

    // One framed message from the client (the request, or a follow-up).
    hvlib::Result<std::vector<std::uint8_t>> read_message();
    // A follow-up envelope.
    hvlib::Result<wire::Envelope> read_envelope();

    hvlib::Result<void> send(wire::Flag flag, std::string_view detail);
    hvlib::Result<void> send_raw(std::span<const std::uint8_t> bytes);
    // The contents compressed with zstd (level 1) and framed under mark 1.
    hvlib::Result<void> send_body(std::string_view contents);
    // Already compressed (or deliberately broken) bytes framed under mark 1.
    hvlib::Result<void> send_packed_body(std::span<const std::uint8_t> packed);

    // Waits `gap`; false, at once, when the server stops.
    bool pause(std::chrono::milliseconds gap);

    // Sends the bytes one at a time, `gap` apart; ends early, with a failure,
    // when the client goes or the server stops.
    hvlib::Result<void> drip(std::span<const std::uint8_t> bytes, std::chrono::milliseconds gap);

    // Says nothing until the client closes its end, the server stops, or
    // `longest` has passed. Draining reads and drops what the client sends;
    // Deaf reads nothing, so that a client sending a large body finds the
    // connection full.
    enum class Listen { Drain, Deaf };
    void stall(std::chrono::milliseconds longest = std::chrono::seconds(30), Listen listen = Listen::Drain);

  private:
    HostileServer& m_server;
    int m_fd;
};

using HostileScript = std::function<void(HostileLink&)>;

class HostileServer {
  public:
    // Listens on 127.0.0.1 at a free port and serves at once.
    [[nodiscard]] static std::unique_ptr<HostileServer> start();
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    [[nodiscard]] std::string address() const;

    // The script of the next connection that has none yet.
    void then(HostileScript script);

    // Ends every wait of every script, closes every connection and joins.
    void stop();

    [[nodiscard]] bool stopping() const { return m_stopping.load(); }

    // Waits (at most `gap`) unless the server stops first; false once it stops.
    bool pause(std::chrono::milliseconds gap);

  private:
    HostileServer(UniqueFd listener, UniqueFd wake, std::uint16_t port);
    void accept_loop();

    UniqueFd m_listener;
    UniqueFd m_wake;
    std::uint16_t m_port;
    std::atomic<bool> m_stopping = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<HostileScript> m_scripts;
    std::vector<int> m_live;
    std::vector<std::thread> m_threads;
    std::thread m_accept;
};

// The JSON of a workspace "ws" of "alice" with this root and mapping, as the
// server's workspace lookup answers it.
[[nodiscard]] std::string workspace_json(std::string_view root, std::string_view mapping = "//depot/ --> ./");

// Reads the lookup request and answers it with that workspace.
[[nodiscard]] HostileScript answer_workspace(std::string root, std::string mapping = "//depot/ --> ./");

// The Base64 text of a sync reply's file list.
[[nodiscard]] std::string sync_list_text(const std::vector<content::SyncEntry>& entries);

} // namespace hvtest
