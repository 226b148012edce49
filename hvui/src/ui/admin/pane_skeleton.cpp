/*
 * Implements the frame shared by the admin panes and the small widget helpers they use. The
 * constructor puts the list into its scrolled window with multiple selection and keeps the counter
 * label in step with every selection change. A subclass then calls assemble to pack its own
 * widgets and on_delete_key to bind Delete. Context menus are rebuilt on each popup and kept in
 * m_menu, while row_at and select_for_context_menu turn a click position into a row.
 * selected_names and select_rows_named read and set the selection by the text of a name column,
 * walking every row depth first.
 */
#include "hvui/src/ui/admin/pane_skeleton.hpp"

#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ui/admin/group_list.hpp"

#include <atkmm/object.h>
#include <gtkmm/image.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>

namespace hvui::ui::admin {

using i18n::tr;

void setup_icon_button(Gtk::Button& button, std::string_view icon, std::string_view tooltip_key) {
    button.set_image(*Gtk::manage(new Gtk::Image(table_icon(icon))));
    button.set_relief(Gtk::RELIEF_NONE);
    // With an empty key, any tooltip already set is left as it is.
    if (!tooltip_key.empty()) button.set_tooltip_text(tr(tooltip_key));
}

void setup_themed_button(Gtk::Button& button, const char* icon_name) {
    button.set_image_from_icon_name(icon_name, Gtk::ICON_SIZE_SMALL_TOOLBAR);
    button.set_relief(Gtk::RELIEF_NONE);
}

void set_accessible_name(Gtk::Widget& widget, std::string_view key) {
    // A widget without an accessible object gets no name.
    if (auto accessible = widget.get_accessible()) accessible->set_name(tr(key));
}

PaneSkeleton::PaneSkeleton(AdminContext& context) : m_context(context) {
    scrolled_window.set_shadow_type(Gtk::SHADOW_ETCHED_IN);
    scrolled_window.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    scrolled_window.add(tree_view);
    tree_view.set_vexpand(true);
    tree_view.set_headers_visible(true);
    tree_view.get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);
    select_count.set_xalign(0.0);
    // Called here once so the label reads 0 before the first selection change.
    update_select_count();
    setup_themed_button(add_button, "list-add-symbolic");
    setup_themed_button(remove_button, "list-remove-symbolic");
    tree_view.get_selection()->signal_changed().connect([this] { update_select_count(); });
}

void PaneSkeleton::assemble(const std::vector<Gtk::Widget*>& top, const std::vector<Gtk::Widget*>& buttons) {
    for (Gtk::Widget* widget : top)
        top_row.pack_start(*widget, false, false);
    for (Gtk::Widget* widget : buttons)
        button_row.pack_start(*widget, false, false);
    container.pack_start(top_row, false, false);
    container.pack_start(scrolled_window, true, true);
    container.pack_start(select_count, false, false);
    // The packing order is the visual order: top row, then the list (the only child that expands),
    // then the counter, then the buttons.
    container.pack_start(button_row, false, false);
}

int PaneSkeleton::selected_count() const {
    return tree_view.get_selection()->count_selected_rows();
}

void PaneSkeleton::update_select_count() {
    select_count.set_text(tr("selected") + ": " + std::to_string(selected_count()));
}

void PaneSkeleton::popup_menu(const std::vector<MenuEntry>& entries, const GdkEventButton* event) {
    // Assigning a new menu destroys the previous one and its managed items. Holding it in a member
    // keeps the popup alive after this call returns.
    m_menu = std::make_unique<Gtk::Menu>();
    for (const MenuEntry& entry : entries) {
        if (entry.key.empty()) {
            m_menu->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
            continue;
        }
        auto* item = Gtk::manage(new Gtk::MenuItem(tr(entry.key)));
        item->signal_activate().connect(entry.run);
        m_menu->append(*item);
    }
    m_menu->show_all();
    // The button event is passed as the GdkEvent union it belongs to, so GTK can place the menu at
    // the pointer.
    m_menu->popup_at_pointer(reinterpret_cast<const GdkEvent*>(event));
}

std::optional<Gtk::TreeModel::Path> PaneSkeleton::row_at(const GdkEventButton* event) {
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    int cell_x = 0;
    int cell_y = 0;
    // The event coordinates are truncated to whole pixels, and the column and cell offsets are
    // discarded.
    if (!tree_view.get_path_at_pos(static_cast<int>(event->x), static_cast<int>(event->y), path, column,
                                   cell_x, cell_y))
        return std::nullopt;
    return path;
}

void PaneSkeleton::select_for_context_menu(const GdkEventButton* event) {
    auto selection = tree_view.get_selection();
    auto path = row_at(event);
    if (!path) {
        selection->unselect_all();
        return;
    }
    // A right click on a row that is already part of a multiple selection keeps the whole
    // selection, so the menu acts on all of it.
    if (!selection->is_selected(*path)) {
        selection->unselect_all();
        selection->select(*path);
    }
}

void PaneSkeleton::on_delete_key(std::function<void()> on_delete) {
    tree_view.signal_key_press_event().connect(
        [this, on_delete = std::move(on_delete)](GdkEventKey* event) {
            const char* name = gdk_keyval_name(event->keyval);
            // Returning false lets the key go on to the tree view's own handling. The last connect
            // argument is false, so this handler runs before the default one.
            if (selected_count() > 0 && name != nullptr && std::string_view(name) == "Delete") on_delete();
            return false;
        },
        false);
}

bool PaneSkeleton::is_double_click(const GdkEventButton* event) {
    // Only a double press of the primary button counts. GDK still delivers the single presses that
    // come before it as separate events.
    return event->type == GDK_2BUTTON_PRESS && event->button == 1;
}

std::vector<std::string> selected_names(const Gtk::TreeView& view,
                                        const Gtk::TreeModelColumn<Glib::ustring>& column) {
    std::vector<std::string> names;
    // The const_casts are needed because the gtkmm getters are non-const; here the selection and
    // model are only read.
    auto selection = const_cast<Gtk::TreeView&>(view).get_selection();
    auto model = const_cast<Gtk::TreeView&>(view).get_model();
    if (!model) return names;
    model->foreach_iter([&](const Gtk::TreeModel::iterator& it) {
        // foreach_iter visits every row, children included, depth first; returning false continues
        // the walk.
        if (selection->is_selected(it)) names.emplace_back(Glib::ustring((*it)[column]));
        return false;
    });
    return names;
}

void select_rows_named(Gtk::TreeView& view, const Gtk::TreeModelColumn<Glib::ustring>& column,
                       const std::vector<std::string>& names) {
    auto selection = view.get_selection();
    selection->unselect_all();
    auto model = view.get_model();
    if (!model) return;
    model->foreach_iter([&](const Gtk::TreeModel::iterator& it) {
        // A name found in several rows, such as a group nested under several parents, selects all
        // of those rows.
        if (contains_name(names, std::string(Glib::ustring((*it)[column])))) selection->select(it);
        return false;
    });
}

} // namespace hvui::ui::admin
