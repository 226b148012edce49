#pragma once

#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/dialog/operation_widgets.hpp"

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>
#include <vector>

// The submit dialog: submits files with a description and a filter text,
// under the progress window. Main thread only.
namespace hvui::ui::dialog::submit {

// The dialog's record. Copies share every widget; the handler holds a copy.
struct SubmitDialog {
    LoginInfo login;
    std::shared_ptr<Gtk::Window> window;
    std::shared_ptr<Gtk::TextView> description_view;
    std::shared_ptr<Gtk::TextView> submit_list_view;
    std::shared_ptr<Gtk::Entry> regex_entry;
    std::shared_ptr<Gtk::Button> submit_button;
    app::AppSender sender;
    std::shared_ptr<HandlerKeep> keep;
};

// Shows the dialog with the paths, one per line, and the description, which
// the user may change (the pending tab passes the pending's own).
SubmitDialog open_submit_dialog(const LoginInfo& login, const std::vector<std::string>& paths,
                                const std::string& description, app::AppSender sender);

} // namespace hvui::ui::dialog::submit
