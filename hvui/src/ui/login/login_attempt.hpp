#pragma once

#include "hvui/src/request.hpp"
#include "hvui/src/ui/login/login_exchange.hpp"
#include "hvui/src/ui/login/login_msg.hpp"
#include "hvui/src/ui/login/login_window.hpp"

#include <functional>
#include <gtkmm/entry.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>

// One login attempt from the login window: the checks of its texts, the
// history and ticket bookkeeping, the request, and the password prompt when
// the server asks for a password. The handlers run on the main thread; the
// exchange itself runs on a worker, and the window stays responsive and shows
// that it waits.
namespace hvui::ui::login {

// What one exchange sends. Every copy wipes its password from memory when it
// goes.
struct LoginCall {
    std::string server;
    std::string user;
    std::string uid;
    std::string password;
    ~LoginCall();
};

// Runs the exchange on a worker thread; back on the main thread `then` gets
// the reply, which tells where it came from, and shows what it means: a
// failed attempt is one error dialog. Nothing of it runs once `owner` is
// closed or destroyed.
request::Handle request_login(Gtk::Widget& owner, LoginCall call, request::BusySigns busy,
                              std::function<void(LoginReply)> then);

// "clicked" of the login button (kind "app") and "icon-press" of the
// workspace entry (kind "workspace"). While an attempt of the window runs, a
// further press starts nothing.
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
    // Shows that the password attempt waits for the server.
    std::shared_ptr<Gtk::Spinner> spinner;
    // The password attempt, while it runs.
    std::shared_ptr<request::Handle> attempt = std::make_shared<request::Handle>();
    // The window the login started from: an attempt that ends the prompt
    // tells why on top of it.
    std::weak_ptr<Gtk::Window> opener{};
};

// Opens the modal prompt; its Enter runs confirm_password. Returns the window
// (tests type into it); it lives until it is closed.
std::shared_ptr<Gtk::Window> open_password_prompt(PasswordPrompt prompt);

// "activate" of the prompt's entry: the login again, with the typed password.
// The prompt closes once the login succeeded or the attempt failed on the way;
// after a refused password it stays, empty and with the keyboard focus, for
// the next one. Closing it by hand first abandons the attempt.
void confirm_password(Gtk::Entry& entry, const PasswordPrompt& prompt);

} // namespace hvui::ui::login
