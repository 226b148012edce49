#pragma once

#include "hvlib/src/error.hpp"
#include "hvui/src/app_msg.hpp"
#include "hvui/src/request.hpp"

#include <functional>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>
#include <utility>

// The one way a short operation started from a tree or a tab ends (revert,
// lock, unlock, unshelve, deleting a pending, moving files into one, …): the
// request runs on a worker under the view's busy signs; when it returns the
// wait window (if any) closes; a failure is logged (once: what the work has
// logged already, as the `hvui::func` wrappers do, is not written again),
// shown with the server's text in an error dialog that belongs to the view's
// window, and then the views refresh, since part of the operation may have
// happened; a success refreshes at once.
//
// The ending belongs to the view that started the operation, not to the wait
// window: a user who closes the wait window early still gets the refresh and
// any error.
namespace hvui::ui::dialog::short_op {

struct Ending {
    // The error dialog's title, already looked up in the catalogue.
    std::string title;
    // Where the failure is logged at level error, as far as the work has not
    // logged it; empty when the work always has.
    std::string log_target;
    // The refresh goes here once the operation has ended.
    app::AppSender sender;
    app::AppMsg refresh = app::msg::Refresh{};
    // Closed when the answer comes, if there is one.
    std::shared_ptr<Gtk::Window> wait_window;
    // Shown while the request waits; the window of `owner` by default.
    request::BusySigns busy;
};

namespace detail {
// On the main thread once the work has returned: closes the wait window,
// reports a failure, refreshes.
void finish(Gtk::Widget& owner, const Ending& ending, const hvlib::HvError* failure);
[[nodiscard]] request::BusySigns signs_for(Gtk::Widget& owner, request::BusySigns busy);
} // namespace detail

// Runs `work` (on a worker; it must capture values only) and ends as above.
// `on_success` runs on the main thread with the value before the refresh.
template <class T>
request::Handle run(Gtk::Widget& owner, std::function<hvlib::Result<T>()> work, Ending ending,
                    std::function<void(T&)> on_success = {}) {
    auto busy = detail::signs_for(owner, std::move(ending.busy));
    return request::start<T>(
        owner, std::move(work),
        [&owner, ending = std::move(ending), on_success = std::move(on_success)](hvlib::Result<T> result) {
            if (result && on_success) on_success(*result);
            detail::finish(owner, ending, result ? nullptr : &result.error());
        },
        std::move(busy));
}

// The same for work that gives back nothing but success or failure.
request::Handle run_void(Gtk::Widget& owner, std::function<hvlib::Result<void>()> work, Ending ending);

} // namespace hvui::ui::dialog::short_op
