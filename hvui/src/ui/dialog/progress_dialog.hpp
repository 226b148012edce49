#pragma once

#include "hvclib/src/progress.hpp"
#include "hvlib/src/error.hpp"
#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"

#include <cstdint>
#include <functional>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/spinner.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>
#include <vector>

// The progress window of a long file operation (sync, submit, shelve, get
// shelved files, revert of unchanged files) and the runners that start one
// under it.
//
//   auto dialog = progress::build_progress_dialog(login, i18n::tr("sync_files"), sender);
//   dialog.window->show_all();
//   progress::run_sync(dialog, {.change_list = {}, .path_list = paths, .force = false, .rgx = "",
//                               .extra_window = sync_window});
//
// A runner returns at once. The operation runs on a worker thread and its
// reports reach the window through a relay thread and the main loop; the bar
// shows done/total. At the end the window closes and the file tree and the
// tab are refreshed; the window that started the operation (`extra_window`)
// closes too when the operation succeeded. A failure is shown in an error
// dialog with the server's text, and refreshes as well, since part of it may
// have happened. Stop (or closing the progress window) asks the operation to
// stop: the window says so at once and closes at the operation's next step,
// without a refresh.
namespace hvui::ui::dialog::progress {

// The window's parts; copies share them. The window stays alive while it is
// shown, whether or not anybody keeps this record.
struct ProgressDialog {
    LoginInfo login;
    std::shared_ptr<Gtk::Window> window;
    std::shared_ptr<Gtk::Label> sync_step;
    std::shared_ptr<Gtk::ProgressBar> progress_bar;
    std::shared_ptr<Gtk::Spinner> spinner;
    hvclib::StopFlag stop_signal;
    app::AppSender sender;
    std::shared_ptr<Gtk::Button> stop_button;
};

// Builds the window, not shown: "Counting files..." above the bar, a spinner
// beside it and the stop button below. Main thread only.
[[nodiscard]] ProgressDialog build_progress_dialog(LoginInfo login, const std::string& title,
                                                   app::AppSender sender);

// The stop button's handler: sets the flag, says the operation is stopping and
// makes the button insensitive.
void stop_clicked(const ProgressDialog& dialog);

struct SyncArgs {
    std::vector<std::int64_t> change_list;
    std::vector<std::string> path_list; // file specifications
    bool force = false;
    std::string rgx;
    std::shared_ptr<Gtk::Window> extra_window;
};

struct SubmitArgs {
    std::vector<std::string> files;
    std::string description;
    std::string rgx;
    std::int64_t pending = -1;
    std::shared_ptr<Gtk::Window> extra_window;
};

struct RevertUnchangedArgs {
    std::vector<std::string> files;
};

struct ShelveArgs {
    std::int64_t pending = 0;
    std::vector<std::string> files;
    std::string rgx;
    std::shared_ptr<Gtk::Window> extra_window;
};

struct GetShelvedArgs {
    std::int64_t pending = 0;
    std::vector<std::string> files;
    std::string rgx;
    bool override_local = false;
    std::shared_ptr<Gtk::Window> extra_window;
};

// The operation of a long run, called on its worker thread with the run's
// progress sender and stop flag.
using Operation = std::function<hvlib::Result<void>(hvclib::ProgressSender, hvclib::StopFlag)>;

// Starts `operation` under a shown dialog and returns at once: what every
// runner below does with its own operation. `end_message` is sent on the app
// channel when the run ends without a stop.
void run_operation(ProgressDialog& dialog, app::AppMsg end_message, std::shared_ptr<Gtk::Window> extra_window,
                   Operation operation);

// Each starts its operation under a shown dialog and returns at once. The
// end message is Refresh, for a shelve RefreshTab of the current tab. Main
// thread only.
void run_sync(ProgressDialog& dialog, SyncArgs args);
void run_submit(ProgressDialog& dialog, SubmitArgs args);
void run_revert_unchanged(ProgressDialog& dialog, RevertUnchangedArgs args);
void run_shelve(ProgressDialog& dialog, ShelveArgs args);
void run_get_shelved(ProgressDialog& dialog, GetShelvedArgs args);

} // namespace hvui::ui::dialog::progress
