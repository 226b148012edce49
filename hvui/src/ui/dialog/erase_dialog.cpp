/*
 * Runs the erase dialog, which holds the path list, a regex entry, an unticked confirmation box, a
 * spinner and the Erase button. All the widgets sit in a shared `EraseDialog` record that each
 * handler copies. A click checks the box, reads the paths back from the text view, and starts
 * `erase_paths` through `request::start`, which disables the button and runs the spinner.
 * `on_erase_done` reports the outcome, asks the main views to refresh, and closes the window only
 * when the server answered.
 */
#include "hvui/src/ui/dialog/erase_dialog.hpp"

#include "hvui/src/func/erase.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ops/path_list.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"

namespace hvui::ui::dialog::erase {

namespace {

using i18n::tr;

constexpr std::string_view k_log_target = "hvui::ui::dialog::erase";

EraseDialog build_erase_dialog(const LoginInfo& login, const std::vector<std::string>& paths,
                               app::AppSender sender) {
    // Unlike the other operation dialogs it is neither kept above nor centred.
    auto window = new_dialog_window(tr("erase_files__"), {.width = 500, .height = 420, .keep_above = false});
    auto& grid = add_dialog_grid(*window);
    attach_label(grid, "path_list", 0, 0);
    auto path_view = attach_text_view(grid, ops::join_path_list(paths), false, 1, 0, 3);
    attach_label(grid, "regex", 0, 1);
    auto rgx_entry = expanding_entry();
    attach_beside_label(grid, *rgx_entry, 1, 1, 3);
    auto confirm_check = std::make_shared<Gtk::CheckButton>(tr("confirm_erase"));
    // Starts unticked, so every dialog that opens needs its own deliberate tick before anything is
    // erased.
    confirm_check->set_active(false);
    grid.attach(*confirm_check, 1, 2, 1, 1);
    auto spinner = std::make_shared<Gtk::Spinner>();
    grid.attach(*spinner, 2, 2, 1, 1);
    auto erase_button = std::make_shared<Gtk::Button>(tr("erase"));
    grid.attach(*erase_button, 3, 3, 1, 1);
    auto keep = keep_handlers_until_closed(*window);
    return EraseDialog{.login = login,
                       .window = std::move(window),
                       .path_view = std::move(path_view),
                       .confirm_check = std::move(confirm_check),
                       .rgx_entry = std::move(rgx_entry),
                       .erase_button = std::move(erase_button),
                       .spinner = std::move(spinner),
                       .sender = std::move(sender),
                       .keep = std::move(keep)};
}

// The erase has ended. The paths the server could not delete are in the log;
// a failure may have erased a part, so the views refresh in every case, and
// only an erase the server took closes the dialog.
void on_erase_done(const EraseDialog& dialog, const hvlib::Result<std::vector<std::string>>& unable) {
    // An error means the request itself failed. A value is the list of paths the server could not
    // delete, and it may be empty.
    if (!unable) {
        error::show_error_dialog(tr("erase_error"), tr("failed_to_erase"), unable.error().detail,
                                 dialog.window.get());
    } else if (!unable->empty()) {
        error::show_error_dialog(tr("erase_error"), tr("unable_to_delete_some_paths_on_server"),
                                 tr("see_the_log_for_details"), dialog.window.get());
    }
    post_refresh(dialog.sender);
    // On an error the window stays open, so the user can press Erase again.
    if (unable) dialog.window->close();
}

void erase_clicked(const EraseDialog& dialog) {
    // An unticked box only brings up a message; nothing is sent and the dialog stays open.
    if (!dialog.confirm_check->get_active()) {
        show_info_message(tr("confirm_erase"), tr("please_check_erase_confirm"), "", dialog.window.get());
        return;
    }
    // The paths come from the view's text at click time, not from the vector the dialog opened
    // with.
    auto paths = ops::read_path_list(text_of(*dialog.path_view));
    // An empty list is refused and logged, and no request is made.
    if (paths.empty()) {
        refuse(k_log_target, "no path to erase");
        return;
    }
    request::start<std::vector<std::string>>(
        *dialog.window,
        [login = dialog.login, paths = std::move(paths), rgx = dialog.rgx_entry->get_text().raw()]() mutable {
            return func::erase::erase_paths(login.server, login.user, login.uid, std::move(paths), rgx,
                                            request::reply_bound());
        },
        [dialog](hvlib::Result<std::vector<std::string>> unable) { on_erase_done(dialog, unable); },
        {.window = dialog.window.get(),
         .controls = {dialog.erase_button.get()},
         .spinner = dialog.spinner.get()});
}

void connect_erase_dialog(const EraseDialog& dialog) {
    dialog.keep->push_back(
        dialog.erase_button->signal_clicked().connect([dialog] { erase_clicked(dialog); }));
}

} // namespace

// Built, connected, then shown, in that order, so the first click is always handled.
EraseDialog open_erase_dialog(const LoginInfo& login, const std::vector<std::string>& paths,
                              app::AppSender sender) {
    EraseDialog dialog = build_erase_dialog(login, paths, std::move(sender));
    connect_erase_dialog(dialog);
    dialog.window->show_all();
    return dialog;
}

} // namespace hvui::ui::dialog::erase
