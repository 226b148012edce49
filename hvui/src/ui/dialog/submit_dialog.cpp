/*
 * Builds the submit dialog, wires its button and shows it. A press reads the path list and the
 * trimmed description back from their text views and refuses an empty one of either. Each refusal
 * is logged, shown in an error dialog over the submit dialog and followed by a refresh. Otherwise
 * the files, the description and the filter text go to the progress window's submit, with the
 * submit button passed along and the dialog window as `extra_window`. Every widget sits behind a
 * shared pointer, so the record and the copy in the click handler share the same widgets.
 */
#include "hvui/src/ui/dialog/submit_dialog.hpp"

#include "hvlib/src/path.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ops/path_list.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "hvui/src/ui/dialog/operation_progress.hpp"

namespace hvui::ui::dialog::submit {

namespace {

using i18n::tr;

// Passed to `refuse` for each refused press.
constexpr std::string_view k_log_target = "hvui::ui::dialog::submit";

SubmitDialog build_submit_dialog(const LoginInfo& login, const std::vector<std::string>& paths,
                                 const std::string& description, app::AppSender sender) {
    // Rows top to bottom: description, path list, filter entry, then the button alone in the last
    // column.
    auto window = new_dialog_window(tr("submit_files"), {.width = 480, .height = 450});
    auto& grid = add_dialog_grid(*window);
    attach_label(grid, "description", 0, 0);
    auto description_view = attach_text_view(grid, description, true, 1, 0, 2);
    attach_label(grid, "submit_list", 0, 1);
    // The paths become one line each, and the press parses them back from this text, so lines the
    // user edits, adds or deletes are what gets submitted.
    auto list_view = attach_text_view(grid, ops::join_path_list(paths), false, 1, 1, 2);
    attach_label(grid, "regex", 0, 2);
    auto regex_entry = expanding_entry();
    attach_beside_label(grid, *regex_entry, 1, 2, 2);
    auto submit_button = std::make_shared<Gtk::Button>(tr("submit"));
    grid.attach(*submit_button, 2, 3, 1, 1);
    // The click connection made in `connect_submit_dialog` goes into this keep.
    auto keep = keep_handlers_until_closed(*window);
    return SubmitDialog{.login = login,
                        .window = std::move(window),
                        .description_view = std::move(description_view),
                        .submit_list_view = std::move(list_view),
                        .regex_entry = std::move(regex_entry),
                        .submit_button = std::move(submit_button),
                        .sender = std::move(sender),
                        .keep = std::move(keep)};
}

// A refused press ends like every failed submit: logged, shown in an error
// dialog on top of the submit dialog, then the views refresh. The dialog stays
// for the user to put it right.
void refuse_submit(const SubmitDialog& dialog, std::string_view why) {
    refuse(k_log_target, why);
    // The error dialog takes the submit dialog's own title and belongs to that window.
    error::show_error_dialog(dialog.window->get_title().raw(), why, "", dialog.window.get());
    (void)dialog.sender.send(app::msg::Refresh{});
}

void submit_clicked(const SubmitDialog& dialog) {
    // An empty list ends the press here, before the description is even read.
    auto files = ops::read_path_list(text_of(*dialog.submit_list_view));
    if (files.empty()) {
        refuse_submit(dialog, "no path to submit");
        return;
    }
    // A description of only white space counts as empty once trimmed.
    std::string description(hvlib::path::trim_white_space(text_of(*dialog.description_view)));
    if (description.empty()) {
        refuse_submit(dialog, "description is empty");
        return;
    }
    // The filter text is passed as typed; no check is made on it here.
    std::string rgx = dialog.regex_entry->get_text().raw();
    start_long_operation(dialog.login, "submit_files", dialog.sender, *dialog.submit_button,
                         [&](progress::ProgressDialog& progress_dialog) {
                             progress::run_submit(progress_dialog,
                                                  progress::SubmitArgs{.files = std::move(files),
                                                                       .description = std::move(description),
                                                                       .rgx = std::move(rgx),
                                                                       .pending = -1,
                                                                       .extra_window = dialog.window});
                         });
}

void connect_submit_dialog(const SubmitDialog& dialog) {
    // The lambda captures the record by value; its shared pointers keep every widget alive for as
    // long as the connection holds it.
    dialog.keep->push_back(
        dialog.submit_button->signal_clicked().connect([dialog] { submit_clicked(dialog); }));
}

} // namespace

SubmitDialog open_submit_dialog(const LoginInfo& login, const std::vector<std::string>& paths,
                                const std::string& description, app::AppSender sender) {
    // Order: build the widgets, connect the button, then show the window and all its children.
    SubmitDialog dialog = build_submit_dialog(login, paths, description, std::move(sender));
    connect_submit_dialog(dialog);
    dialog.window->show_all();
    return dialog;
}

} // namespace hvui::ui::dialog::submit
