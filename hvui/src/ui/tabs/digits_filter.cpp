#include "hvui/src/ui/tabs/digits_filter.hpp"

#include <algorithm>
#include <glib-object.h>
#include <gtkmm/entry.h>

namespace hvui::ui::tabs {

bool is_digits_only(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

void digits_only_insert_filter(Gtk::Editable& editable, const Glib::ustring& text, int* /*position*/) {
    if (!is_digits_only(text.raw())) g_signal_stop_emission_by_name(editable.gobj(), "insert-text");
}

void connect_digits_only_filter(Gtk::Entry& entry) {
    // The handler lives on the entry's own signal, so it never outlives it.
    Gtk::Editable* editable = &entry;
    entry.signal_insert_text().connect(
        [editable](const Glib::ustring& text, int* position) {
            digits_only_insert_filter(*editable, text, position);
        },
        false);
}

} // namespace hvui::ui::tabs
