#pragma once

#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/dialog/operation_widgets.hpp"

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/spinner.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>
#include <vector>

// The erase dialog: erases arc paths on the server for good, once the user has
// ticked the confirmation box. Main thread only; the erase runs on a worker.
namespace hvui::ui::dialog::erase {

// The dialog's record. Copies share every widget; each handler holds a copy.
struct EraseDialog {
    LoginInfo login;
    std::shared_ptr<Gtk::Window> window;
    std::shared_ptr<Gtk::TextView> path_view;
    std::shared_ptr<Gtk::CheckButton> confirm_check;
    std::shared_ptr<Gtk::Entry> rgx_entry;
    std::shared_ptr<Gtk::Button> erase_button;
    std::shared_ptr<Gtk::Spinner> spinner;
    app::AppSender sender;
    std::shared_ptr<HandlerKeep> keep;
};

// Shows the dialog with the paths, one per line.
EraseDialog open_erase_dialog(const LoginInfo& login, const std::vector<std::string>& paths,
                              app::AppSender sender);

} // namespace hvui::ui::dialog::erase
