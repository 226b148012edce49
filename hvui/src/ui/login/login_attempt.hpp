#pragma once

#include "hvui/src/ui/login/login_exchange.hpp"
#include "hvui/src/ui/login/login_msg.hpp"
#include "hvui/src/ui/login/login_window.hpp"

#include <gtkmm/entry.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>
#include <string_view>

// One login attempt from the login window: the checks of its texts, the
// history and ticket bookkeeping, the request, and the password prompt when
// the server asks for a password. Main thread only; the request blocks the
// main loop within the login time-outs.
namespace hvui::ui::login {

// Runs the exchange; a failure after the connection was made is shown in an
// error dialog that names the step. The reply tells where it came from.
[[nodiscard]] LoginReply request_login(std::string_view server, std::string_view user, std::string_view uid,
                                       std::string_view password);

// "clicked" of the login button (kind "app") and "icon-press" of the
// workspace entry (kind "workspace").
void do_login(const LoginWindow& window, std::string kind);

// One password prompt: the attempt that asked for it and the prompt window.
struct PasswordPrompt {
    std::string server;
    std::string user;
    std::string uid;
    std::string workspace;
    std::string kind;
    std::shared_ptr<Gtk::Window> window;
    LoginSender sender;
};

// Opens the modal prompt; its Enter runs confirm_password. Returns the window
// (tests type into it); it lives until it is closed.
std::shared_ptr<Gtk::Window> open_password_prompt(PasswordPrompt prompt);

// "activate" of the prompt's entry: the login again, with the typed password.
void confirm_password(Gtk::Entry& entry, const PasswordPrompt& prompt);

} // namespace hvui::ui::login
