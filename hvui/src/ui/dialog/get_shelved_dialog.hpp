#pragma once

#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/dialog/operation_widgets.hpp"

#include <cstdint>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/liststore.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>
#include <vector>

// The get-shelved dialog: brings the ticked shelved files of a pending back
// into the workspace, under the progress window. Main thread only.
namespace hvui::ui::dialog::shelve {

// The file list's columns: whether the file is fetched, and its path.
struct GetShelvedColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<bool> fetch;
    Gtk::TreeModelColumn<Glib::ustring> path;
    GetShelvedColumns() {
        add(fetch);
        add(path);
    }
};
[[nodiscard]] const GetShelvedColumns& get_shelved_columns();

// The dialog's record. Copies share every widget; each handler holds a copy.
struct GetShelvedDialog {
    LoginInfo login;
    std::shared_ptr<Gtk::Window> window;
    std::shared_ptr<Gtk::Entry> pending_entry;
    std::shared_ptr<Gtk::TreeView> file_view;
    Glib::RefPtr<Gtk::ListStore> list_store;
    std::shared_ptr<Gtk::CheckButton> all_check;
    std::shared_ptr<Gtk::Entry> rgx_entry;
    std::shared_ptr<Gtk::CheckButton> override_check;
    std::shared_ptr<Gtk::Button> get_button;
    app::AppSender sender;
    std::shared_ptr<HandlerKeep> keep;
};

// Shows the dialog with the pending's number and its shelved files, every
// one ticked.
GetShelvedDialog open_get_shelved_dialog(const LoginInfo& login, std::int64_t pending,
                                         const std::vector<std::string>& files, app::AppSender sender);

// The paths whose box is ticked, in row order; the selection plays no part.
[[nodiscard]] std::vector<std::string> marked_paths(const GetShelvedDialog& dialog);

} // namespace hvui::ui::dialog::shelve
