#pragma once

#include "hvui/src/ui/login/login_msg.hpp"
#include "hvui/src/ui/login/login_window.hpp"

#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/entry.h>
#include <gtkmm/spinner.h>
#include <memory>

// The main-loop end of the login channel.
namespace hvui::ui::login {

// What the receiver holds while it listens.
struct LoginReceiverState {
    std::shared_ptr<Gtk::ApplicationWindow> app_win;
    Glib::RefPtr<Gtk::Application> app;
    Glib::RefPtr<Gtk::CssProvider> css_provider;
    std::shared_ptr<Gtk::Entry> workspace_entry;
    MainWindowStarter start_main;
    // What shows that the login window waits while a chooser loads its list.
    std::shared_ptr<Gtk::Button> login_btn;
    std::shared_ptr<Gtk::Spinner> spinner;
};

enum class Receiving { Continue, Stop };

// Kind "workspace" opens a workspace chooser and goes on; kind "app" closes the
// login window and starts the main window; any other kind only stops.
[[nodiscard]] Receiving handle_login_msg(const LoginMsg& msg, const LoginReceiverState& state);

// Attaches the receiver to the default main context. Once it stops, later
// messages are dropped and what it held is let go.
void attach_login_receiver(LoginReceiver receiver, LoginReceiverState state);

} // namespace hvui::ui::login
