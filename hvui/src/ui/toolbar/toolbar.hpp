#pragma once

#include <gtkmm/toolbar.h>
#include <gtkmm/toolbutton.h>
#include <memory>

namespace hvui::ui::toolbar {

// The six tool buttons above the path entry, left to right add, edit, delete,
// sync latest, submit, refresh; each shows only an icon and a tooltip.
struct ToolbarButtons {
    // NOTE: first, so that it outlives the buttons it holds.
    Gtk::Toolbar toolbar;
    Gtk::ToolButton add;
    Gtk::ToolButton edit;
    Gtk::ToolButton delete_;
    Gtk::ToolButton submit;
    Gtk::ToolButton sync_latest;
    Gtk::ToolButton refresh;
};

// Builds the toolbar with the icons of the built-in table and the tooltips of
// the current locale. Handlers are connected by the main window.
[[nodiscard]] std::shared_ptr<ToolbarButtons> build_toolbar();

} // namespace hvui::ui::toolbar
