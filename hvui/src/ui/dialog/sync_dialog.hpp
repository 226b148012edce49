#pragma once

#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/dialog/operation_widgets.hpp"

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>
#include <vector>

// The sync dialog: syncs paths to the latest version, or to a revision ("#")
// or a change ("@"), with or without force and with a filter text, under the
// progress window. Main thread only.
namespace hvui::ui::dialog::sync {

// The dialog's record. Copies share every widget; the handler holds a copy.
struct SyncDialog {
    LoginInfo login;
    std::shared_ptr<Gtk::Window> window;
    std::shared_ptr<Gtk::TextView> sync_list_view;
    std::shared_ptr<Gtk::MenuButton> sync_method_menu_button; // its label is the method, "#" or "@"
    std::shared_ptr<Gtk::Entry> version_entry;
    std::shared_ptr<Gtk::CheckButton> force_check;
    std::shared_ptr<Gtk::Entry> regex_entry;
    std::shared_ptr<Gtk::Button> sync_button;
    app::AppSender sender;
    Opener opener = Opener::ArcTree;
    std::shared_ptr<HandlerKeep> keep;
};

// Shows the dialog with the paths, one per line, and the version "max". The
// dialog opened by the workspace tree logs a refused version under that
// tree's target and prints what it syncs on standard output.
SyncDialog open_sync_dialog(const LoginInfo& login, const std::vector<std::string>& paths,
                            app::AppSender sender, Opener opener = Opener::ArcTree);

} // namespace hvui::ui::dialog::sync
