#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace hvlib::error {

// The error value of every library call: one message text, carried unchanged
// from where it arose (often the server) to the window that shows it.
struct HvError {
    std::string detail;
    // How many bytes at the head of `detail` are in the log already: the
    // server's warnings that a command logged as they came and then failed
    // with. Whoever logs the failure writes only the rest, so that each line
    // reaches the log once.
    std::size_t logged = 0;

    HvError() = default;
    explicit HvError(std::string text) : detail(std::move(text)) {}

    // Two errors are the same when they say the same.
    friend bool operator==(const HvError& a, const HvError& b) { return a.detail == b.detail; }
};

// The part of the detail that is not in the log yet; empty when all of it is.
[[nodiscard]] std::string_view unlogged_text(const HvError& error);

// Display form: the detail itself.
[[nodiscard]] std::string format_error(const HvError& error);

// Diagnostic form: HvError { detail: "<escaped detail>" }.
[[nodiscard]] std::string debug_error(const HvError& error);

} // namespace hvlib::error

namespace hvlib {

using error::HvError;

template <class T>
using Result = std::expected<T, HvError>;

// Shorthand for returning a failure from a function that yields Result<T>.
[[nodiscard]] inline std::unexpected<HvError> fail(std::string text) {
    return std::unexpected<HvError>(HvError(std::move(text)));
}

} // namespace hvlib
