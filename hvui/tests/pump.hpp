#pragma once

#include "hvui/src/request.hpp"

#include <chrono>
#include <functional>
#include <glib.h>

namespace hvui::test {

// Runs the default main context until `done` holds or the deadline passes;
// returns whether it holds. A short timer keeps the loop from blocking for long.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    const guint tick = g_timeout_add(
        10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool ok = done();
    while (!ok && std::chrono::steady_clock::now() < end) {
        g_main_context_iteration(nullptr, TRUE);
        ok = done();
    }
    g_source_remove(tick);
    return ok;
}

// Dispatches whatever is ready now, without waiting.
inline void pump_pending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// Runs the main loop until every request has come back and its answer was
// handled, also the requests those answers started; false when the deadline
// passed first. A fault armed after it cannot be taken by a request that an
// earlier step started.
inline bool settle_requests(std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (!pump_until([] { return request::running_workers() == 0; }, left)) return false;
        pump_pending();
        if (request::running_workers() == 0) return true;
    }
}

} // namespace hvui::test
