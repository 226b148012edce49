#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace Gtk {
class Widget;
class Window;
class TreeView;
} // namespace Gtk

// Small services the tool tabs and their windows share.
namespace hvui::ui::tabs {

// How long a tab's request waits for the server's reply.
inline constexpr std::chrono::seconds k_reply_timeout{30};

// The top-level window a widget is in, or null while it is in none.
[[nodiscard]] Gtk::Window* window_of(Gtk::Widget& widget);

// Keeps `owner` (which holds `window` and its handlers) alive until the window
// is hidden or destroyed, then lets it go on an idle turn of the main loop.
void keep_until_closed(std::shared_ptr<void> owner, Gtk::Window& window);

// Writes one diagnostic line to standard output (not a log record).
void print_line(std::string_view line);

// Whether there is a row of `view` at the point, in the view's own
// coordinates (those of a button event), truncated to whole pixels.
[[nodiscard]] bool has_row_at(Gtk::TreeView& view, double x, double y);

} // namespace hvui::ui::tabs
