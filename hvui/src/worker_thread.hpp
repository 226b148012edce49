#pragma once

#include <functional>
#include <string>

// Detached worker threads that the program still counts, so that its exit
// waits for them a bounded time (see request::wait_for_workers).
namespace hvui::worker {

// Runs `body` on a new thread. False, with the system's reason in `why`, when
// no thread could be started; `body` is then dropped unrun.
[[nodiscard]] bool start(std::function<void()> body, std::string& why);

// The text a failed start is reported with.
[[nodiscard]] std::string start_failure_text(const std::string& why);

} // namespace hvui::worker
