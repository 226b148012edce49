#pragma once

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

namespace hvui {

// The top-level window a widget is in, or null while it is in none: the
// window a view's busy signs and error dialogs belong to.
[[nodiscard]] inline Gtk::Window* window_of(Gtk::Widget& widget) {
    return dynamic_cast<Gtk::Window*>(widget.get_toplevel());
}

} // namespace hvui
