#pragma once

#include "hvui/src/ui/admin/pane_skeleton.hpp"
#include "hvui/src/ui/admin/permission_model.hpp"

#include <gtkmm/cellrenderercombo.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/liststore.h>

// The permissions pane: the server's permission entries, all of them or
// those of the groups selected in the groups pane. Level, path and comment
// are edited in place; entries are known by their 64-bit ids.
namespace hvui::ui::admin {

class GroupsPane;

class PermissionsPane : public PaneSkeleton {
  public:
    PermissionsPane(AdminContext& context, GroupsPane& groups);

    // Reloads the list; the old one stays until the new one has arrived, and
    // after a failure, which the window's queue reports.
    void refresh_permissions(Reloaded done = {}, LoadFailure failure = LoadFailure::Shown);
    // The rows in list order.
    [[nodiscard]] std::vector<PermissionRow> rows() const;

    void on_permission_level_edited(const Glib::ustring& path, const Glib::ustring& text);
    void on_permission_path_edited(const Glib::ustring& path, const Glib::ustring& text);
    void on_permission_comment_edited(const Glib::ustring& path, const Glib::ustring& text);
    void show_new_permission_dialog();
    void confirm_delete_permissions();

    Gtk::CheckButton selected_groups_only;
    Gtk::CellRendererCombo level_cell;
    Gtk::CellRendererText path_cell;
    Gtk::CellRendererText comment_cell;

  private:
    bool on_permissions_button_press(GdkEventButton* event);
    void send_edit(const PermissionForm& edited);
    void fill(const std::vector<PermissionForm>& forms);
    void write_row(std::int64_t id, const PermissionForm& form);

    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(id);
            add(group);
            add(permission);
            add(path);
            add(comment);
        }
        Gtk::TreeModelColumn<std::int64_t> id;
        Gtk::TreeModelColumn<Glib::ustring> group;
        Gtk::TreeModelColumn<Glib::ustring> permission;
        Gtk::TreeModelColumn<Glib::ustring> path;
        Gtk::TreeModelColumn<Glib::ustring> comment;
    };
    struct LevelColumns : Gtk::TreeModelColumnRecord {
        LevelColumns() { add(name); }
        Gtk::TreeModelColumn<Glib::ustring> name;
    };
    Columns m_columns;
    LevelColumns m_level_columns;
    Glib::RefPtr<Gtk::ListStore> m_store;
    GroupsPane& m_groups;
    Gtk::TreeViewColumn* m_level_column = nullptr;
};

} // namespace hvui::ui::admin
