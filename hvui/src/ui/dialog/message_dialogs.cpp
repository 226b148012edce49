/*
 * Builds and runs the program's modal message dialogs and its waiting window. Every message goes
 * through run_message, which builds the dialog with build_message_dialog, ties it to a parent that
 * is on screen and hands it to run_modal, so a test that installs its own runner never blocks.
 * Each dialog is hidden by close_on_response whatever button ends it, and it is destroyed when
 * run_message returns.
 */
#include "hvui/src/ui/dialog/message_dialogs.hpp"

#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/ui/dialog/modal_runner.hpp"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

namespace hvui::ui::dialog {

namespace {

Glib::ustring text_of(std::string_view text) {
    // The view is copied into a std::string first, because a string_view need not end with a
    // terminator.
    return Glib::ustring(std::string(text));
}

void run_message(MessageKind kind, std::string_view title, std::string_view text,
                 std::string_view secondary_text, Gtk::Window* parent = nullptr) {
    auto dialog = build_message_dialog(kind, title, text, secondary_text);
    // A hidden parent is skipped, so a message is never tied to a window that is off screen; the
    // dialog lives only until run_modal returns, since it is owned by this call.
    if (parent != nullptr && parent->get_visible()) dialog->set_transient_for(*parent);
    run_modal(*dialog);
}

} // namespace

std::unique_ptr<Gtk::MessageDialog> build_message_dialog(MessageKind kind, std::string_view title,
                                                         std::string_view text,
                                                         std::string_view secondary_text) {
    // Only Info gives the information type; Error and ErrorDialog both become error messages and
    // differ only in the window icon set below.
    const auto type = kind == MessageKind::Info ? Gtk::MESSAGE_INFO : Gtk::MESSAGE_ERROR;
    // The arguments give plain text without markup, a single OK button, and a modal dialog.
    auto dialog = std::make_unique<Gtk::MessageDialog>(text_of(text), false, type, Gtk::BUTTONS_OK, true);
    dialog->set_title(text_of(title));
    dialog->set_secondary_text(text_of(secondary_text), false);
    dialog->set_resizable(true);
    dialog->set_position(Gtk::WIN_POS_CENTER);
    if (kind == MessageKind::ErrorDialog) dialog->set_icon(global::icon_pixbuf("dialog_error"));
    Gtk::Dialog* raw = dialog.get();
    // The raw pointer stays valid inside the handler because the signal belongs to the dialog and
    // is destroyed with it.
    dialog->signal_response().connect([raw](int response_id) { close_on_response(*raw, response_id); });
    return dialog;
}

void show_info_message(std::string_view title, std::string_view text, std::string_view secondary_text,
                       Gtk::Window* parent) {
    run_message(MessageKind::Info, title, text, secondary_text, parent);
}

void show_error_message(std::string_view title, std::string_view text, std::string_view secondary_text,
                        Gtk::Window* parent) {
    run_message(MessageKind::Error, title, text, secondary_text, parent);
}

std::unique_ptr<Gtk::Window> show_wait_window(std::string_view title, std::string_view text) {
    auto window = std::make_unique<Gtk::Window>();
    window->set_keep_above(true);
    window->set_title(text_of(title));
    window->set_default_size(480, 450);
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    auto* label = Gtk::manage(new Gtk::Label(text_of(text)));
    auto* spinner = Gtk::manage(new Gtk::Spinner());
    spinner->property_active() = true;
    box->pack_start(*label, false, false, 5);
    box->pack_start(*spinner, false, false, 5);
    window->add(*box);
    return window;
}

void close_on_response(Gtk::Dialog& dialog, int /*response_id*/) {
    dialog.hide();
}

} // namespace hvui::ui::dialog

namespace hvui::ui::dialog::error {

void show_error_dialog(std::string_view title, std::string_view text, std::string_view secondary_text,
                       Gtk::Window* parent) {
    run_message(MessageKind::ErrorDialog, title, text, secondary_text, parent);
}

} // namespace hvui::ui::dialog::error
