#pragma once

#include <gtkmm/dialog.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>
#include <string_view>

// How every window speaks to the user outside its own widgets: modal
// information and error messages, and a waiting window. The texts come
// already looked up in the catalogue or as the server sent them; they are
// shown as plain text, never as markup.
namespace hvui::ui::dialog {

enum class MessageKind {
    Info,        // information message
    Error,       // error message without a window icon (before the main window)
    ErrorDialog, // error message with the "dialog_error" window icon
};

// A fresh modal message dialog with one OK button, centred, resizable, no
// parent; the secondary text is always set, also when empty. Any response
// closes it.
[[nodiscard]] std::unique_ptr<Gtk::MessageDialog> build_message_dialog(MessageKind kind,
                                                                       std::string_view title,
                                                                       std::string_view text,
                                                                       std::string_view secondary_text);

// Show a message and return once it was dismissed (OK, Escape or the close
// button). Runs through the modal runner; main thread only. With a parent
// that is on screen the message belongs to it (stays on top of it).
void show_info_message(std::string_view title, std::string_view text, std::string_view secondary_text,
                       Gtk::Window* parent = nullptr);
void show_error_message(std::string_view title, std::string_view text, std::string_view secondary_text,
                        Gtk::Window* parent = nullptr);

// A keep-above window, 480 x 450, with the text and a spinning spinner; not
// shown yet. The caller shows it and closes it when the work ends.
[[nodiscard]] std::unique_ptr<Gtk::Window> show_wait_window(std::string_view title, std::string_view text);

// "response" handler of every message dialog: closes it whatever the response.
void close_on_response(Gtk::Dialog& dialog, int response_id);

} // namespace hvui::ui::dialog

namespace hvui::ui::dialog::error {

// The error dialog of everything that runs once the main window is up. With
// a parent it belongs to that window (transient for it, so it stays on top of
// the window whose operation failed instead of opening behind it).
void show_error_dialog(std::string_view title, std::string_view text, std::string_view secondary_text,
                       Gtk::Window* parent = nullptr);

} // namespace hvui::ui::dialog::error
