#pragma once

#include <gdkmm/pixbuf.h>
#include <glibmm/ustring.h>
#include <gtkmm/image.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/treeview.h>
#include <gtkmm/treeviewcolumn.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Widgets the tool tabs and their windows build alike.
namespace hvui::ui::tabs {

[[nodiscard]] Gtk::Separator* vertical_separator();
[[nodiscard]] Gtk::Separator* horizontal_separator();

// A managed image of the icon table's icon of that name.
[[nodiscard]] Gtk::Image* icon_image(std::string_view name);

// A label for plain text (never markup), aligned to the left; selectable when asked.
enum class Selectable { No, Yes };
[[nodiscard]] Gtk::Label* plain_label(const std::string& text, Selectable selectable = Selectable::No);

// The scrolled window of a list: etched in, scroll bars when needed. It asks
// for the width of the list's columns but can do with less.
void put_in_scrolled_window(Gtk::ScrolledWindow& scroll, Gtk::Widget& view);

// The two order radios showing only the "sort_asc" and "sort_des" icons; the
// descending one joins the ascending one's group, which stays active.
void make_sort_radios(Gtk::RadioButton& ascending, Gtk::RadioButton& descending);

// Fixed sizing; clickable, reorderable and resizable.
void set_list_column_style(Gtk::TreeViewColumn& column);

// Appends a column that shows one model column with the renderer its type
// asks for, styled as every list column.
template <class T>
Gtk::TreeViewColumn* append_list_column(Gtk::TreeView& view, const Glib::ustring& title,
                                        const Gtk::TreeModelColumn<T>& model_column) {
    const int count = view.append_column(title, model_column);
    Gtk::TreeViewColumn* column = view.get_column(count - 1);
    set_list_column_style(*column);
    return column;
}

// Row icons made once per name (and tint) for one fill of a list.
class IconCache {
  public:
    // The named icon centred on the 28 x 16 row canvas.
    Glib::RefPtr<Gdk::Pixbuf> row_icon(const std::string& name);

  private:
    std::map<std::string, Glib::RefPtr<Gdk::Pixbuf>, std::less<>> m_icons;
};

} // namespace hvui::ui::tabs
