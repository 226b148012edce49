#pragma once

#include "hvlib/src/error.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <glib.h>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

// A queue that any thread may send into and whose receiver runs on the GLib
// default main context (the GTK main loop). Workers hand their results to the
// widgets through it; only the main thread ever sees the messages.
//
// - Senders are copyable; every copy may send, from any thread.
// - The receiver is attached once; its handler runs on the thread that attached
//   it, once per message, oldest first.
// - When the last sender is gone and the queue is empty the receiver detaches
//   itself and its handler (with whatever it captured) is released.
// - Sending fails once the receiver is gone (dropped unattached, or detached).
namespace hvui::channel {

namespace detail {

// The part of a channel that does not depend on the message type: the GLib
// source that wakes the main context, and the bookkeeping of who is alive.
struct SourceHooks {
    virtual ~SourceHooks() = default;
    // Returns G_SOURCE_CONTINUE or G_SOURCE_REMOVE.
    virtual gboolean dispatch() = 0;
};

struct ChannelSource {
    GSource base;
    SourceHooks* hooks;
};

inline gboolean channel_source_dispatch(GSource* source, GSourceFunc, gpointer) {
    return reinterpret_cast<ChannelSource*>(source)->hooks->dispatch();
}

inline void channel_source_finalize(GSource* source) {
    auto* self = reinterpret_cast<ChannelSource*>(source);
    delete self->hooks;
    self->hooks = nullptr;
}

inline GSourceFuncs channel_source_funcs = {
    nullptr, // prepare: the ready time alone decides
    nullptr, // check
    channel_source_dispatch,
    channel_source_finalize,
    nullptr,
    nullptr,
};

template <class T> struct State {
    std::mutex mutex;
    std::deque<T> queue;
    std::size_t senders = 1;
    bool receiver_gone = false;
    // Set while the receiver is attached; the state holds a reference to it.
    GSource* source = nullptr;

    // NOTE: called with the mutex held. g_source_set_ready_time is safe from any
    // thread and wakes the context the source is attached to.
    void wake_locked() {
        if (source != nullptr) g_source_set_ready_time(source, 0);
    }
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
    Sender(Sender&& other) noexcept : m_state(std::move(other.m_state)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(m_state, other.m_state);
        return *this;
    }
    ~Sender() { release(); }

    // Queues the message for the receiver; fails when the receiver is gone.
    [[nodiscard]] hvlib::Result<void> send(T message) const {
        if (!m_state) return hvlib::fail("the channel's sender was moved away");
        std::lock_guard lock(m_state->mutex);
        if (m_state->receiver_gone) return hvlib::fail("the channel's receiver is gone");
        m_state->queue.push_back(std::move(message));
        m_state->wake_locked();
        return {};
    }

  private:
    template <class U> friend std::pair<Sender<U>, Receiver<U>> make_channel();

    explicit Sender(std::shared_ptr<detail::State<T>> state) : m_state(std::move(state)) {}

    void release() {
        if (!m_state) return;
        {
            std::lock_guard lock(m_state->mutex);
            if (--m_state->senders == 0) m_state->wake_locked();
        }
        m_state.reset();
    }

    std::shared_ptr<detail::State<T>> m_state;
};

template <class T> class Receiver {
  public:
    using Handler = std::function<void(T)>;

    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : m_state(std::move(other.m_state)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            abandon();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~Receiver() { abandon(); }

    // Attaches the receiver to the default main context; `handler` then runs on
    // the calling thread for every message. Consumes the receiver.
    void attach(Handler handler, int priority = G_PRIORITY_DEFAULT) && {
        auto state = std::move(m_state);
        if (!state) return;
        GSource* source = g_source_new(&detail::channel_source_funcs, sizeof(detail::ChannelSource));
        reinterpret_cast<detail::ChannelSource*>(source)->hooks =
            new Attached(state, std::move(handler), std::this_thread::get_id());
        g_source_set_priority(source, priority);
        g_source_set_name(source, "hvui::channel");
        {
            std::lock_guard lock(state->mutex);
            state->source = g_source_ref(source);
            // Messages sent before the attach, or senders all gone already.
            const bool pending = !state->queue.empty() || state->senders == 0;
            g_source_set_ready_time(source, pending ? 0 : -1);
        }
        g_source_attach(source, g_main_context_default());
        g_source_unref(source);
    }

  private:
    template <class U> friend std::pair<Sender<U>, Receiver<U>> make_channel();

    explicit Receiver(std::shared_ptr<detail::State<T>> state) : m_state(std::move(state)) {}

    // Dropped without being attached: nobody will ever read, so senders fail.
    void abandon() {
        if (!m_state) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->receiver_gone = true;
            dropped.swap(m_state->queue);
        }
        m_state.reset();
    }

    class Attached final : public detail::SourceHooks {
      public:
        Attached(std::shared_ptr<detail::State<T>> state, Handler handler, std::thread::id owner)
            : m_state(std::move(state)), m_handler(std::move(handler)), m_owner(owner) {}

        gboolean dispatch() override {
            if (std::this_thread::get_id() != m_owner)
                g_error("a channel receiver was dispatched on a thread other than the one that attached it");
            while (true) {
                std::deque<T> one;
                GSource* finished = nullptr;
                {
                    std::lock_guard lock(m_state->mutex);
                    if (m_state->queue.empty()) {
                        if (m_state->senders != 0) {
                            g_source_set_ready_time(m_state->source, -1);
                            return G_SOURCE_CONTINUE;
                        }
                        m_state->receiver_gone = true;
                        finished = std::exchange(m_state->source, nullptr);
                    } else {
                        one.push_back(std::move(m_state->queue.front()));
                        m_state->queue.pop_front();
                    }
                }
                if (finished != nullptr) {
                    g_source_unref(finished);
                    return G_SOURCE_REMOVE;
                }
                if (m_handler) {
                    try {
                        m_handler(std::move(one.front()));
                    } catch (const std::exception& e) {
                        g_critical("channel handler failed: %s", e.what());
                    } catch (...) {
                        g_critical("channel handler failed");
                    }
                }
            }
        }

      private:
        std::shared_ptr<detail::State<T>> m_state;
        Handler m_handler;
        std::thread::id m_owner;
    };

    std::shared_ptr<detail::State<T>> m_state;
};

// A new channel with one sender.
template <class T> [[nodiscard]] std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::State<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace hvui::channel
