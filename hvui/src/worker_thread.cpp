/*
 * Runs a body on a counted worker thread: the count rises before the spawn and drops when the body
 * returns, or at once if the spawn fails.
 */
#include "hvui/src/worker_thread.hpp"

#include "hvui/src/request.hpp"

namespace hvui::worker {

bool start(std::function<void()> body, std::string& why) {
    request::detail::worker_started();
    const bool started = request::detail::spawn(
        [body = std::move(body)] {
            body();
            request::detail::worker_finished();
        },
        why);
    if (!started) request::detail::worker_finished();
    return started;
}

std::string start_failure_text(const std::string& why) {
    return "could not start a worker thread: " + why;
}

} // namespace hvui::worker
