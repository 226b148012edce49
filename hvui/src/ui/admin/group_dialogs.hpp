#pragma once

#include "hvlib/src/proto/admin_records.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/admin/admin_common.hpp"
#include "hvui/src/ui/admin/group_form.hpp"

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

// The windows in which a group is created or changed. A parent list that
// would put the group below itself is refused before anything is sent.
namespace hvui::ui::admin {

class GroupFormWindow : public Gtk::Window {
  public:
    GroupFormWindow(GroupFormKind kind, LoginInfo login, AdminSender sender,
                    const hvlib::proto::GroupQueryItem* item);

    [[nodiscard]] GroupForm read_form() const;
    // The OK handler: checks, reads the groups of the server to refuse a
    // ring, then adds or edits; on success asks for a reload and closes.
    void on_ok();

    Gtk::Entry name;
    Gtk::Entry email;
    Gtk::Entry group;
    Gtk::TextView description;
    Gtk::Button ok_button;

  private:
    GroupFormKind m_kind;
    LoginInfo m_login;
    AdminSender m_sender;
};

GroupFormWindow& show_new_group_dialog(const LoginInfo& login, const AdminSender& sender);
GroupFormWindow& show_edit_group_dialog(const LoginInfo& login, const AdminSender& sender,
                                        const hvlib::proto::GroupQueryItem& item);

} // namespace hvui::ui::admin
