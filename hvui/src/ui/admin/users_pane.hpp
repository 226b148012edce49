#pragma once

#include "hvlib/src/proto/admin_records.hpp"
#include "hvui/src/ui/admin/pane_skeleton.hpp"

#include <gtkmm/liststore.h>

// The users pane: every account of the server, one row a name, kept up to
// date in place so that rows that stay keep their selection.
namespace hvui::ui::admin {

class UsersPane : public PaneSkeleton {
  public:
    explicit UsersPane(AdminContext& context);

    // Reloads the list; the rows that stay are untouched. A failure leaves
    // the list as it was and is reported by the window's queue.
    void refresh_users(Reloaded done = {}, LoadFailure failure = LoadFailure::Shown);
    [[nodiscard]] std::vector<std::string> all_user_names() const;
    [[nodiscard]] std::vector<std::string> selected_user_names() const;
    void remove_user_rows(const std::vector<std::string>& names);
    void select_users_named(const std::vector<std::string>& names);

    void show_new_user_dialog();
    // The edit window of the first selected account.
    void show_edit_user_dialog();
    // Shows the read-only window of the first selected account; a failure
    // is shown on top of the administration window and the list reloads.
    void view_selected_user(LogFailure log = LogFailure::No);
    // Asks, then deletes the selected accounts one by one and reloads.
    void confirm_delete_users();
    void on_users_view_selected_toggled();

    Gtk::ToggleButton view_selected_toggle;
    Gtk::Button view_relative_button;
    Gtk::Button edit_button;

  private:
    bool on_users_button_press(GdkEventButton* event);
    void apply_user_names(const std::vector<std::string>& names);

    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(icon);
            add(name);
        }
        Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> icon;
        Gtk::TreeModelColumn<Glib::ustring> name;
    };
    Columns m_columns;
    Glib::RefPtr<Gtk::ListStore> m_store;
};

} // namespace hvui::ui::admin
