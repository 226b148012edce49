#include "hvui/src/ui/tabs/tab_widgets.hpp"

#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/global/icon_table.hpp"

#include <gtkmm/label.h>

namespace hvui::ui::tabs {

Gtk::Separator* vertical_separator() {
    return Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_VERTICAL));
}

Gtk::Separator* horizontal_separator() {
    return Gtk::manage(new Gtk::Separator(Gtk::ORIENTATION_HORIZONTAL));
}

Gtk::Image* icon_image(std::string_view name) {
    return Gtk::manage(new Gtk::Image(global::create_pixbuf(global::icon(name))));
}

Gtk::Label* plain_label(const std::string& text, Selectable selectable) {
    auto* label = Gtk::manage(new Gtk::Label());
    label->set_use_markup(false);
    label->set_text(text);
    label->set_xalign(0.0F);
    label->set_selectable(selectable == Selectable::Yes);
    return label;
}

void put_in_scrolled_window(Gtk::ScrolledWindow& scroll, Gtk::Widget& view) {
    scroll.set_shadow_type(Gtk::SHADOW_ETCHED_IN);
    // NOTE: the list scrolls sideways too: were its columns to set the page's
    // width, a window of the size it opens at would cut off the page's
    // controls. It still asks for the room its columns want.
    scroll.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    scroll.set_propagate_natural_width(true);
    scroll.add(view);
}

void make_sort_radios(Gtk::RadioButton& ascending, Gtk::RadioButton& descending) {
    ascending.set_image(*icon_image("sort_asc"));
    ascending.set_always_show_image(true);
    descending.set_image(*icon_image("sort_des"));
    descending.set_always_show_image(true);
    auto group = ascending.get_group();
    descending.set_group(group);
    ascending.set_active(true);
}

void set_list_column_style(Gtk::TreeViewColumn& column) {
    column.set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
    column.set_clickable(true);
    column.set_reorderable(true);
    column.set_resizable(true);
}

Glib::RefPtr<Gdk::Pixbuf> IconCache::row_icon(const std::string& name) {
    auto found = m_icons.find(name);
    if (found == m_icons.end())
        found = m_icons.emplace(name, global::create_pixbuf(global::make_row_icon(name))).first;
    return found->second;
}

} // namespace hvui::ui::tabs
