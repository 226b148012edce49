/*
 * Builds the pending tab's windows: the details of one pending, the window that creates a pending
 * and the window that sets the description of pendings. Each window holds its widgets through
 * shared pointers; a dialog record holding those pointers is copied into the button handlers, and
 * the handlers, or the details record, are kept alive until the window is hidden. OK handlers read
 * the text at click time and pass the server call to send_from_window, which runs it through
 * request::start and then either refreshes the pending tab and closes the window or shows an error
 * dialog.
 */
#include "hvui/src/ui/tabs/pending/pending_windows.hpp"

#include "hvlib/src/path.hpp"
#include "hvui/src/func/change.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "hvui/src/ui/dialog/operation_widgets.hpp"
#include "hvui/src/ui/dialog/window_keep.hpp"
#include "hvui/src/ui/tabs/pending/pending_rows.hpp"

#include <gtkmm/grid.h>
#include <gtkmm/scrolledwindow.h>
#include <variant>

namespace hvui::ui::tabs::pending {

namespace {

using i18n::tr;

// The red pending picture every pending window shows as its icon.
void set_pending_icon(Gtk::Window& window) {
    // The tint is the RGB colour 185, 41, 41.
    window.set_icon(global::tint_icon(global::make_row_icon("pending"), {185, 41, 41}));
}

// Every pending window is 500 by 320, neither kept above others nor centred.
std::shared_ptr<Gtk::Window> pending_window(const std::string& title) {
    auto window = dialog::new_dialog_window(
        title, {.width = 500, .height = 320, .keep_above = false, .centred = false});
    set_pending_icon(*window);
    return window;
}

Gtk::Label* left_label(const std::string& text, bool top = false) {
    // Gtk::manage hands the label to the grid it is attached to; it is selectable so its text can
    // be copied.
    auto* label = Gtk::manage(new Gtk::Label(text));
    label->set_xalign(0);
    // Top alignment keeps a key level with the first line of a tall text view beside it.
    if (top) label->set_yalign(0);
    label->set_selectable(true);
    return label;
}

void attach_key_label(Gtk::Grid& grid, std::string_view key, int column, int row, bool top = false) {
    grid.attach(*left_label(tr(key), top), column, row, 1, 1);
}

// Joins with newlines and adds none at the end; an empty list gives an empty string.
std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

// Runs a description request for a window: busy while it runs; on success the
// pending tab refreshes and the window closes, on failure the error dialog
// tells why and the window stays with the user's text.
void send_from_window(const std::shared_ptr<Gtk::Window>& window, Gtk::Widget& ok_button,
                      const app::AppSender& app_sender, std::string error_key,
                      std::function<hvlib::Result<void>()> work) {
    // The work is wrapped to return std::monostate so its void result fits request::start. The
    // reply handler captures the window's shared pointer, which keeps the window alive until the
    // reply arrives, and the message key is translated only when an error is shown.
    request::start<std::monostate>(
        *window,
        [work = std::move(work)]() -> hvlib::Result<std::monostate> {
            if (auto done = work(); !done) return std::unexpected(done.error());
            return std::monostate{};
        },
        [window, app_sender, error_key](hvlib::Result<std::monostate> done) {
            if (!done) {
                dialog::error::show_error_dialog(tr(error_key), done.error().detail, "", window.get());
                return;
            }
            (void)app_sender.send(app::msg::RefreshTab{std::string("pending")});
            window->close();
        },
        {.window = window.get(), .controls = {&ok_button}, .spinner = nullptr});
}

} // namespace

// Lays out key labels in column 0 and values in column 1, one per grid row, with the description
// and file list as text views; a missing creation time shows an empty label.
PendingDetails show_pending_details(hvlib::proto::PendingFileInfo info) {
    auto window = dialog::new_dialog_window(
        tr("view_pending"), {.width = 500, .height = 320, .keep_above = false, .centred = false});
    set_pending_icon(*window);
    auto& grid = dialog::add_dialog_grid(*window);
    attach_key_label(grid, "pending", 0, 0);
    grid.attach(*left_label(std::to_string(info.change)), 1, 0, 1, 1);
    attach_key_label(grid, "description", 0, 1, true);
    auto description = dialog::attach_text_view(grid, info.desc.value_or(""), false, 1, 1, 1);
    attach_key_label(grid, "file_list", 0, 2, true);
    auto files = dialog::attach_text_view(grid, joined_lines(info.file_list), false, 1, 2, 1);
    attach_key_label(grid, "user", 0, 3);
    grid.attach(*left_label(info.user), 1, 3, 1, 1);
    attach_key_label(grid, "host", 0, 4);
    grid.attach(*left_label(info.host), 1, 4, 1, 1);
    attach_key_label(grid, "workspace", 0, 5);
    grid.attach(*left_label(info.workspace), 1, 5, 1, 1);
    attach_key_label(grid, "created_time", 0, 6);
    grid.attach(*left_label(info.time ? hvlib::path::format_local_time(*info.time) : std::string()), 1, 6, 1,
                1);
    // Focus goes to the description view's parent when it has one.
    if (auto* scroll = description->get_parent()) window->set_focus(*scroll);
    return {.window = window, .description_view = description, .file_list_view = files};
}

void open_pending_details(hvlib::proto::PendingFileInfo info) {
    // The details are held by a shared pointer so keep_until_hidden can keep the text views alive
    // as long as the window.
    auto details = std::make_shared<PendingDetails>(show_pending_details(std::move(info)));
    details->window->show_all();
    // The text views are not owned by their scrolled windows: they go with
    // the window, not before it.
    dialog::keep_until_hidden(details->window, details);
}

void new_pending_ok_clicked(const NewPendingDialog& dialog) {
    // The text is read on the main thread when OK is pressed and moved into the work, which runs
    // elsewhere; the login is captured by copy for the same reason.
    std::string text = dialog::text_of(*dialog.description_view);
    send_from_window(dialog.window, *dialog.ok_button, dialog.app_sender, "new_pending_error",
                     [login = dialog.login, text = std::move(text)]() -> hvlib::Result<void> {
                         // Only the failure of new_pending is kept; a successful result is
                         // discarded.
                         auto made = func::change::new_pending(login.server, login.user, login.uid,
                                                               login.workspace, text, request::reply_bound());
                         if (!made) return std::unexpected(made.error());
                         return {};
                     });
}

void edit_pending_ok_clicked(const EditPendingDialog& dialog) {
    std::string text = dialog::text_of(*dialog.description_view);
    // An untouched text is no description the user chose: nothing is written.
    if (!edit_writes(dialog.initial_description, text) || dialog.pendings.empty()) {
        dialog.window->close();
        return;
    }
    send_from_window(dialog.window, *dialog.ok_button, dialog.app_sender, "edit_pending_error",
                     [login = dialog.login, pendings = dialog.pendings, text = std::move(text)] {
                         return func::change::update_description(login.server, login.user, login.uid,
                                                                 login.workspace, pendings, text,
                                                                 request::reply_bound());
                     });
}

NewPendingDialog open_new_pending_dialog(const LoginInfo& login, app::AppSender app_sender) {
    auto window = pending_window(tr("new_pending"));
    auto& grid = dialog::add_dialog_grid(*window);
    attach_key_label(grid, "description", 0, 0, true);
    // The text view opens with the translated new-pending description text.
    auto view = dialog::attach_text_view(grid, tr("new_pending_description"), true, 1, 0, 2);
    auto ok = std::make_shared<Gtk::Button>(tr("ok"));
    auto cancel = std::make_shared<Gtk::Button>(tr("cancel"));
    grid.attach(*ok, 1, 1, 1, 1);
    grid.attach(*cancel, 2, 1, 1, 1);
    if (auto* scroll = view->get_parent()) window->set_focus(*scroll);
    NewPendingDialog dialog{.login = login,
                            .window = window,
                            .description_view = view,
                            .ok_button = ok,
                            .cancel_button = cancel,
                            .app_sender = std::move(app_sender)};
    // The handler connections stay alive until the window closes; each handler holds its own copy
    // of the dialog record.
    auto keep = dialog::keep_handlers_until_closed(*window);
    keep->push_back(ok->signal_clicked().connect([dialog] { new_pending_ok_clicked(dialog); }));
    keep->push_back(cancel->signal_clicked().connect([dialog] { dialog.window->close(); }));
    window->show_all();
    dialog::keep_until_hidden(window, keep);
    return dialog;
}

EditPendingDialog open_edit_pending_dialog(const LoginInfo& login, std::vector<std::int64_t> pendings,
                                           std::string description, app::AppSender app_sender) {
    auto window = pending_window(tr("edit_pending"));
    auto& grid = dialog::add_dialog_grid(*window);
    attach_key_label(grid, "pending", 0, 0);
    // The label and its tooltip are both built from the pending numbers.
    auto numbers = std::make_shared<Gtk::Label>(pendings_label_text(pendings));
    numbers->set_xalign(0);
    numbers->set_selectable(true);
    numbers->set_tooltip_text(pendings_tooltip_text(pendings));
    grid.attach(*numbers, 1, 0, 1, 1);
    attach_key_label(grid, "description", 0, 1, true);
    auto view = dialog::attach_text_view(grid, description, true, 1, 1, 2);
    auto ok = std::make_shared<Gtk::Button>(tr("ok"));
    auto cancel = std::make_shared<Gtk::Button>(tr("cancel"));
    grid.attach(*ok, 1, 2, 1, 1);
    grid.attach(*cancel, 2, 2, 1, 1);
    if (auto* scroll = view->get_parent()) window->set_focus(*scroll);
    EditPendingDialog dialog{.login = login,
                             .pendings = std::move(pendings),
                             .window = window,
                             .pendings_label = numbers,
                             .description_view = view,
                             .ok_button = ok,
                             .cancel_button = cancel,
                             .app_sender = std::move(app_sender),
                             .initial_description = dialog::text_of(*view)};
    auto keep = dialog::keep_handlers_until_closed(*window);
    keep->push_back(ok->signal_clicked().connect([dialog] { edit_pending_ok_clicked(dialog); }));
    keep->push_back(cancel->signal_clicked().connect([dialog] { dialog.window->close(); }));
    window->show_all();
    dialog::keep_until_hidden(window, keep);
    return dialog;
}

} // namespace hvui::ui::tabs::pending
