/*
 * Runs one operation on a worker thread and carries its progress back to the progress window.
 * run_operation opens a main-loop channel of RunMessage whose receiving end feeds on_message. A
 * relay worker turns the library's progress channel into counts and a final RelayEnd on that
 * channel, while the operation worker ends with a WorkEnd holding its outcome. RunWatch decides
 * from each message and the stop flag whether to show a count, close, finish or wait; show_report
 * paces the redraws and keeps only the newest count. Each run_* function wraps one library call
 * with the login fields and a reply bound.
 */
#include "hvlib/src/log.hpp"
#include "hvui/src/func/transfer.hpp"
#include "hvui/src/ops/progress_model.hpp"
#include "hvui/src/ops/progress_relay.hpp"
#include "hvui/src/ops/progress_stops.hpp"
#include "hvui/src/ops/revert_unchanged.hpp"
#include "hvui/src/request_bounds.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "hvui/src/ui/dialog/progress_dialog.hpp"
#include "hvui/src/worker_thread.hpp"

#include <charconv>
#include <glibmm/main.h>
#include <iostream>

namespace hvui::ui::dialog::progress {

namespace {

using hvui::ops::RunMessage;

// Log target for the record written when a worker cannot start.
constexpr std::string_view target = "hvui::ui::dialog::progress";

// What the receiver of one run holds. Main thread only.
struct Receiver {
    // The widgets are held weakly, so a run never keeps a closed progress window alive;
    // extra_window is held strongly because it must still be closable at the end.
    std::weak_ptr<Gtk::Window> window;
    std::weak_ptr<Gtk::Label> sync_step;
    std::weak_ptr<Gtk::ProgressBar> progress_bar;
    hvclib::StopFlag stop;
    app::AppSender sender;
    app::AppMsg end_message;
    std::shared_ptr<Gtk::Window> extra_window;

    // Tracks whether the run is over and holds its outcome, which finish reads.
    ops::RunWatch watch;
    ops::RedrawPacer pacer;
    // The newest count not yet drawn; each report overwrites it, so counts that arrive between two
    // redraws are dropped except the last.
    std::optional<hvclib::ProgressCount> unshown;
    // The scheduled timeout, if any; while it is connected, a redraw is already on its way and
    // picks up whatever count is newest by then.
    sigc::connection redraw;
};

void print_fraction(double fraction) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, fraction);
    std::cout << "debug fraction --> " << std::string_view(text, static_cast<std::size_t>(written.ptr - text))
              << '\n';
}

// Shows the latest report, if any is waiting and nobody asked to stop.
void redraw(Receiver& receiver) {
    // After a stop the bar and text freeze, so the "stopping" text stays until the window closes.
    if (!receiver.unshown || receiver.watch.over() || receiver.stop.is_set()) return;
    auto step = receiver.sync_step.lock();
    auto bar = receiver.progress_bar.lock();
    if (!step || !bar) return;
    // Taking the count also clears it, so a later redraw with no new report draws nothing.
    const hvclib::ProgressCount count = *std::exchange(receiver.unshown, std::nullopt);
    step->set_text(ops::step_text(count));
    const double fraction = ops::bar_fraction(count);
    bar->set_fraction(fraction);
    print_fraction(fraction);
    // Records when this draw happened; the pacer measures the next wait from it.
    receiver.pacer.drawn(ops::RedrawPacer::Clock::now());
}

// Reports may come far faster than a screen shows them: the latest one is
// shown, at most once per redraw interval.
void show_report(const std::shared_ptr<Receiver>& receiver, hvclib::ProgressCount count) {
    receiver->unshown = count;
    // A timeout is pending and will draw the count just stored.
    if (receiver->redraw.connected()) return;
    const auto wait = receiver->pacer.wait(ops::RedrawPacer::Clock::now());
    // A zero wait means a whole interval has passed since the last draw, so the count is drawn at
    // once.
    if (wait.count() == 0) {
        redraw(*receiver);
        return;
    }
    // A one-shot timeout: returning false removes it. The lambda holds the receiver, so the
    // Receiver lives at least until the timeout fires or is disconnected.
    receiver->redraw = Glib::signal_timeout().connect(
        [receiver] {
            redraw(*receiver);
            return false;
        },
        static_cast<unsigned>(wait.count()));
}

// extra_window may be null; run_revert_unchanged passes none.
void close_window(const std::shared_ptr<Gtk::Window>& window) {
    if (window) window->close();
}

