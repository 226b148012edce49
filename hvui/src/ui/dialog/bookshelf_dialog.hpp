#pragma once

#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/dialog/operation_widgets.hpp"

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/window.h>
#include <memory>

// The jump-to-bookshelf dialog: asks for a pending's number, looks up its
// shelved files and opens the get-shelved dialog with them. Main thread only;
// the lookup runs on a worker.
namespace hvui::ui::dialog::shelve {

// The dialog's record. Copies share every widget; each handler holds a copy.
struct BookshelfDialog {
    LoginInfo login;
    std::shared_ptr<Gtk::Window> window;
    std::shared_ptr<Gtk::Entry> pending_entry;
    std::shared_ptr<Gtk::Button> ok_button;
    app::AppSender sender;
    std::shared_ptr<HandlerKeep> keep;
};

// Shows the dialog with an empty entry. Enter or OK closes it once the lookup
// has ended, whatever it found.
BookshelfDialog open_bookshelf_dialog(const LoginInfo& login, app::AppSender sender);

} // namespace hvui::ui::dialog::shelve
