#pragma once

#include "hvlib/src/error.hpp"

#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

namespace hvclib {

// What a worker that ended by an exception reports instead of a result.
inline constexpr std::string_view worker_panic_text = "Any { .. }";

// A thread that computes one result and hands it back when joined: the
// download commands install their files on one while they go on receiving.
// A body that ends by an exception yields the failure "Any { .. }" instead of
// ending the program, and a thread that cannot be started is a failure value
// too. The thread is joined, at the latest when the object goes; whoever feeds
// the body must let it end first.
template <class T> class JoinedWorker {
  public:
    JoinedWorker() = default;
    JoinedWorker(const JoinedWorker&) = delete;
    JoinedWorker& operator=(const JoinedWorker&) = delete;
    ~JoinedWorker() {
        if (m_thread.joinable()) m_thread.join();
    }

    // Runs `body` (() -> Result<T>) on a thread of its own.
    template <class Body> [[nodiscard]] hvlib::Result<void> start(Body body) {
        try {
            m_thread = std::thread([this, body = std::move(body)]() mutable {
                try {
                    m_outcome = body();
                } catch (...) {
                    m_outcome = hvlib::fail(std::string(worker_panic_text));
                }
            });
        } catch (const std::system_error& e) {
            return hvlib::fail(e.what());
        }
        return {};
    }

    // Waits for the body and gives its result.
    [[nodiscard]] hvlib::Result<T> join() {
        if (m_thread.joinable()) m_thread.join();
        return std::move(m_outcome);
    }

  private:
    hvlib::Result<T> m_outcome = hvlib::fail("the worker was not started");
    std::thread m_thread;
};

} // namespace hvclib
