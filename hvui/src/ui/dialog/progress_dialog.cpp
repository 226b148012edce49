/*
 * Builds the progress window of a long operation: a step label above a bar and spinner, and an
 * icon-only stop button below, every widget held by a shared pointer in the returned
 * ProgressDialog. A stop is raised three ways: the button's handler, a direct call of
 * stop_clicked, and hiding the window. The first two also go through mark_stopping, so the label
 * and the button change at once. The widgets are handed to keep_until_hidden inside a Parts
 * record, so they outlive the caller's copy of the dialog while the window is shown.
 */
#include "hvui/src/ui/dialog/progress_dialog.hpp"

#include "hvui/src/accessible.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ui/dialog/window_keep.hpp"

#include <gtkmm/box.h>

namespace hvui::ui::dialog::progress {

namespace {

// Everything kept beside the window while it is shown.
struct Parts {
    std::shared_ptr<Gtk::Label> sync_step;
    std::shared_ptr<Gtk::ProgressBar> progress_bar;
    std::shared_ptr<Gtk::Spinner> spinner;
    std::shared_ptr<Gtk::Button> stop_button;
};

// The stop answers at once, also while the operation waits for the server.
void mark_stopping(const hvclib::StopFlag& stop, Gtk::Label& step, Gtk::Button& button) {
    // The flag goes up first. The runner's redraw skips every report once the flag is set, so the
    // stopping text set next is not overwritten by a later count.
    stop.set();
    step.set_text(i18n::tr("stopping"));
    button.set_sensitive(false);
}

} // namespace

ProgressDialog build_progress_dialog(LoginInfo login, const std::string& title, app::AppSender sender) {
    // The aggregate follows ProgressDialog's field order: login, window, sync_step, progress_bar,
    // spinner, stop_signal, sender, stop_button. The label reads "counting files" until the first
    // report replaces it.
    ProgressDialog dialog{std::move(login),
                          std::make_shared<Gtk::Window>(),
                          std::make_shared<Gtk::Label>(i18n::tr("counting_files")),
                          std::make_shared<Gtk::ProgressBar>(),
                          std::make_shared<Gtk::Spinner>(),
                          hvclib::StopFlag(),
                          std::move(sender),
                          std::make_shared<Gtk::Button>()};
    auto& window = *dialog.window;
    window.set_keep_above(true);
    window.set_title(title);
    // Only the width is fixed, at 480; the height stays the natural one.
    window.property_default_width() = 480;

    dialog.progress_bar->set_show_text(true);
    // The spinner is marked active here; run_operation calls start() on it again when the run
    // begins.
    dialog.spinner->property_active() = true;
    dialog.stop_button->set_image_from_icon_name("edit-delete-symbolic", Gtk::ICON_SIZE_SMALL_TOOLBAR);
    // The button shows only an icon: a screen reader would read the icon's own name.
    accessible::set_name(*dialog.stop_button, "stop");

    auto* bar_box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    bar_box->pack_start(*dialog.progress_bar, true, true, 5);
    bar_box->pack_start(*dialog.spinner, false, false, 5);
    auto* button_box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    // Expand without fill and 50 pixels of padding each side keep the button at its own size in
    // the middle of the row.
    button_box->pack_start(*dialog.stop_button, true, false, 50);
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    column->pack_start(*dialog.sync_step, false, false, 5);
    column->pack_start(*bar_box, false, false, 5);
    column->pack_start(*button_box, false, false, 5);
    window.add(*column);

    // NOTE: the handlers hold weak references: the window keeps its handlers.
    dialog.stop_button->signal_clicked().connect([weak_step = std::weak_ptr(dialog.sync_step),
                                                  weak_button = std::weak_ptr(dialog.stop_button),
                                                  stop = dialog.stop_signal] {
        // The handler is stored in the button itself, so it captures weak pointers; a strong
        // pointer to the button would keep it alive through its own handler.
        auto step_now = weak_step.lock();
        auto button_now = weak_button.lock();
        // If either widget is already gone, the press does nothing but log which one failed to
        // lock.
        if (!step_now || !button_now) {
            g_debug("%s", step_now ? "Failed to upgrade stop_button" : "Failed to upgrade sync_step");
            return;
        }
        mark_stopping(stop, *step_now, *button_now);
    });
    // Closing the window is a stop too.
    window.signal_hide().connect([stop = dialog.stop_signal] { stop.set(); });

    // Parts holds strong copies of the four widgets, so they live as long as the window is shown,
    // even if nobody keeps the returned record.
    keep_until_hidden(dialog.window, std::make_shared<Parts>(Parts{dialog.sync_step, dialog.progress_bar,
                                                                   dialog.spinner, dialog.stop_button}));
    return dialog;
}

// Same effect as a press, without the weak-pointer check: the caller's record holds the label and
// the button.
void stop_clicked(const ProgressDialog& dialog) {
    mark_stopping(dialog.stop_signal, *dialog.sync_step, *dialog.stop_button);
}

} // namespace hvui::ui::dialog::progress
