#pragma once

#include "hvlib/src/proto/admin_records.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/admin/admin_common.hpp"
#include "hvui/src/ui/admin/user_form.hpp"

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>
#include <optional>

// The windows in which an account is created or changed: the new-user and
// edit-user windows of the administration window, and the own-account window,
// which share one layout. Each is a window of its own, not modal, and may
// outlive the administration window.
namespace hvui::ui::admin {

class UserFormWindow : public Gtk::Window {
  public:
    // Empty; an account to change is filled in with `fill`.
    UserFormWindow(UserFormKind kind, LoginInfo login);

    void fill(const hvlib::proto::UserQueryItem& item);

    [[nodiscard]] UserFormKind kind() const { return m_kind; }
    [[nodiscard]] const LoginInfo& login() const { return m_login; }
    // The fields as they stand.
    [[nodiscard]] UserForm read_form() const;
    // Sends the form, checked first, and answers on the main thread: on
    // success `saved` runs, on failure `failed` with the error; the window
    // shows it is busy meanwhile. A refused form is shown and sends nothing.
    void send_form(std::string_view failure_key, std::function<void()> saved,
                   std::function<void(const hvlib::HvError&)> failed);

    Gtk::Entry name;
    Gtk::Entry fullname;
    Gtk::Entry old_password;
    Gtk::Entry password;
    Gtk::Entry confirm_password;
    Gtk::Entry email;
    Gtk::Entry group;
    Gtk::TextView description;
    Gtk::Button ok_button;

  private:
    UserFormKind m_kind;
    LoginInfo m_login;
};

// The new-user window, shown; its OK adds the account and asks the
// administration window to reload its users.
UserFormWindow& show_new_user_dialog(const LoginInfo& login, const AdminSender& sender);
// The edit-user window for one account read from the server, shown.
UserFormWindow& show_edit_user_dialog(const LoginInfo& login, const AdminSender& sender,
                                      const hvlib::proto::UserQueryItem& item);

// The OK handlers of the two windows.
void add_user(UserFormWindow& window, const AdminSender& sender);
void edit_user(UserFormWindow& window, const AdminSender& sender);

} // namespace hvui::ui::admin
