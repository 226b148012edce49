#pragma once

#include <gtkmm/window.h>
#include <memory>

// Windows that belong to no other window (progress, wait and operation
// windows) stay alive while they are shown, however many records of them the
// callers drop. Once such a window is hidden (closed by the user or by the
// code) it is released on a later idle turn, and with it whatever was kept
// beside it; weak references to it then come back empty.
namespace hvui::ui::dialog {

// Keeps `window` and `also` until the window is hidden. Main thread only.
void keep_until_hidden(std::shared_ptr<Gtk::Window> window, std::shared_ptr<void> also = nullptr);

// Windows kept now.
[[nodiscard]] std::size_t kept_windows();

} // namespace hvui::ui::dialog
