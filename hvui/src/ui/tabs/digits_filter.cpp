#include "hvui/src/ui/tabs/digits_filter.hpp"

#include <algorithm>
#include <glib-object.h>
#include <gtkmm/entry.h>

namespace hvui::ui::tabs {

bool is_digits_only(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

void connect_digits_only_filter(Gtk::Entry& entry) {
    GtkEntry* raw = entry.gobj();
    // NOTE: connected before the default handler, which is the one that inserts.
    entry.signal_insert_text().connect(
        [raw](const Glib::ustring& text, int*) {
            if (!is_digits_only(text.raw())) g_signal_stop_emission_by_name(raw, "insert-text");
        },
        false);
}

} // namespace hvui::ui::tabs
