#pragma once

#include "hvlib/src/proto/change_records.hpp"
#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"

#include <cstdint>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>
#include <vector>

// The windows of the pending tab: one pending's details, read only, and the
// windows that create a pending and set the description of pendings. Main
// thread only; their requests run on workers.
namespace hvui::ui::tabs::pending {

// The window with the details of one pending: number, description, files,
// owner, host, workspace and creation time. The text views are the window's
// only as long as this record (or a copy) is kept.
struct PendingDetails {
    std::shared_ptr<Gtk::Window> window;
    std::shared_ptr<Gtk::TextView> description_view;
    std::shared_ptr<Gtk::TextView> file_list_view;
};

// Builds the details window of a pending, not shown.
[[nodiscard]] PendingDetails show_pending_details(hvlib::proto::PendingFileInfo info);

// Shows a details window until the user closes it.
void open_pending_details(hvlib::proto::PendingFileInfo info);

struct NewPendingDialog {
    LoginInfo login;
    std::shared_ptr<Gtk::Window> window;
    std::shared_ptr<Gtk::TextView> description_view;
    std::shared_ptr<Gtk::Button> ok_button;
    std::shared_ptr<Gtk::Button> cancel_button;
    app::AppSender app_sender;
};

struct EditPendingDialog {
    LoginInfo login;
    std::vector<std::int64_t> pendings;
    std::shared_ptr<Gtk::Window> window;
    std::shared_ptr<Gtk::Label> pendings_label;
    std::shared_ptr<Gtk::TextView> description_view;
    std::shared_ptr<Gtk::Button> ok_button;
    std::shared_ptr<Gtk::Button> cancel_button;
    app::AppSender app_sender;
    std::string initial_description; // what the window opened with
};

// Shows the new-pending window; OK creates the pending with the text.
NewPendingDialog open_new_pending_dialog(const LoginInfo& login, app::AppSender app_sender);

// Shows the edit-pending window for the pendings, starting with `description`;
// OK sets the text on every one of them, unless the user left it untouched.
EditPendingDialog open_edit_pending_dialog(const LoginInfo& login, std::vector<std::int64_t> pendings,
                                           std::string description, app::AppSender app_sender);

void new_pending_ok_clicked(const NewPendingDialog& dialog);
void edit_pending_ok_clicked(const EditPendingDialog& dialog);

} // namespace hvui::ui::tabs::pending
