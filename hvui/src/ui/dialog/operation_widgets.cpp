/*
 * Small builders shared by the dialogs: a window, a spaced grid, labels taken from the catalogue,
 * text views and entries held by shared pointers, and helpers for refusing a click, showing a
 * failure and asking for a refresh. Widgets built with Gtk::manage belong to the container they
 * are added to, while the ones returned as shared pointers are kept alive by the dialog records
 * that hold them.
 */
#include "hvui/src/ui/dialog/operation_widgets.hpp"

#include "hvlib/src/log.hpp"
#include "hvui/src/accessible.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"

#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

namespace hvui::ui::dialog {

std::shared_ptr<Gtk::Window> new_dialog_window(const std::string& title, const WindowLook& look) {
    auto window = std::make_shared<Gtk::Window>();
    window->set_keep_above(look.keep_above);
    window->set_title(title);
    // A default size is set only when one side is positive; with both sides at zero the window
    // keeps the toolkit's own sizing.
    if (look.width > 0 || look.height > 0) window->set_default_size(look.width, look.height);
    if (look.centred) window->set_position(Gtk::WIN_POS_CENTER);
    return window;
}

Gtk::Grid& add_dialog_grid(Gtk::Window& window) {
    auto* grid = Gtk::manage(new Gtk::Grid());
    grid->set_column_spacing(10);
    grid->set_row_spacing(10);
    grid->set_border_width(10);
    // The grid expands in both directions so that it fills the window.
    grid->property_expand() = true;
    window.add(*grid);
    return *grid;
}

void attach_label(Gtk::Grid& grid, std::string_view key, int column, int row) {
    grid.attach(*Gtk::manage(new Gtk::Label(i18n::tr(key))), column, row, 1, 1);
}

void attach_beside_label(Gtk::Grid& grid, Gtk::Widget& widget, int column, int row, int width) {
    grid.attach(widget, column, row, width, 1);
    // The label beside the widget says what it holds.
    if (auto* label = dynamic_cast<Gtk::Label*>(grid.get_child_at(column - 1, row)))
        accessible::set_label(widget, *label);
}

std::shared_ptr<Gtk::TextView> attach_text_view(Gtk::Grid& grid, const std::string& text, bool editable,
                                                int column, int row, int width) {
    // Each view gets a new buffer of its own; the grid holds the vertically expanding scrolled
    // window around the view, not the view itself.
    auto view = std::make_shared<Gtk::TextView>(Gtk::TextBuffer::create());
    view->get_buffer()->set_text(text);
    view->set_editable(editable);
    view->set_hexpand(true);
    auto* scrolled = Gtk::manage(new Gtk::ScrolledWindow());
    scrolled->set_vexpand(true);
    scrolled->add(*view);
    grid.attach(*scrolled, column, row, width, 1);
    if (auto* label = dynamic_cast<Gtk::Label*>(grid.get_child_at(column - 1, row)))
        accessible::set_label(*view, *label);
    return view;
}

std::shared_ptr<Gtk::Entry> expanding_entry(const std::string& text) {
    auto entry = std::make_shared<Gtk::Entry>();
    entry->set_text(text);
    entry->set_hexpand(true);
    return entry;
}

std::string text_of(Gtk::TextView& view) {
    auto buffer = view.get_buffer();
    // Returns the text of the whole buffer, with hidden characters left out.
    return buffer->get_text(buffer->begin(), buffer->end(), false).raw();
}

std::shared_ptr<HandlerKeep> keep_handlers_until_closed(Gtk::Window& window) {
    auto keep = std::make_shared<HandlerKeep>();
    release_handlers_on_hide(window, keep);
    return keep;
}

// Only writes to the log; nothing is shown to the user, and the caller returns.
void refuse(std::string_view target, std::string_view why) {
    hvlib::log::error(target, why);
}

void show_failure(std::string_view text_key, std::string_view detail, Gtk::Window* parent) {
    error::show_error_dialog(i18n::tr("error"), i18n::tr(text_key), detail, parent);
}

// The result of send is ignored.
void post_refresh(const app::AppSender& sender) {
    (void)sender.send(app::msg::Refresh{});
}

} // namespace hvui::ui::dialog
