#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/cellrendererpixbuf.h>
#include <string>

// Icons that say what they show. A tree's status icon carries its
// description; the cells that draw it give that description to assistive
// technology (a screen reader, and the end-to-end tests that read the trees
// the same way) as the cell's name. Main thread only.
namespace hvui::ui::treeview {

// Attaches the words to the icon, replacing any it had.
void describe_icon(const Glib::RefPtr<Gdk::Pixbuf>& icon, const std::string& text);

// The words attached to the icon; "" when none (or no icon).
[[nodiscard]] std::string icon_description(const Glib::RefPtr<Gdk::Pixbuf>& icon);

// A pixbuf renderer whose cells are named after the description of the icon
// they show, and renamed when the row's icon changes. Gtk::manage'd.
[[nodiscard]] Gtk::CellRendererPixbuf* make_described_icon_renderer();

} // namespace hvui::ui::treeview