void finish(Receiver& receiver, const std::shared_ptr<Gtk::Window>& window) {
    // Reached only after the watch answered Finish, and the outcome is taken from the watch.
    const hvlib::Result<void>& outcome = *receiver.watch.outcome();
    if (outcome) {
        (void)receiver.sender.send(receiver.end_message);
        close_window(receiver.extra_window);
        window->close();
        return;
    }
    // The window that started the operation stays, so the user can try
    // again, and the error belongs on top of it: a dialog without a parent
    // opens behind a window kept above the others. Without such a window the
    // progress window stays under the error until it is answered.
    std::shared_ptr<Gtk::Window> parent = receiver.extra_window;
    // A visible starting window takes the error and the progress window closes now; otherwise the
    // progress window becomes the parent and closes only after the error is answered.
    if (parent && parent->get_visible())
        window->close();
    else
        parent = window;
    // A failed operation may have done part of its work: the views refresh
    // once the error has been seen.
    Glib::signal_idle().connect_once([title = std::string(window->get_title()), text = outcome.error().detail,
                                      parent, progress_window = window, sender = receiver.sender,
                                      end_message = receiver.end_message] {
        // The title is a copy of the progress window's title taken at capture, since that window
        // may already be closed by now.
        error::show_error_dialog(title, text, "", parent.get());
        progress_window->close();
        (void)sender.send(end_message);
    });
}

void on_message(const std::shared_ptr<Receiver>& receiver, RunMessage message) {
    // Once the watch has ended the run, late messages such as a RelayEnd after the WorkEnd are
    // dropped.
    if (receiver->watch.over()) return;
    auto window = receiver->window.lock();
    // A hidden window counts as closed, as do widgets that have been destroyed.
    if (!window || !window->get_visible() || receiver->sync_step.expired() ||
        receiver->progress_bar.expired()) {
        // The user closed the window: the run ends without a word.
        g_debug("%s", !window || !window->get_visible()
                          ? "Failed to upgrade window"
                          : (receiver->sync_step.expired() ? "Failed to upgrade sync_step"
                                                           : "Failed to upgrade progress_bar"));
        // The watch still sees the message, passed as if a stop had been asked; its answer is not
        // used, and any scheduled redraw is cancelled.
        receiver->watch.on_message(message, true);
        receiver->redraw.disconnect();
        return;
    }
    // The stop flag lets the watch turn the run's ending into a quiet close instead of a finish.
    switch (receiver->watch.on_message(message, receiver->stop.is_set())) {
    case ops::RunWatch::Next::Show:
        // std::get assumes that Show is answered only for a count message.
        show_report(receiver, std::get<hvclib::ProgressCount>(message));
        return;
    case ops::RunWatch::Next::Stop:
        // A stopped run closes its window with no end message, so nothing refreshes.
        receiver->redraw.disconnect();
        window->close();
        return;
    case ops::RunWatch::Next::Finish:
        // The pending redraw is cancelled first, so no late count lands on a window that is
        // closing.
        receiver->redraw.disconnect();
        finish(*receiver, window);
        return;
    case ops::RunWatch::Next::Wait:
    case ops::RunWatch::Next::Ignore:
        return;
    }
}

} // namespace

void run_operation(ProgressDialog& dialog, app::AppMsg end_message, std::shared_ptr<Gtk::Window> extra_window,
                   Operation operation) {
    // Starts the spinner before any worker is started, so it turns while the file count is taken.
    dialog.spinner->start();
    // first is the sending end, used from the workers; second is attached to the main loop just
    // below.
    auto main_channel = channel::make_channel<RunMessage>();
    auto& main_sender = main_channel.first;
    auto receiver = std::make_shared<Receiver>(Receiver{.window = dialog.window,
                                                        .sync_step = dialog.sync_step,
                                                        .progress_bar = dialog.progress_bar,
                                                        .stop = dialog.stop_signal,
                                                        .sender = dialog.sender,
                                                        .end_message = std::move(end_message),
                                                        .extra_window = std::move(extra_window),
                                                        .watch = {},
                                                        .pacer = ops::RedrawPacer(ops::k_redraw_interval),
                                                        .unshown = std::nullopt,
                                                        .redraw = {}});
    // The attached handler holds the receiver, so the Receiver lives as long as the channel's
    // attachment.
    std::move(main_channel.second).attach([receiver](RunMessage message) {
        on_message(receiver, std::move(message));
    });

    // first goes to the operation, second to the relay worker.
    auto progress_channel = hvclib::make_progress_channel();
    // A report with a value becomes a count for the window; an empty report marks the end of
    // progress and becomes RelayEnd.
    auto forward = [main_sender](hvclib::TransferProgress report) {
        if (report)
            (void)main_sender.send(*report);
        else
            (void)main_sender.send(ops::RelayEnd{});
    };
    // Captures main_sender by reference, which holds only because it is called before
    // run_operation returns. The failure travels as a WorkEnd, so the window shows it through
    // finish like any other failed run.
    auto fail_to_start = [&main_sender](const std::string& why) {
        const std::string text = worker::start_failure_text(why);
        hvlib::log::error(target, text);
        (void)main_sender.send(ops::WorkEnd{hvlib::fail(text)});
    };

    // Filled by worker::start when it fails.
    std::string why;
    if (!worker::start(
            [reports = std::make_shared<hvclib::ProgressReceiver>(std::move(progress_channel.second)),
             forward, stop = dialog.stop_signal] { ops::relay_progress(std::move(*reports), forward, stop); },
            why)) {
        // The relay never ran, so its end is sent here, followed by the failure; the operation is
        // never started.
        forward(std::nullopt);
        fail_to_start(why);
        return;
    }
    // NOTE: if the worker cannot start, its progress sender goes with the
    // unstarted body and the relay ends on the closed channel.
    // Quitting stops the run through its entry in the running transfers.
    auto running = std::make_shared<std::optional<ops::RunningTransfer>>(dialog.stop_signal);
    // If this start fails the relay is already running; the progress sender goes with the
    // unstarted body, so the relay ends as the existing note says.
    if (!worker::start(
            [operation = std::move(operation), progress = std::move(progress_channel.first), main_sender,
             stop = dialog.stop_signal, running]() mutable {
                // Kept only if the operation neither returns nor throws a std::exception.
                hvlib::Result<void> outcome = hvlib::fail("the operation ended without an answer");
                try {
                    // The progress sender is moved into the call; when it is released the relay
                    // reaches the channel's end and sends RelayEnd.
                    outcome = operation(std::move(progress), stop);
                } catch (const std::exception& e) {
                    // Only exceptions derived from std::exception are caught; they become a
                    // failure, so a WorkEnd is still sent.
                    outcome = hvlib::fail(std::string("the operation failed: ") + e.what());
                }
                // Drops this run's entry before the end is sent, so quitting no longer reaches a
                // finished run.
                running->reset();
                (void)main_sender.send(ops::WorkEnd{std::move(outcome)});
            },
            why))
        fail_to_start(why);
}

