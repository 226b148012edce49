#pragma once

#include <atk/atk.h>
#include <cstddef>
#include <gtk/gtk.h>
#include <gtkmm/notebook.h>
#include <vector>

namespace hvui::test {

// Does what a screen reader does while pages come and go: asks every page of
// the notebook that changes for its name. A page that then asks the notebook
// for a label it no longer has is a critical error, which ends the test
// program. Holds the pages' accessible objects until it goes.
class PageNameWatch {
  public:
    explicit PageNameWatch(Gtk::Notebook& notebook) {
        AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(notebook.gobj()));
        auto ask_name = +[](AtkObject* page) { (void)atk_object_get_name(page); };
        for (int i = 0; i < atk_object_get_n_accessible_children(accessible); ++i) {
            AtkObject* page = atk_object_ref_accessible_child(accessible, i);
            for (const char* signal : {"state-change", "property-change", "children-changed", "notify"})
                g_signal_connect_swapped(page, signal, G_CALLBACK(ask_name), page);
            m_pages.push_back(page);
        }
    }
    ~PageNameWatch() {
        for (AtkObject* page : m_pages) {
            g_signal_handlers_disconnect_by_data(page, page);
            g_object_unref(page);
        }
    }
    PageNameWatch(const PageNameWatch&) = delete;
    PageNameWatch& operator=(const PageNameWatch&) = delete;

    [[nodiscard]] std::size_t pages() const { return m_pages.size(); }

  private:
    std::vector<AtkObject*> m_pages;
};

} // namespace hvui::test
