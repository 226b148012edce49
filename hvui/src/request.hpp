#pragma once

#include "hvlib/src/error.hpp"
#include "hvui/src/channel.hpp"
#include "hvui/src/request_bounds.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <gtkmm/spinner.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Requests to the server never run on the GTK main thread. `start` runs the
// request on a worker thread and continues with its answer on the main thread,
// through the main-loop channel, so the window keeps repainting and answering
// while the server takes its time. The request belongs to a widget: once that
// widget is destroyed or its window closed, the answer is dropped and nothing
// touches the widget again.
//
//   request::start<std::vector<Item>>(
//       *m_window, [login] { return func::workspace::list_workspaces(login...); },
//       [this](hvlib::Result<std::vector<Item>> items) { show(items); },
//       {.window = m_window.get(), .controls = {m_list_button}, .spinner = m_spinner});
//
// NOTE: `work` runs on the worker: it must capture values only, never widgets.
namespace hvui::request {

// Tells, on the main thread, whether a widget is still there to take an answer.
// The widget is tracked weakly: it is gone once destroyed, finalized, or (for a
// window) hidden. Main thread only, including destruction.
class WidgetWatch {
  public:
    enum class HideEndsIt { No, Yes };

    explicit WidgetWatch(Gtk::Widget& widget, HideEndsIt hide_ends_it = HideEndsIt::No);
    ~WidgetWatch();
    WidgetWatch(const WidgetWatch&) = delete;
    WidgetWatch& operator=(const WidgetWatch&) = delete;

    [[nodiscard]] bool alive() const { return m_widget != nullptr && !m_ended; }
    // The widget while it is alive, else nullptr.
    [[nodiscard]] Gtk::Widget* get() const;

  private:
    static void on_finalized(gpointer data, GObject* where_the_object_was);
    static void on_ended(GtkWidget* widget, gpointer data);
    void disconnect();

    GtkWidget* m_widget = nullptr;
    gulong m_destroy_id = 0;
    gulong m_hide_id = 0;
    bool m_ended = false;
};

// What shows that a request runs: the window's cursor turns busy, the controls
// go insensitive (so a second press starts nothing) and the spinner spins.
// The signs are counted per widget: a widget shows them while any request
// that named it runs, and goes back to how it was before the first of them
// once the last one ends, however the requests overlap.
struct BusySigns {
    Gtk::Window* window = nullptr;
    std::vector<Gtk::Widget*> controls;
    Gtk::Spinner* spinner = nullptr;
};

namespace detail {

// The busy signs of one request, shown from construction to destruction.
class BusyScope {
  public:
    explicit BusyScope(const BusySigns& signs);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    std::vector<std::unique_ptr<WidgetWatch>> m_window;
    std::vector<std::unique_ptr<WidgetWatch>> m_controls;
    std::vector<std::unique_ptr<WidgetWatch>> m_spinner;
};

// Counts the workers that are running, for a bounded wait at exit and in tests.
void worker_started();
void worker_finished();

// Runs `body` on a new detached thread. False when no thread could be started.
[[nodiscard]] bool spawn(std::function<void()> body, std::string& why);

} // namespace detail

// Ends a request early: its answer is dropped when it comes. Copies share the
// request; dropping every copy leaves the request running.
struct Handle {
    Handle() = default;
    void abandon() const {
        if (m_abandoned) *m_abandoned = true;
    }
    // True from `start` until the answer was handed over or dropped (main
    // thread only); a handle that was never started is not running.
    [[nodiscard]] bool running() const { return m_running && *m_running; }

    // Shared with the receiver of the request's answer.
    std::shared_ptr<bool> m_abandoned = std::make_shared<bool>(false);
    std::shared_ptr<bool> m_running = std::make_shared<bool>(false);
};

// Runs `work` on a worker thread, then `then` with its result on the main
// thread unless `owner` went away or the request was abandoned first. A worker
// that throws, or a thread that cannot be started, comes back as a failure.
// Main thread only.
template <class T>
Handle start(Gtk::Widget& owner, std::function<hvlib::Result<T>()> work,
             std::function<void(hvlib::Result<T>)> then, BusySigns busy = {}) {
    Handle handle;
    *handle.m_running = true;
    auto watch = std::make_shared<WidgetWatch>(owner, WidgetWatch::HideEndsIt::Yes);
    auto scope = std::make_shared<detail::BusyScope>(busy);
    auto [sender, receiver] = channel::make_channel<hvlib::Result<T>>();
    std::move(receiver).attach([watch, scope, then = std::move(then), abandoned = handle.m_abandoned,
                                running = handle.m_running](hvlib::Result<T> result) mutable {
        *running = false;
        scope.reset();
        if (*abandoned || !watch->alive()) return;
        then(std::move(result));
    });

    detail::worker_started();
    std::string why;
    const bool started = detail::spawn(
        [work = std::move(work), sender]() mutable {
            hvlib::Result<T> result = hvlib::fail("the request ended without an answer");
            try {
                result = work();
            } catch (const std::exception& e) {
                result = hvlib::fail(std::string("the request failed: ") + e.what());
            } catch (...) {
                result = hvlib::fail("the request failed");
            }
            (void)sender.send(std::move(result));
            detail::worker_finished();
        },
        why);
    if (!started) {
        detail::worker_finished();
        (void)sender.send(hvlib::fail("could not start a worker thread: " + why));
    }
    return handle;
}

// Waits up to `limit` for the running workers to end; true when none is left.
// The program calls it once its last window is gone, so a worker still waiting
// on a silent server never delays the exit beyond the limit.
bool wait_for_workers(std::chrono::milliseconds limit);

// Workers running now.
[[nodiscard]] int running_workers();

} // namespace hvui::request