// The window is taken out before args moves into the operation, so the worker's copy holds no
// window pointer; run_operation keeps it on the main thread.
void run_sync(ProgressDialog& dialog, SyncArgs args) {
    auto extra_window = std::move(args.extra_window);
    run_operation(dialog, app::msg::Refresh{}, std::move(extra_window),
                  [login = dialog.login, args = std::move(args), bound = request::reply_bound()](
                      hvclib::ProgressSender progress, hvclib::StopFlag stop) mutable {
                      // The reply bound is read on the main thread when the operation is built,
                      // not on the worker.
                      return func::sync::sync_files(login.server, login.user, login.uid, login.workspace,
                                                    std::move(args.path_list), std::move(args.change_list),
                                                    args.force, std::move(args.rgx), std::move(progress),
                                                    std::move(stop), bound);
                  });
}

void run_submit(ProgressDialog& dialog, SubmitArgs args) {
    auto extra_window = std::move(args.extra_window);
    run_operation(dialog, app::msg::Refresh{}, std::move(extra_window),
                  [login = dialog.login, args = std::move(args), bound = request::reply_bound()](
                      hvclib::ProgressSender progress, hvclib::StopFlag stop) mutable {
                      // pending is passed as given, -1 when the caller set none.
                      return func::submit::submit_files(login.server, login.user, login.uid, login.workspace,
                                                        std::move(args.files), std::move(args.description),
                                                        std::move(args.rgx), args.pending,
                                                        std::move(progress), std::move(stop), bound);
                  });
}

void run_revert_unchanged(ProgressDialog& dialog, RevertUnchangedArgs args) {
    // No starting window: on success only the progress window closes, and on failure it becomes
    // the error's parent.
    run_operation(dialog, app::msg::Refresh{}, nullptr,
                  [login = dialog.login, args = std::move(args), bound = request::reply_bound()](
                      hvclib::ProgressSender progress, hvclib::StopFlag stop) mutable {
                      return ops::revert_unchanged_worker(std::move(progress), std::move(args.files),
                                                          login.server, login.user, login.uid,
                                                          login.workspace, std::move(stop), bound);
                  });
}

void run_shelve(ProgressDialog& dialog, ShelveArgs args) {
    auto extra_window = std::move(args.extra_window);
    // A shelve ends with RefreshTab, the other runners with Refresh.
    run_operation(dialog, app::msg::RefreshTab{}, std::move(extra_window),
                  [login = dialog.login, args = std::move(args), bound = request::reply_bound()](
                      hvclib::ProgressSender progress, hvclib::StopFlag stop) mutable {
                      return func::shelve::shelve_files(login.server, login.user, login.uid, login.workspace,
                                                        args.pending, std::move(args.files),
                                                        std::move(args.rgx), std::move(progress),
                                                        std::move(stop), bound);
                  });
}

void run_get_shelved(ProgressDialog& dialog, GetShelvedArgs args) {
    auto extra_window = std::move(args.extra_window);
    run_operation(dialog, app::msg::Refresh{}, std::move(extra_window),
                  [login = dialog.login, args = std::move(args), bound = request::reply_bound()](
                      hvclib::ProgressSender progress, hvclib::StopFlag stop) mutable {
                      // override_local is the dialog's choice, passed unchanged.
                      return func::shelve::get_shelved_files(
                          login.server, login.user, login.uid, login.workspace, args.pending,
                          std::move(args.files), std::move(args.rgx), args.override_local,
                          std::move(progress), std::move(stop), bound);
                  });
}

} // namespace hvui::ui::dialog::progress
