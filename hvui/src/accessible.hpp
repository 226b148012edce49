#pragma once

#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/widget.h>
#include <memory>
#include <string_view>

// Names for assistive technology (screen readers, and the end-to-end tests
// that find widgets the same way) where a widget shows no text of its own:
// icon-only buttons, entries without a label, a spinner. The names are
// catalogue texts in the current locale. Main thread only.
namespace hvui::accessible {

// Names the widget after the catalogue text of `key`. For a button that a
// container wraps (a tool button), the inner button is named too.
void set_name(Gtk::Widget& widget, std::string_view key);

// Ties the widget to the label that stands for it: assistive technology
// reads the label's text as the widget's name and knows which label it is.
void set_label(Gtk::Widget& widget, Gtk::Label& label);

// Names the icon at `position` inside the entry, which acts as a button.
void set_icon_name(Gtk::Entry& entry, Gtk::EntryIconPosition position, std::string_view key);

// The name the widget has for assistive technology ("" when none).
[[nodiscard]] std::string name_of(Gtk::Widget& widget);
[[nodiscard]] std::string icon_name_of(Gtk::Entry& entry, Gtk::EntryIconPosition position);

// A spinner that stays hidden (also from show_all) until a request shows it,
// named "waiting for the server".
[[nodiscard]] std::shared_ptr<Gtk::Spinner> busy_spinner();

} // namespace hvui::accessible
