#pragma once

#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/dialog/operation_widgets.hpp"

#include <cstdint>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/liststore.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>
#include <vector>

// The shelve dialog: puts every listed file on a pending's shelf, under the
// progress window. Main thread only.
namespace hvui::ui::dialog::shelve {

// The one column of the file list: a path.
struct ShelveColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<Glib::ustring> path;
    ShelveColumns() { add(path); }
};
[[nodiscard]] const ShelveColumns& shelve_columns();

// The dialog's record. Copies share every widget; the handler holds a copy.
struct ShelveDialog {
    LoginInfo login;
    std::shared_ptr<Gtk::Window> window;
    std::shared_ptr<Gtk::Entry> pending_entry;
    std::shared_ptr<Gtk::TreeView> file_view;
    Glib::RefPtr<Gtk::ListStore> file_store;
    std::shared_ptr<Gtk::Entry> rgx_entry;
    std::shared_ptr<Gtk::Button> shelve_button;
    app::AppSender sender;
    std::shared_ptr<HandlerKeep> keep;
};

// Shows the dialog with the pending's number, which the user may change, and
// the files, one row each.
ShelveDialog open_shelve_dialog(const LoginInfo& login, std::int64_t pending,
                                const std::vector<std::string>& files, app::AppSender sender);

} // namespace hvui::ui::dialog::shelve
