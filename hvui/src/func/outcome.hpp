#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/log.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What every wrapper of the family does with a command's outcome: a failure is
// logged at level error with the command's text unchanged and handed on; the
// success lines are logged at level info.
namespace hvui::func::outcome {

// Logs what the log does not hold yet of a failure (the command may have
// logged the server's warnings ahead of its text) under `target`, and marks
// all of it logged, so that the window that shows it does not log it again.
void log_failure(std::string_view target, hvlib::HvError& error);

// What a caller of a wrapper logs of a failure it handles: only what the log
// does not hold yet, at level error under `target`; nothing when the wrapper
// (or the command) logged all of it. A failure of the caller's own is logged
// whole.
void log_unlogged(std::string_view target, const hvlib::HvError& error);

// Logs a failure as log_failure and passes the result on.
template <class T> [[nodiscard]] hvlib::Result<T> logged(std::string_view target, hvlib::Result<T> result) {
    if (!result) log_failure(target, result.error());
    return result;
}

// The failure of a result that carries something else on success.
template <class T> [[nodiscard]] hvlib::Result<void> failure_of(const hvlib::Result<T>& result) {
    if (!result) return std::unexpected(result.error());
    return {};
}

// One info line per entry: the entry followed by `suffix`.
void log_each(std::string_view target, const std::vector<std::string>& entries, std::string_view suffix);

// The numbers in decimal, joined by ", ".
[[nodiscard]] std::string join_numbers(const std::vector<std::int64_t>& numbers);

} // namespace hvui::func::outcome
