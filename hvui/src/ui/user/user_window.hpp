#pragma once

#include "hvlib/src/error.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/admin/user_dialogs.hpp"

#include <functional>
#include <gtkmm/window.h>
#include <memory>

// The own-account window: the logged-in user reads his account and changes
// his password, e-mail address and description. The name, full name and
// groups are shown only and never sent.
namespace hvui::ui::user {

using UserWindow = admin::UserFormWindow;

// Reads the logged-in user's account off the main thread and hands the
// window, filled in and not shown, to `opened`. A failure is shown in the
// error dialog and opens nothing. While the account is read, `busy_over` (the
// window the user asked from, if any) shows that the program is busy.
void build_user_window(const LoginInfo& login, std::function<void(std::unique_ptr<UserWindow>)> opened,
                       Gtk::Window* busy_over = nullptr);

// Connects the OK button and shows the window; the window keeps itself until
// it is closed. A saved account closes the window and says so on top of
// `opener` (the window the user asked from, if any, while it lives).
UserWindow& connect_user_window(std::unique_ptr<UserWindow> window, Gtk::Window* opener = nullptr);

// Opens the window for the login: build, then connect.
void open_user_window(const LoginInfo& login, Gtk::Window* busy_over = nullptr);

} // namespace hvui::ui::user
