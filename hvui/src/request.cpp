/*
 * Runs server requests on detached worker threads and tracks what the main thread shows while they
 * run. Workers are counted through worker_started and worker_finished so that wait_for_workers can
 * bound the exit. BusyScope turns busy signs on for a window, controls and a spinner, keeping a
 * per-widget count in GObject data so overlapping requests restore each widget once. WidgetWatch
 * follows a widget through a weak reference and its signals, so an answer arriving after the
 * widget ended finds it gone.
 */
#include "hvui/src/request.hpp"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <gdkmm/cursor.h>
#include <gdkmm/display.h>
#include <gdkmm/window.h>
#include <mutex>
#include <string_view>
#include <system_error>

namespace hvui::request {

namespace {

struct WorkerCount {
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
};

WorkerCount& worker_count() {
    // NOTE: never destroyed, so a worker that outlives main() can still count down.
    static auto* count = new WorkerCount();
    return *count;
}

// How many running requests show their busy sign on a widget, and how the
// widget was before the first of them.
constexpr const char* k_busy_count_key = "hv-request-busy-count";
constexpr const char* k_was_insensitive_key = "hv-request-was-insensitive";

void set_busy_cursor(Gtk::Window& window, bool busy) {
    auto gdk_window = window.get_window();
    if (!gdk_window) return;
    if (busy)
        gdk_window->set_cursor(Gdk::Cursor::create(window.get_display(), "progress"));
    else
        gdk_window->set_cursor();
}

// The widget's busy count after adding `delta`; the first and the last change
// are the ones that show or take back the sign.
enum class Edge { None, First, Last };
Edge change_busy_count(Gtk::Widget& widget, int delta) {
    auto* object = G_OBJECT(widget.gobj());
    const int before = GPOINTER_TO_INT(g_object_get_data(object, k_busy_count_key));
    // The count never drops below zero, and a change from 0 to 0 reports no edge. Two requests on
    // one button go 0→1 (First, greyed) and 1→2 (None); ending them goes 2→1 (None), then 1→0
    // (Last, restored).
    const int after = before + delta < 0 ? 0 : before + delta;
    g_object_set_data(object, k_busy_count_key, GINT_TO_POINTER(after));
    if (before == 0 && after != 0) return Edge::First;
    if (before != 0 && after == 0) return Edge::Last;
    return Edge::None;
}

void window_busy(Gtk::Widget& widget, int delta) {
    auto* window = dynamic_cast<Gtk::Window*>(&widget);
    // Only a real Gtk::Window changes its cursor; any other widget given here is not counted.
    if (window == nullptr) return;
    const Edge edge = change_busy_count(widget, delta);
    if (edge != Edge::None) set_busy_cursor(*window, edge == Edge::First);
}

void control_busy(Gtk::Widget& widget, int delta) {
    auto* object = G_OBJECT(widget.gobj());
    switch (change_busy_count(widget, delta)) {
    case Edge::First:
        // Stores 1 when the control was already insensitive, so the last request leaves it greyed
        // instead of enabling it.
        g_object_set_data(object, k_was_insensitive_key, GINT_TO_POINTER(widget.get_sensitive() ? 0 : 1));
        widget.set_sensitive(false);
        break;
    case Edge::Last:
        widget.set_sensitive(GPOINTER_TO_INT(g_object_get_data(object, k_was_insensitive_key)) == 0);
        break;
    case Edge::None:
        break;
    }
}

void spinner_busy(Gtk::Widget& widget, int delta) {
    auto* spinner = dynamic_cast<Gtk::Spinner*>(&widget);
    if (spinner == nullptr) return;
    switch (change_busy_count(widget, delta)) {
    case Edge::First:
        spinner->show();
        spinner->start();
        break;
    case Edge::Last:
        spinner->stop();
        spinner->hide();
        break;
    case Edge::None:
        break;
    }
}

using BusyChange = void (*)(Gtk::Widget&, int);

// An empty slot in BusySigns shows nothing and gets no watch.
void sign_on(std::vector<std::unique_ptr<WidgetWatch>>& watches, Gtk::Widget* widget, BusyChange change) {
    if (widget == nullptr) return;
    watches.push_back(std::make_unique<WidgetWatch>(*widget));
    change(*widget, +1);
}

void signs_off(std::vector<std::unique_ptr<WidgetWatch>>& watches, BusyChange change) {
    // A widget that ended in the meantime is skipped, because its watch returns nullptr.
    for (auto& watch : watches)
        if (auto* widget = watch->get()) change(*widget, -1);
}

} // namespace

WidgetWatch::WidgetWatch(Gtk::Widget& widget, HideEndsIt hide_ends_it) : m_widget(widget.gobj()) {
    // The weak ref reports when the object is freed; destroy, and for windows also hide, mark the
    // widget as ended earlier.
    g_object_weak_ref(G_OBJECT(m_widget), &WidgetWatch::on_finalized, this);
    m_destroy_id = g_signal_connect(m_widget, "destroy", G_CALLBACK(&WidgetWatch::on_ended), this);
    if (hide_ends_it == HideEndsIt::Yes && GTK_IS_WINDOW(m_widget))
        m_hide_id = g_signal_connect(m_widget, "hide", G_CALLBACK(&WidgetWatch::on_ended), this);
}

WidgetWatch::~WidgetWatch() {
    disconnect();
}

Gtk::Widget* WidgetWatch::get() const {
    if (!alive()) return nullptr;
    return Glib::wrap(m_widget);
}

void WidgetWatch::on_finalized(gpointer data, GObject*) {
    auto* self = static_cast<WidgetWatch*>(data);
    // The object is gone along with its handlers; only forget it.
    self->m_widget = nullptr;
    self->m_destroy_id = 0;
    self->m_hide_id = 0;
}

void WidgetWatch::on_ended(GtkWidget*, gpointer data) {
    auto* self = static_cast<WidgetWatch*>(data);
    self->m_ended = true;
    // After the first end signal the watch drops every hook, and alive() stays false because
    // m_ended is never reset.
    self->disconnect();
}

void WidgetWatch::disconnect() {
    if (m_widget == nullptr) return;
    if (m_destroy_id != 0) g_signal_handler_disconnect(m_widget, m_destroy_id);
    if (m_hide_id != 0) g_signal_handler_disconnect(m_widget, m_hide_id);
    // Dropping the weak ref matters when the watch goes first: otherwise the finalize callback
    // would later write into a destroyed WidgetWatch.
    g_object_weak_unref(G_OBJECT(m_widget), &WidgetWatch::on_finalized, this);
    m_destroy_id = 0;
    m_hide_id = 0;
    m_widget = nullptr;
}

namespace detail {

BusyScope::BusyScope(const BusySigns& signs) {
    sign_on(m_window, signs.window, &window_busy);
    for (auto* control : signs.controls)
        sign_on(m_controls, control, &control_busy);
    sign_on(m_spinner, signs.spinner, &spinner_busy);
}

BusyScope::~BusyScope() {
    signs_off(m_window, &window_busy);
    signs_off(m_controls, &control_busy);
    signs_off(m_spinner, &spinner_busy);
}

void worker_started() {
    auto& count = worker_count();
    std::lock_guard lock(count.mutex);
    ++count.running;
}

void worker_finished() {
    auto& count = worker_count();
    {
        std::lock_guard lock(count.mutex);
        --count.running;
    }
    // The waiter rechecks running under the mutex, so notifying after the unlock cannot lose a
    // wake-up.
    count.changed.notify_all();
}

bool spawn(std::function<void()> body, std::string& why) {
    try {
        // std::thread throws system_error when no thread can start; a detached thread is never
        // joined, and its end is seen only through the channel and the worker count.
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error& e) {
        why = e.what();
        return false;
    }
}

} // namespace detail

std::chrono::milliseconds reply_bound() {
    const std::chrono::milliseconds bound = k_reply_bound;
    const char* text = std::getenv("HV_REPLY_BOUND_MS");
    if (text == nullptr) return bound;
    const std::string_view digits(text);
    long long millis = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), millis);
    // Only a whole positive decimal counts, so "250ms", "0" or "-5" fall back to k_reply_bound.
    // The variable can only shorten the bound, because a larger value still gives k_reply_bound.
    if (error != std::errc() || end != digits.data() + digits.size() || millis <= 0) return bound;
    return std::min(bound, std::chrono::milliseconds(millis));
}

bool wait_for_workers(std::chrono::milliseconds limit) {
    auto& count = worker_count();
    std::unique_lock lock(count.mutex);
    // Returns the predicate's last value, so true means no worker was left when it woke or timed
    // out.
    return count.changed.wait_for(lock, limit, [&] { return count.running == 0; });
}

int running_workers() {
    auto& count = worker_count();
    std::lock_guard lock(count.mutex);
    return count.running;
}

} // namespace hvui::request
