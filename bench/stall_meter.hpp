#pragma once

#include <chrono>
#include <glib.h>
#include <sys/resource.h>

// How long the GTK main loop goes without running, as the benchmarks of the
// windows measure it.
namespace hvbench {

// The main thread's own processor time, in milliseconds.
inline double thread_cpu_ms() {
    struct rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The longest gap between two turns of the main loop, seen by a timer that
// asks to run every millisecond, and how much of that gap the main thread
// itself spent working (the rest it waited for the processor or the display).
class StallMeter {
    using Clock = std::chrono::steady_clock;

  public:
    StallMeter() : m_last(Clock::now()), m_last_cpu(thread_cpu_ms()) {
        m_source = g_timeout_add_full(G_PRIORITY_HIGH, 1, &StallMeter::tick, this, nullptr);
    }
    ~StallMeter() { g_source_remove(m_source); }
    StallMeter(const StallMeter&) = delete;
    StallMeter& operator=(const StallMeter&) = delete;

    [[nodiscard]] double longest_ms() const {
        return std::chrono::duration<double, std::milli>(m_longest).count();
    }
    [[nodiscard]] double longest_busy_ms() const { return m_longest_cpu; }

  private:
    static gboolean tick(gpointer data) {
        auto* self = static_cast<StallMeter*>(data);
        const auto now = Clock::now();
        const double cpu = thread_cpu_ms();
        if (now - self->m_last > self->m_longest) {
            self->m_longest = now - self->m_last;
            self->m_longest_cpu = cpu - self->m_last_cpu;
        }
        self->m_last = now;
        self->m_last_cpu = cpu;
        return G_SOURCE_CONTINUE;
    }

    guint m_source = 0;
    Clock::time_point m_last;
    double m_last_cpu = 0;
    Clock::duration m_longest{};
    double m_longest_cpu = 0;
};

} // namespace hvbench
