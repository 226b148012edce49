#pragma once

#include "hvlib/src/error.hpp"

#include <functional>
#include <string>

namespace hvlib::platform {

// A request from elsewhere to end a long piece of work early (the user's
// Stop), and the failure the work then ends with. Work that may wait or read
// for long asks it now and then: a wait for the peer at least every 100 ms, a
// read of a file at least every few megabytes. Without a function it is never
// asked for.
struct Interrupt {
    std::function<bool()> requested;
    std::string text;

    [[nodiscard]] bool asked() const { return requested && requested(); }

    // Fails with `text` once the interrupt is asked for.
    [[nodiscard]] Result<void> check() const {
        if (asked()) return fail(text);
        return {};
    }
};

} // namespace hvlib::platform
