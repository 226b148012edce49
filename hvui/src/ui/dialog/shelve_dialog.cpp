/*
 * Builds and opens the shelve dialog: a pending-number entry, a list of files, a regex entry and a
 * Shelve button in the shared dialog grid. The button's handler reads the pending number and every
 * listed file and refuses an unreadable number or an empty list. Otherwise it starts run_shelve
 * under a progress window, with this dialog as the window to close on success. The handler
 * captures a copy of the ShelveDialog record, and its connection goes into the handler keep, which
 * lasts until the window is closed.
 */
#include "hvui/src/ui/dialog/shelve_dialog.hpp"

#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ops/pending_choice.hpp"
#include "hvui/src/ui/dialog/operation_progress.hpp"

#include <gtkmm/scrolledwindow.h>

namespace hvui::ui::dialog::shelve {

namespace {

using i18n::tr;

// Log target of the records written when a press is refused.
constexpr std::string_view k_log_target = "hvui::ui::dialog::shelve";

ShelveDialog build_shelve_dialog(const LoginInfo& login, std::int64_t pending,
                                 const std::vector<std::string>& files, app::AppSender sender) {
    const auto& columns = shelve_columns();
    // keep_above keeps its default of true, so the dialog opens above the main window.
    auto window = new_dialog_window(tr("shelve_files"), {.width = 480, .height = 450, .centred = true});
    auto& grid = add_dialog_grid(*window);
    // The caller's pending number shown as decimal text, 0 as "0"; it can be edited before the
    // press.
    auto pending_entry = expanding_entry(std::to_string(pending));

    // One row per file in the given order; duplicates stay as separate rows.
    auto file_store = Gtk::ListStore::create(columns);
    for (const auto& file : files)
        (*file_store->append())[columns.path] = file;
    auto file_view = std::make_shared<Gtk::TreeView>(file_store);
    file_view->set_vexpand(true);
    file_view->set_headers_visible(false);
    // Several rows can be selected, but listed_files ignores the selection and always takes every
    // row.
    file_view->get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);
    file_view->set_enable_search(true);
    // Typing in the list searches by path.
    file_view->set_search_column(columns.path);
    auto* column = Gtk::manage(new Gtk::TreeViewColumn());
    auto* cell = Gtk::manage(new Gtk::CellRendererText());
    column->pack_start(*cell, false);
    column->add_attribute(cell->property_text(), columns.path);
    file_view->append_column(*column);
    auto* scrolled = Gtk::manage(new Gtk::ScrolledWindow());
    scrolled->set_vexpand(true);
    scrolled->add(*file_view);

    auto rgx_entry = expanding_entry();
    auto shelve_button = std::make_shared<Gtk::Button>(tr("shelve"));
    // Labels sit in column 0 and the fields span columns 1 and 2; the button alone takes column 2
    // of row 3, so it lines up at the right.
    attach_label(grid, "pending", 0, 0);
    attach_beside_label(grid, *pending_entry, 1, 0, 2);
    attach_label(grid, "files", 0, 1);
    grid.attach(*scrolled, 1, 1, 2, 1);
    attach_label(grid, "regex", 0, 2);
    attach_beside_label(grid, *rgx_entry, 1, 2, 2);
    grid.attach(*shelve_button, 2, 3, 1, 1);
    // The keep is returned inside the record so connect_shelve_dialog can store the button's
    // connection in it.
    auto keep = keep_handlers_until_closed(*window);
    return ShelveDialog{.login = login,
                        .window = std::move(window),
                        .pending_entry = std::move(pending_entry),
                        .file_view = std::move(file_view),
                        .file_store = std::move(file_store),
                        .rgx_entry = std::move(rgx_entry),
                        .shelve_button = std::move(shelve_button),
                        .sender = std::move(sender),
                        .keep = std::move(keep)};
}

// Every listed file, whatever is selected.
std::vector<std::string> listed_files(const ShelveDialog& dialog) {
    std::vector<std::string> files;
    for (const auto& row : dialog.file_store->children())
        files.push_back(row.get_value(shelve_columns().path).raw());
    return files;
}

void shelve_clicked(const ShelveDialog& dialog) {
    // The entry's text must read as a pending number; read_pending's own error text becomes the
    // refusal record.
    auto pending = ops::read_pending(dialog.pending_entry->get_text().raw());
    if (!pending) {
        refuse(k_log_target, pending.error().detail);
        return;
    }
    auto files = listed_files(dialog);
    // A dialog opened with no files can never shelve; each press writes one refusal.
    if (files.empty()) {
        refuse(k_log_target, "no file to shelve");
        return;
    }
    std::string rgx = dialog.rgx_entry->get_text().raw();
    // files and rgx are moved into the args inside the callback, so it may run at most once for
    // this press.
    start_long_operation(dialog.login, "shelve_files", dialog.sender, *dialog.shelve_button,
                         [&](progress::ProgressDialog& progress_dialog) {
                             progress::run_shelve(progress_dialog,
                                                  progress::ShelveArgs{.pending = *pending,
                                                                       .files = std::move(files),
                                                                       .rgx = std::move(rgx),
                                                                       .extra_window = dialog.window});
                         });
}

void connect_shelve_dialog(const ShelveDialog& dialog) {
    // The handler holds its own copy of the record; the copies share every widget, so the click
    // acts on the same window.
    dialog.keep->push_back(
        dialog.shelve_button->signal_clicked().connect([dialog] { shelve_clicked(dialog); }));
}

} // namespace

const ShelveColumns& shelve_columns() {
    // Built once, on first use, and shared by every shelve dialog and by listed_files.
    static const ShelveColumns columns;
    return columns;
}

ShelveDialog open_shelve_dialog(const LoginInfo& login, std::int64_t pending,
                                const std::vector<std::string>& files, app::AppSender sender) {
    ShelveDialog dialog = build_shelve_dialog(login, pending, files, std::move(sender));
    connect_shelve_dialog(dialog);
    // The window is shown only after the handler is connected, so no press can come before there
    // is a handler.
    dialog.window->show_all();
    return dialog;
}

} // namespace hvui::ui::dialog::shelve
