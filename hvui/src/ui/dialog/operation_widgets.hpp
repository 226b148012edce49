#pragma once

#include "hvui/src/app_msg.hpp"
#include "hvui/src/handler_keep.hpp"
#include "hvui/src/request_bounds.hpp"

#include <chrono>
#include <gtkmm/entry.h>
#include <gtkmm/grid.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>
#include <string_view>

// What the operation dialogs (add, edit and delete into a pending, sync,
// submit, shelve, get shelved files, erase) share: their window and grid, the
// path lists, how a refused press and a failure are told, and the tree that
// opened them. Main thread only.
namespace hvui::ui::dialog {

// Which file tree opened a dialog that both trees open; the workspace tree's
// dialogs say a little more on standard output.
enum class Opener { ArcTree, WorkspaceTree };

// A top-level window that is neither modal nor transient for another.
struct WindowLook {
    int width = -1; // -1: the natural size
    int height = -1;
    bool keep_above = true;
    bool centred = false;
};
[[nodiscard]] std::shared_ptr<Gtk::Window> new_dialog_window(const std::string& title,
                                                             const WindowLook& look);

// The window's only child: a grid with spacing 10 both ways, border 10, expanding.
Gtk::Grid& add_dialog_grid(Gtk::Window& window);

// A plain label with the catalogue text of the key, put into the grid.
void attach_label(Gtk::Grid& grid, std::string_view key, int column, int row);

// Attaches `widget` at (column, row), `width` columns wide, and ties it to
// the label at its left, whose text becomes its name for assistive technology.
void attach_beside_label(Gtk::Grid& grid, Gtk::Widget& widget, int column, int row, int width);

// A text view on a new buffer holding `text`, expanding sideways, in a
// scrolled window that expands downwards, put into the grid; a label just
// left of it names it for assistive technology.
[[nodiscard]] std::shared_ptr<Gtk::TextView> attach_text_view(Gtk::Grid& grid, const std::string& text,
                                                              bool editable, int column, int row, int width);

// An entry that expands sideways.
[[nodiscard]] std::shared_ptr<Gtk::Entry> expanding_entry(const std::string& text = {});

// The whole text of the view's buffer, hidden text left out.
[[nodiscard]] std::string text_of(Gtk::TextView& view);

// Keeps the handlers until the window is closed.
[[nodiscard]] std::shared_ptr<HandlerKeep> keep_handlers_until_closed(Gtk::Window& window);

// A press that asks for nothing or for something the dialog cannot read: one
// error record under the dialog's target; nothing else changes.
void refuse(std::string_view target, std::string_view why);

// A request that failed: the error dialog with the catalogue text of the key
// and, below it, the failure's own text (already logged by the wrapper); on
// top of `parent`, the dialog whose request failed.
void show_failure(std::string_view text_key, std::string_view detail, Gtk::Window* parent = nullptr);

// Asks the main window to refresh the tree shown and then the tab; a main
// window that is gone is no reason to fail.
void post_refresh(const app::AppSender& sender);

} // namespace hvui::ui::dialog
