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

// How many requests keep a window's cursor busy; the cursor goes back when the
// last of them ends.
constexpr const char* k_busy_count_key = "hv-request-busy-count";

void set_busy_cursor(Gtk::Window& window, bool busy) {
    auto gdk_window = window.get_window();
    if (!gdk_window) return;
    if (busy)
        gdk_window->set_cursor(Gdk::Cursor::create(window.get_display(), "progress"));
    else
        gdk_window->set_cursor();
}

void change_busy_count(Gtk::Window& window, int delta) {
    auto* object = G_OBJECT(window.gobj());
    const int before = GPOINTER_TO_INT(g_object_get_data(object, k_busy_count_key));
    const int after = before + delta < 0 ? 0 : before + delta;
    g_object_set_data(object, k_busy_count_key, GINT_TO_POINTER(after));
    if ((before == 0) != (after == 0)) set_busy_cursor(window, after != 0);
}

} // namespace

WidgetWatch::WidgetWatch(Gtk::Widget& widget, HideEndsIt hide_ends_it) : m_widget(widget.gobj()) {
    g_object_weak_ref(G_OBJECT(m_widget), &WidgetWatch::on_finalized, this);
    m_destroy_id = g_signal_connect(m_widget, "destroy", G_CALLBACK(&WidgetWatch::on_ended), this);
    if (hide_ends_it == HideEndsIt::Yes && GTK_IS_WINDOW(m_widget))
        m_hide_id = g_signal_connect(m_widget, "hide", G_CALLBACK(&WidgetWatch::on_ended), this);
}

WidgetWatch::~WidgetWatch() { disconnect(); }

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
    self->disconnect();
}

void WidgetWatch::disconnect() {
    if (m_widget == nullptr) return;
    if (m_destroy_id != 0) g_signal_handler_disconnect(m_widget, m_destroy_id);
    if (m_hide_id != 0) g_signal_handler_disconnect(m_widget, m_hide_id);
    g_object_weak_unref(G_OBJECT(m_widget), &WidgetWatch::on_finalized, this);
    m_destroy_id = 0;
    m_hide_id = 0;
    m_widget = nullptr;
}

namespace detail {

BusyScope::BusyScope(const BusySigns& signs) {
    if (signs.window != nullptr) {
        m_window = std::make_unique<WidgetWatch>(*signs.window);
        change_busy_count(*signs.window, +1);
    }
    for (auto* control : signs.controls) {
        if (control == nullptr) continue;
        m_controls.push_back({std::make_unique<WidgetWatch>(*control), control->get_sensitive()});
        control->set_sensitive(false);
    }
    if (signs.spinner != nullptr) {
        m_spinner = std::make_unique<WidgetWatch>(*signs.spinner);
        signs.spinner->show();
        signs.spinner->start();
    }
}

BusyScope::~BusyScope() {
    if (m_window)
        if (auto* window = dynamic_cast<Gtk::Window*>(m_window->get())) change_busy_count(*window, -1);
    for (auto& control : m_controls)
        if (auto* widget = control.watch->get()) widget->set_sensitive(control.was_sensitive);
    if (m_spinner)
        if (auto* spinner = dynamic_cast<Gtk::Spinner*>(m_spinner->get())) {
            spinner->stop();
            spinner->hide();
        }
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
    count.changed.notify_all();
}

bool spawn(std::function<void()> body, std::string& why) {
    try {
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
    if (error != std::errc() || end != digits.data() + digits.size() || millis <= 0) return bound;
    return std::min(bound, std::chrono::milliseconds(millis));
}

bool wait_for_workers(std::chrono::milliseconds limit) {
    auto& count = worker_count();
    std::unique_lock lock(count.mutex);
    return count.changed.wait_for(lock, limit, [&] { return count.running == 0; });
}

int running_workers() {
    auto& count = worker_count();
    std::lock_guard lock(count.mutex);
    return count.running;
}

} // namespace hvui::request
