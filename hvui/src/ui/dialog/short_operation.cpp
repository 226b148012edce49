#include "hvui/src/ui/dialog/short_operation.hpp"

#include "hvui/src/func/outcome.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "hvui/src/window_of.hpp"

#include <variant>

namespace hvui::ui::dialog::short_op {

namespace detail {

request::BusySigns signs_for(Gtk::Widget& owner, request::BusySigns busy) {
    if (busy.window == nullptr) busy.window = window_of(owner);
    return busy;
}

void finish(Gtk::Widget& owner, const Ending& ending, const hvlib::HvError* failure) {
    // Hidden at once, not closed: a close goes through a later delete event,
    // which the error dialog's modal grab below would swallow, leaving the
    // wait window open for good.
    if (ending.wait_window) ending.wait_window->hide();
    if (failure != nullptr) {
        // Once in the log: what the work has logged already is not written again.
        if (!ending.log_target.empty()) func::outcome::log_unlogged(ending.log_target, *failure);
        auto* window = window_of(owner);
        error::show_error_dialog(ending.title, failure->detail, "", window);
    }
    (void)ending.sender.send(ending.refresh);
}

} // namespace detail

request::Handle run_void(Gtk::Widget& owner, std::function<hvlib::Result<void>()> work, Ending ending) {
    return run<std::monostate>(
        owner,
        [work = std::move(work)]() -> hvlib::Result<std::monostate> {
            auto done = work();
            if (!done) return std::unexpected(std::move(done.error()));
            return std::monostate{};
        },
        std::move(ending));
}

} // namespace hvui::ui::dialog::short_op
