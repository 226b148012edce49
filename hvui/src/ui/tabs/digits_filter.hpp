#pragma once

#include <string_view>

namespace Gtk {
class Entry;
}

namespace hvui::ui::tabs {

// True when an insertion into a number entry may proceed: the text is not
// empty and every character of it is a decimal digit 0 to 9. A paste such as
// "a1" is refused whole, so the entry only ever holds a whole number.
[[nodiscard]] bool is_digits_only(std::string_view text);

// Connects the "insert-text" filter of the max-display-number entries: an
// insertion that is_digits_only refuses is stopped before the entry takes it.
// Deleting text is not affected.
void connect_digits_only_filter(Gtk::Entry& entry);

} // namespace hvui::ui::tabs
