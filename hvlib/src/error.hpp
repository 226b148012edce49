#pragma once

#include <expected>
#include <string>
#include <utility>

namespace hvlib::error {

// The error value of every library call: one message text, carried unchanged
// from where it arose (often the server) to the window that shows it.
struct HvError {
    std::string detail;

    HvError() = default;
    explicit HvError(std::string text) : detail(std::move(text)) {}

    friend bool operator==(const HvError&, const HvError&) = default;
};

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
