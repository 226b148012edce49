#pragma once

#include "hvui/src/request_bounds.hpp"
#include "hvui/src/window_of.hpp"

#include <chrono>
#include <gtkmm/treemodel.h>
#include <optional>
#include <string_view>

namespace Gtk {
class Widget;
class Window;
class TreeView;
} // namespace Gtk

// Small services the tool tabs and their windows share.
namespace hvui::ui::tabs {

using hvui::window_of;

// How a row's label is read back: trimmed of white space at both ends, as
// every reading of a row gives it, or exactly as written, for an action that
// must judge a path as the server named it ("//depot/a.txt " is not the file
// "//depot/a.txt").
enum class LabelText { Trimmed, AsWritten };

// Writes one diagnostic line to standard output (not a log record).
void print_line(std::string_view line);

// The row of `view` at the point, in the view's own coordinates (those of a
// button event) truncated to whole pixels; none beside the rows.
[[nodiscard]] std::optional<Gtk::TreeModel::Path> row_at(Gtk::TreeView& view, double x, double y);

} // namespace hvui::ui::tabs
