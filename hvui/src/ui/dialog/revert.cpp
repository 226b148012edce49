/*
 * Starts a revert of a list of paths through short_op::run_void while a wait window shows either
 * the paths or a pending text. open_revert answers an empty list with an info message before any
 * window opens. start_revert packs copies of the login fields and the paths into a RevertJob, so
 * the worker holds strings only. revert_worker is what runs on the worker and returns the
 * library's result to the ending.
 */
#include "hvui/src/ui/dialog/revert.hpp"

#include "hvui/src/func/revert.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "hvui/src/ui/dialog/short_operation.hpp"
#include "hvui/src/ui/dialog/window_keep.hpp"
#include "hvui/src/window_of.hpp"

namespace hvui::ui::dialog::revert {

namespace {

// Puts a newline between paths and none at the end: {"a", "b"} gives "a\nb", and an empty list
// gives an empty string.
std::string joined_lines(const std::vector<std::string>& paths) {
    std::string text;
    for (const auto& path : paths)
        text += (text.empty() ? "" : "\n") + path;
    return text;
}

} // namespace

hvlib::Result<void> revert_worker(RevertJob job) {
    // request::reply_bound() is called here, on the worker thread, when the job runs.
    return func::revert::revert_files(job.server, job.user, job.uid, job.workspace, std::move(job.paths), {},
                                      "", false, request::reply_bound());
}

void start_revert(Gtk::Widget& owner, const LoginInfo& login, std::vector<std::string> paths,
                  std::shared_ptr<Gtk::Window> wait_window, const app::AppSender& sender) {
    // The wrapper logs the failure; the ending shows it and refreshes.
    short_op::run_void(
        owner,
        [job = RevertJob{login.server, login.user, login.workspace, login.uid, std::move(paths)}]() mutable {
            // RevertJob's fields run server, user, workspace, uid, which is not the order
            // revert_files takes them in, so the job is built by field order.
            return revert_worker(std::move(job));
        },
        {.title = i18n::tr("revert_files__"), .sender = sender, .wait_window = std::move(wait_window)});
}

void open_revert(Gtk::Widget& owner, const LoginInfo& login, std::vector<std::string> paths, WaitText text,
                 const app::AppSender& sender) {
    if (paths.empty()) {
        show_info_message(i18n::tr("revert_files__"), i18n::tr("nothing_selected"), "", window_of(owner));
        return;
    }
    // Paths shows every path, one per line, inside the catalogue text; Pending shows a fixed text.
    const std::string shown = text == WaitText::Paths
                                  ? i18n::tr("reverting_path_", {{"path_list", joined_lines(paths)}})
                                  : i18n::tr("reverting_files_in_pending__");
    std::shared_ptr<Gtk::Window> wait_window = show_wait_window(i18n::tr("revert_files__"), shown);
    // Keeps the wait window alive while it is shown, whoever else drops its pointer.
    keep_until_hidden(wait_window);
    wait_window->show_all();
    // The window is shown before the revert starts, so it is on screen for the whole run.
    start_revert(owner, login, std::move(paths), std::move(wait_window), sender);
}

} // namespace hvui::ui::dialog::revert
