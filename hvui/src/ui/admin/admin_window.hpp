#pragma once

#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/admin/admin_common.hpp"
#include "hvui/src/ui/admin/groups_pane.hpp"
#include "hvui/src/ui/admin/pane_skeleton.hpp"
#include "hvui/src/ui/admin/permissions_pane.hpp"
#include "hvui/src/ui/admin/users_pane.hpp"

#include <gtkmm/button.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/paned.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>
#include <memory>

// The administration window: users, groups and permissions side by side,
// its own message channel for reloads, and the actions across its panes.
// Every opening makes a new, independent window. Its requests run one after
// the other off the main thread; once it is closed, answers and reload
// messages do nothing.
namespace hvui::ui::admin {

class AdminWindow : public Gtk::Window {
  public:
    explicit AdminWindow(LoginInfo login);
    ~AdminWindow() override;

    // A request runs or waits.
    [[nodiscard]] bool busy() const { return m_requests.busy(); }
    [[nodiscard]] const AdminSender& sender() const { return m_context.sender; }
    // The receiver's work for one message.
    void on_admin_message(AdminMessage message);

    // Selects in the group tree the groups of the selected users, and shows
    // their permissions.
    void select_groups_of_selected_users();
    // Selects in the users list the users of the selected groups, and shows
    // the groups' permissions.
    void select_users_of_selected_groups();
    // Adds every selected user to every selected group.
    void add_selected_users_to_groups();
    // The window was closed: reloads from now on do nothing.
    void on_admin_window_closed();

  private:
    void build_layout();
    // Queues the loads of the lists a reload message names.
    void reload(AdminMessage lists, LoadFailure failure);
    void show_permissions_of_selected_groups();
    // A user list that the cross-pane selection could not read: shown on top
    // of the window, then every list reloads.
    void show_list_failure(const hvlib::HvError& error);

    std::shared_ptr<bool> m_closed = std::make_shared<bool>(false);
    std::shared_ptr<AdminWindow*> m_self;
    channel::Sender<AdminMessage> m_channel;

  public:
    Gtk::HeaderBar header_bar;
    Gtk::Button refresh_button;
    Gtk::Spinner spinner;
    Gtk::Paned outer_paned{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Paned left_paned{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Paned right_paned{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Button add_to_groups_button;

  private:
    RequestQueue m_requests;
    AdminContext m_context;
    bool m_stopped = false;

  public:
    UsersPane users;
    GroupsPane groups;
    PermissionsPane permissions;
};

// Builds the window for the login, starts its channel and its first loads;
// not shown yet.
[[nodiscard]] std::unique_ptr<AdminWindow> build_admin_window(LoginInfo login);
// Connects the cross-pane buttons, the refresh button and the closing.
void connect_admin_window(AdminWindow& window);

} // namespace hvui::ui::admin
