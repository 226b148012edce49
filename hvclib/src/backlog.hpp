#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace hvclib {

// How many items are on their way between threads, so that a producer that
// runs far ahead of its consumers waits instead of holding ever more of them
// in memory. Each item carries a token; the count drops when the token goes,
// however the item ends (used, or dropped with a channel that closed).
class Backlog {
  public:
    // Past `limit` items the producer waits until no more than half of them
    // are left.
    explicit Backlog(std::size_t limit) : m_limit(limit), m_resume(limit / 2) {}
    Backlog(const Backlog&) = delete;
    Backlog& operator=(const Backlog&) = delete;

    class Token {
      public:
        Token() = default;
        Token(Token&& other) noexcept : m_backlog(std::exchange(other.m_backlog, nullptr)) {}
        Token& operator=(Token&& other) noexcept {
            if (this != &other) {
                release();
                m_backlog = std::exchange(other.m_backlog, nullptr);
            }
            return *this;
        }
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;
        ~Token() { release(); }

      private:
        friend class Backlog;
        explicit Token(Backlog& backlog) : m_backlog(&backlog) {}
        void release() {
            if (m_backlog != nullptr) std::exchange(m_backlog, nullptr)->leave();
        }
        Backlog* m_backlog = nullptr;
    };

    // Counts one more item on its way.
    [[nodiscard]] Token enter() {
        m_count.fetch_add(1);
        return Token(*this);
    }

    [[nodiscard]] bool has_room() const { return m_count.load() < m_limit; }

    // Returns at once while the count is below the limit; otherwise waits
    // until it has dropped to half.
    void wait_for_room() {
        if (has_room()) return;
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] { return m_count.load() <= m_resume; });
    }

    [[nodiscard]] std::size_t count() const { return m_count.load(); }

  private:
    void leave() {
        // NOTE: the lock is taken only where a waiting producer may resume;
        // it orders this wake-up after the producer's look at the count.
        if (m_count.fetch_sub(1) == m_resume + 1) {
            std::lock_guard lock(m_mutex);
            m_room.notify_all();
        }
    }

    std::size_t m_limit;
    std::size_t m_resume;
    std::atomic<std::size_t> m_count{0};
    std::mutex m_mutex;
    std::condition_variable m_room;
};

} // namespace hvclib
