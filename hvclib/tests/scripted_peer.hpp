#pragma once

#include "hvlib/src/network.hpp"
#include "hvlib/src/platform/tcp.hpp"

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace hvclib::testing {

// A one-connection peer for the tests of the command frame: it takes one
// request, answers with the scripted envelopes and then closes, or keeps the
// connection open without a word until the client goes.
class ScriptedPeer {
  public:
    enum class Then { Close, Stall };

    explicit ScriptedPeer(std::vector<hvlib::proto::HvMsg> replies, Then then = Then::Close)
        : m_listener(hvlib::platform::TcpListener::bind().value()), m_replies(std::move(replies)),
          m_then(then) {
        m_thread = std::jthread([this] { serve(); });
    }
    ~ScriptedPeer() { finish(); }

    [[nodiscard]] std::string address() const { return m_listener.address(); }

    // The request payload as it arrived, none when no client came; waits for
    // the conversation to end. Call it after the client call has returned.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> request() {
        finish();
        std::lock_guard lock(m_mutex);
        return m_request;
    }

  private:
    void finish() {
        if (!m_thread.joinable()) return;
        // A client's connection, if any, is already queued before this one, so
        // it is the one served; otherwise this empty one ends the wait.
        if (!m_accepted) (void)hvlib::platform::TcpStream::connect(address());
        m_thread.join();
    }

    void serve() {
        auto stream = m_listener.accept();
        m_accepted = true;
        if (!stream) return;
        auto request = hvlib::network::recv_bytes(*stream);
        if (!request) return;
        {
            std::lock_guard lock(m_mutex);
            m_request = std::move(*request);
        }
        for (const auto& reply : m_replies) {
            if (!hvlib::network::send_msg(*stream, reply.mf, reply.detail)) return;
        }
        if (m_then == Then::Stall) {
            // Until the client closes its end.
            std::uint8_t byte = 0;
            while (true) {
                auto n = stream->read_some({&byte, 1});
                if (!n || *n == 0) return;
            }
        }
    }

    hvlib::platform::TcpListener m_listener;
    std::vector<hvlib::proto::HvMsg> m_replies;
    Then m_then;
    std::atomic<bool> m_accepted = false;
    std::mutex m_mutex;
    std::optional<std::vector<std::uint8_t>> m_request;
    std::jthread m_thread;
};

} // namespace hvclib::testing
