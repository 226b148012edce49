#pragma once

#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/admin/admin_common.hpp"

#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>
#include <string>
#include <vector>

// The window that grants one level on one path to one or more groups.
namespace hvui::ui::admin {

class NewPermissionWindow : public Gtk::Window {
  public:
    NewPermissionWindow(LoginInfo login, AdminSender sender, const std::vector<std::string>& selected_groups);

    // Adds one entry per listed group, in order. After a failure the groups
    // that got their entry leave the group entry, so that the next OK does
    // not add them twice.
    void add_permission();

    Gtk::Entry group;
    Gtk::ComboBoxText permission;
    Gtk::Entry path;
    Gtk::TextView comment;
    Gtk::Button ok_button;

  private:
    LoginInfo m_login;
    AdminSender m_sender;
};

// Shown; the group entry starts with the groups selected in the groups pane.
NewPermissionWindow& show_new_permission_dialog(const LoginInfo& login, const AdminSender& sender,
                                                const std::vector<std::string>& selected_groups);

} // namespace hvui::ui::admin
