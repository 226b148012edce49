#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/log.hpp"
#include "hvui/src/func/outcome.hpp"

#include <string>
#include <string_view>
#include <utility>

// The two ways the account and workspace wrappers report an outcome. Either
// way a failure is logged once at level error (and marked logged, so that the
// window that shows it does not log it again) and handed on: it is never
// turned into a success or an empty result.
namespace hvui::func::detail {

// A change on the server: its reply text is logged at level info (also when
// empty) and dropped; the caller sees success or the failure.
[[nodiscard]] inline hvlib::Result<void> action_outcome(std::string_view target,
                                                        hvlib::Result<std::string> reply) {
    if (!reply) {
        outcome::log_failure(target, reply.error());
        return std::unexpected(std::move(reply.error()));
    }
    hvlib::log::info(target, *reply);
    return {};
}

// A read: the value goes to the caller unlogged; a failure is logged.
template <class T>
[[nodiscard]] hvlib::Result<T> query_outcome(std::string_view target, hvlib::Result<T> value) {
    if (!value) outcome::log_failure(target, value.error());
    return value;
}

} // namespace hvui::func::detail
