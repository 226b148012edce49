#pragma once

#include "hvlib/src/error.hpp"
#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"

#include <gtkmm/window.h>
#include <memory>
#include <string>
#include <vector>

// Reverting the user's pending changes of a list of files while a small wait
// window stays on screen. The revert runs on a worker; when it has returned
// the wait window closes, a failure is shown with the server's text, and the
// file tree and the tab refresh. The ending belongs to the view that started
// the revert (`owner`): closing the wait window early changes nothing of it.
// Nothing is asked of the server for an empty list.
namespace hvui::ui::dialog::revert {

// What the worker is given, its own copies.
struct RevertJob {
    std::string server;
    std::string user;
    std::string workspace;
    std::string uid;
    std::vector<std::string> paths;
};

// Reverts every listed file, changed or not. Runs on the worker thread.
[[nodiscard]] hvlib::Result<void> revert_worker(RevertJob job);

// Starts the revert under a shown wait window and returns at once. The
// window is closed at the end (also when the user closed it earlier, the
// refresh still comes). Main thread only.
void start_revert(Gtk::Widget& owner, const LoginInfo& login, std::vector<std::string> paths,
                  std::shared_ptr<Gtk::Window> wait_window, const app::AppSender& sender);

// The wait window's text.
enum class WaitText {
    Paths,   // "Reverting Path" and the paths, one a line (the file trees)
    Pending, // "Reverting files in pending..." (the pending tab)
};

// What the trees and the pending tab call: says "Nothing selected" for an
// empty list; otherwise shows the wait window and starts the revert.
void open_revert(Gtk::Widget& owner, const LoginInfo& login, std::vector<std::string> paths, WaitText text,
                 const app::AppSender& sender);

} // namespace hvui::ui::dialog::revert
