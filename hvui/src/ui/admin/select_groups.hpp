#pragma once

#include "hvlib/src/proto/admin_records.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/request.hpp"

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/liststore.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>
#include <string>
#include <vector>

// The group selection of a group entry: its icon asks the server for every
// group and opens a check list of them, in which the groups the entry names
// are ticked; OK writes the ticked names back into the entry.
namespace hvui::ui::admin {

// The "icon-press" handler of a group entry. The request runs off the main
// thread while the entry's window shows it is busy; a failure is shown in the
// error dialog and opens nothing.
void open_select_groups_dialog(Gtk::Entry& entry, const LoginInfo& login);

struct GroupCheckRow {
    std::string name;
    bool ticked = false;
};

class SelectGroupsWindow : public Gtk::Window {
  public:
    // The rows of `groups`, ticked where the name is among `current`.
    SelectGroupsWindow(Gtk::Entry& entry, const std::vector<hvlib::proto::GroupQueryItem>& groups,
                       const std::vector<std::string>& current);

    // The rows in the order shown.
    [[nodiscard]] std::vector<GroupCheckRow> rows() const;
    void on_group_check_toggled(const Glib::ustring& path);
    void on_select_all_toggled();
    // The ticked names, joined with ", ", replace the entry's text; closes.
    void apply_selected_groups();

    Gtk::TreeView tree_view;
    Gtk::CheckButton select_all_check;
    Gtk::Button ok_button;

  private:
    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(ticked);
            add(icon);
            add(name);
        }
        Gtk::TreeModelColumn<bool> ticked;
        Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> icon;
        Gtk::TreeModelColumn<Glib::ustring> name;
    };
    Columns m_columns;
    Glib::RefPtr<Gtk::ListStore> m_store;
    request::WidgetWatch m_entry;
};

} // namespace hvui::ui::admin
