#include "hvui/src/ui/dialog/revert.hpp"

#include "hvlib/src/log.hpp"
#include "hvui/src/func/revert.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "hvui/src/ui/dialog/window_keep.hpp"
#include "hvui/src/worker_thread.hpp"

namespace hvui::ui::dialog::revert {

namespace {

std::string joined_lines(const std::vector<std::string>& paths) {
    std::string text;
    for (const auto& path : paths)
        text += (text.empty() ? "" : "\n") + path;
    return text;
}

// The receiver of one revert's answer, on the main loop.
void on_revert_done(const std::shared_ptr<Gtk::Window>& wait_window, const app::AppSender& sender,
                    const hvlib::Result<void>& done) {
    // Part of a failed revert may have happened: refresh either way.
    (void)sender.send(app::msg::Refresh{});
    wait_window->close();
    if (!done) error::show_error_dialog(i18n::tr("revert_files__"), done.error().detail, "");
}

} // namespace

hvlib::Result<void> revert_worker(RevertJob job) {
    return func::revert::revert_files(job.server, job.user, job.uid, job.workspace, std::move(job.paths), {},
                                      "", false);
}

void start_revert(const LoginInfo& login, std::vector<std::string> paths,
                  std::shared_ptr<Gtk::Window> wait_window, const app::AppSender& sender) {
    auto [done_sender, done_receiver] = channel::make_channel<hvlib::Result<void>>();
    std::move(done_receiver).attach([wait_window, sender](hvlib::Result<void> done) {
        on_revert_done(wait_window, sender, done);
    });
    std::string why;
    const bool started = worker::start(
        [job = RevertJob{login.server, login.user, login.workspace, login.uid, std::move(paths)},
         done = done_sender]() mutable { (void)done.send(revert_worker(std::move(job))); },
        why);
    if (!started) {
        const std::string text = worker::start_failure_text(why);
        hvlib::log::error("hvui::ui::dialog::revert", text);
        (void)done_sender.send(hvlib::fail(text));
    }
}

void open_revert(const LoginInfo& login, std::vector<std::string> paths, WaitText text,
                 const app::AppSender& sender) {
    if (paths.empty()) {
        show_info_message(i18n::tr("revert_files__"), i18n::tr("nothing_selected"), "");
        return;
    }
    const std::string shown = text == WaitText::Paths
                                  ? i18n::tr("reverting_path_", {{"path_list", joined_lines(paths)}})
                                  : i18n::tr("reverting_files_in_pending__");
    std::shared_ptr<Gtk::Window> wait_window = show_wait_window(i18n::tr("revert_files__"), shown);
    keep_until_hidden(wait_window);
    wait_window->show_all();
    start_revert(login, std::move(paths), std::move(wait_window), sender);
}

} // namespace hvui::ui::dialog::revert
