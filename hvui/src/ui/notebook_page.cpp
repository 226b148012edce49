#include "hvui/src/ui/notebook_page.hpp"

namespace hvui::ui {

void remove_page_quietly(Gtk::Notebook& notebook, int index) {
    // NOTE: while a page leaves, the toolkit's accessibility support asks the
    // notebook for the tab label of the page that is already gone, which is
    // a critical error; with the tab row hidden it does not ask. Hiding and
    // showing it again within one turn of the loop draws nothing in between.
    const bool show_tabs = notebook.get_show_tabs();
    notebook.set_show_tabs(false);
    notebook.remove_page(index);
    notebook.set_show_tabs(show_tabs);
}

} // namespace hvui::ui
