#pragma once

#include <glibmm/main.h>
#include <gtkmm/window.h>
#include <memory>
#include <sigc++/connection.h>
#include <vector>

namespace hvui {

// The signal handlers of one window. They hold copies of the window's record,
// and so its widgets; they are let go once the window is closed.
using HandlerKeep = std::vector<sigc::connection>;

// When the window is hidden, disconnects the kept handlers on the next idle
// turn (a handler may be running at the moment of hiding).
inline void release_handlers_on_hide(Gtk::Window& window, const std::shared_ptr<HandlerKeep>& keep) {
    window.signal_hide().connect([weak_keep = std::weak_ptr<HandlerKeep>(keep)] {
        Glib::signal_idle().connect_once([weak_keep] {
            if (auto held = weak_keep.lock()) {
                auto handlers = std::move(*held);
                held.reset();
                for (auto& handler : handlers)
                    handler.disconnect();
            }
        });
    });
}

} // namespace hvui
