#pragma once

#include <gtkmm/notebook.h>

namespace hvui::ui {

// Removes the page at `index` (-1: the last) without a critical message of the
// toolkit while assistive technology watches. Main thread only.
void remove_page_quietly(Gtk::Notebook& notebook, int index);

} // namespace hvui::ui
