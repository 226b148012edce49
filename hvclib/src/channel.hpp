#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

// An unbounded channel between threads: any number of senders, one receiver.
//
//   auto [tx, rx] = hvclib::channel::make_channel<int>();
//   std::thread worker([tx = std::move(tx)] { tx.send(1); });  // the worker owns its sender
//   while (auto v = rx.recv()) use(*v);                       // ends once every sender is gone
//
// Sending never blocks and never fails towards the sender: a value sent after
// the receiver is gone is dropped (send says so, callers may ignore it). The
// receiver sees the channel close once the last sender has been destroyed and
// every value sent before has been taken.
namespace hvclib::channel {

enum class RecvError {
    Empty,  // nothing arrived in time; senders remain
    Closed, // nothing left and no sender remains
};

namespace detail {

template <class T> struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 1;
    bool receiver_alive = true;
};

} // namespace detail

template <class T> class Receiver;

template <class T> class Sender {
  public:
    Sender(const Sender& other) : m_state(other.m_state) {
        if (m_state) {
            std::lock_guard lock(m_state->mutex);
            ++m_state->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender& other) {
        if (this != &other) *this = Sender(other);
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            release();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~Sender() { release(); }

    // Queues the value without waiting. False when the receiver is gone and
    // the value was dropped.
    bool send(T value) const {
        if (!m_state) return false;
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->receiver_alive) return false;
            m_state->queue.push_back(std::move(value));
        }
        m_state->ready.notify_one();
        return true;
    }

    // Queues every value at once, with one wake-up of the receiver, and
    // empties `values`. False when the receiver is gone and they were dropped.
    bool send_all(std::vector<T>& values) const {
        if (!m_state) return false;
        bool alive = false;
        {
            std::lock_guard lock(m_state->mutex);
            alive = m_state->receiver_alive;
            if (alive) {
                for (T& value : values)
                    m_state->queue.push_back(std::move(value));
            }
        }
        values.clear();
        if (alive) m_state->ready.notify_one();
        return alive;
    }

    // True while the receiver exists.
    [[nodiscard]] bool is_connected() const {
        if (!m_state) return false;
        std::lock_guard lock(m_state->mutex);
        return m_state->receiver_alive;
    }

  private:
    template <class U> friend std::pair<Sender<U>, Receiver<U>> make_channel();
    explicit Sender(std::shared_ptr<detail::State<T>> state) : m_state(std::move(state)) {}

    void release() {
        if (!m_state) return;
        bool last = false;
        {
            std::lock_guard lock(m_state->mutex);
            last = --m_state->senders == 0;
        }
        if (last) m_state->ready.notify_all();
        m_state.reset();
    }

    std::shared_ptr<detail::State<T>> m_state;
};

template <class T> class Receiver {
  public:
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~Receiver() { release(); }

    // Waits for the next value; Closed once nothing is left and no sender remains.
    [[nodiscard]] std::expected<T, RecvError> recv() {
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait(lock, [&] { return !m_state->queue.empty() || m_state->senders == 0; });
        return take(lock);
    }

    // Waits like recv, then takes every value queued so far at once, with one
    // lock for all of them, into `values` (emptied first). Closed once nothing
    // is left and no sender remains.
    [[nodiscard]] std::expected<void, RecvError> recv_all(std::deque<T>& values) {
        values.clear();
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait(lock, [&] { return !m_state->queue.empty() || m_state->senders == 0; });
        if (m_state->queue.empty()) return std::unexpected(RecvError::Closed);
        values.swap(m_state->queue);
        return {};
    }

    // Waits at most `timeout`; Empty when nothing came in that time.
    template <class Rep, class Period>
    [[nodiscard]] std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(m_state->mutex);
        m_state->ready.wait_for(lock, timeout,
                                [&] { return !m_state->queue.empty() || m_state->senders == 0; });
        return take(lock);
    }

    // Never waits.
    [[nodiscard]] std::expected<T, RecvError> try_recv() {
        std::unique_lock lock(m_state->mutex);
        return take(lock);
    }

  private:
    template <class U> friend std::pair<Sender<U>, Receiver<U>> make_channel();
    explicit Receiver(std::shared_ptr<detail::State<T>> state) : m_state(std::move(state)) {}

    std::expected<T, RecvError> take(std::unique_lock<std::mutex>&) {
        if (!m_state->queue.empty()) {
            T value = std::move(m_state->queue.front());
            m_state->queue.pop_front();
            return value;
        }
        return std::unexpected(m_state->senders == 0 ? RecvError::Closed : RecvError::Empty);
    }

    void release() {
        if (!m_state) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->receiver_alive = false;
            dropped.swap(m_state->queue);
        }
        m_state.reset();
    }

    std::shared_ptr<detail::State<T>> m_state;
};

template <class T> [[nodiscard]] std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::State<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace hvclib::channel
