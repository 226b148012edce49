#pragma once

#include "hvlib/src/error.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/admin/user_dialogs.hpp"

#include <functional>
#include <memory>

// The own-account window: the logged-in user reads his account and changes
// his password, e-mail address and description. The name, full name and
// groups are shown only and never sent.
namespace hvui::ui::user {

using UserWindow = admin::UserFormWindow;

// Reads the logged-in user's account off the main thread and hands the
// window, filled in and not shown, to `opened`. A failure is shown in the
// error dialog and opens nothing.
void build_user_window(const LoginInfo& login, std::function<void(std::unique_ptr<UserWindow>)> opened);

// Connects the OK button and shows the window; the window keeps itself until
// it is closed.
UserWindow& connect_user_window(std::unique_ptr<UserWindow> window);

// The OK handler.
void update_own_account(UserWindow& window);

// Opens the window for the login: build, then connect.
void open_user_window(const LoginInfo& login);

} // namespace hvui::ui::user
