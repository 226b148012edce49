#pragma once

#include <string_view>

namespace Glib {
class ustring;
}

namespace Gtk {
class Editable;
class Entry;
} // namespace Gtk

namespace hvui::ui::tabs {

// True when an insertion into a number entry may proceed: the text is not
// empty and every character of it is a decimal digit 0 to 9. A paste such as
// "a1" is refused whole, so the entry only ever holds a whole number.
[[nodiscard]] bool is_digits_only(std::string_view text);

// The "insert-text" handler of the max-display-number entries: stops the
// emission, so nothing is inserted, when is_digits_only refuses the text.
// Deleting text is not affected. Runs before the default handler, which is
// the one that inserts.
void digits_only_insert_filter(Gtk::Editable& editable, const Glib::ustring& text, int* position);

// Connects digits_only_insert_filter to the entry's "insert-text", before the
// default handler.
void connect_digits_only_filter(Gtk::Entry& entry);

} // namespace hvui::ui::tabs
