/*
 * Runs the get-shelved dialog: a list of one pending's shelved files, each with a tick box, all
 * ticked when the dialog opens. A tick flips from the toggle cell, from a double click on a row,
 * or for every row at once from the All box. Get reads the pending number, the ticked paths, the
 * regex and the override box, then starts a long operation that runs `run_get_shelved` and is also
 * handed this window. The list store and the cell bindings share the one column record that
 * `get_shelved_columns` returns.
 */
#include "hvui/src/ui/dialog/get_shelved_dialog.hpp"

#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ops/pending_choice.hpp"
#include "hvui/src/ui/dialog/operation_progress.hpp"

#include <gtkmm/cellrenderertoggle.h>
#include <gtkmm/scrolledwindow.h>

namespace hvui::ui::dialog::shelve {

namespace {

using i18n::tr;

constexpr std::string_view k_log_target = "hvui::ui::dialog::shelve";

void flip(const Gtk::TreeModel::Row& row) {
    row[get_shelved_columns().fetch] = !row.get_value(get_shelved_columns().fetch);
}

// The box of the row at a tree-path text flips.
void row_toggled(const Glib::RefPtr<Gtk::ListStore>& store, const Glib::ustring& path) {
    // A path text that names no row gives an invalid iterator, and then nothing flips.
    if (auto iter = store->get_iter(path)) flip(*iter);
}

// A double press of the first button flips the box of the row under the
// pointer; the view still handles the press (the selection) itself.
bool file_list_button_pressed(Gtk::TreeView& view, const Glib::RefPtr<Gtk::ListStore>& store,
                              const GdkEventButton& event) {
    // Only the second press of a left double click counts; returning false here and below lets the
    // view keep its own handling.
    if (event.type != GDK_2BUTTON_PRESS || event.button != 1) return false;
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    int cell_x = 0;
    int cell_y = 0;
    // Pointer coordinates are cut to whole pixels. A press below the last row finds no path and
    // flips nothing.
    if (view.get_path_at_pos(static_cast<int>(event.x), static_cast<int>(event.y), path, column, cell_x,
                             cell_y))
        if (auto iter = store->get_iter(path)) flip(*iter);
    return false;
}

void all_toggled(const GetShelvedDialog& dialog) {
    // Every row is set to the All box's state. Because the box starts unticked while all rows are
    // ticked, the first tick changes nothing and the untick that follows clears every row.
    const bool all = dialog.all_check->get_active();
    for (const auto& row : dialog.list_store->children())
        if (row.get_value(get_shelved_columns().fetch) != all) row[get_shelved_columns().fetch] = all;
}

GetShelvedDialog build_get_shelved_dialog(const LoginInfo& login, std::int64_t pending,
                                          const std::vector<std::string>& files, app::AppSender sender) {
    const auto& columns = get_shelved_columns();
    auto window = new_dialog_window(tr("get_shelved_files"), {.width = 480, .height = 450, .centred = true});
    auto& grid = add_dialog_grid(*window);
    // Filled with the number but still editable; `get_clicked` reads the entry again, so an edited
    // number is used with this same file list.
    auto pending_entry = expanding_entry(std::to_string(pending));

    auto list_store = Gtk::ListStore::create(columns);
    for (const auto& file : files) {
        auto row = *list_store->append();
        // Every file starts ticked to be fetched.
        row[columns.fetch] = true;
        row[columns.path] = file;
    }
    auto file_view = std::make_shared<Gtk::TreeView>(list_store);
    file_view->set_vexpand(true);
    file_view->set_headers_visible(true);
    // The selection is separate from the ticks; `marked_paths` reads only the ticks.
    file_view->get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);
    file_view->set_enable_search(true);
    // Typing in the view searches by path.
    file_view->set_search_column(columns.path);
    auto* check_column = Gtk::manage(new Gtk::TreeViewColumn(""));
    auto* check_cell = Gtk::manage(new Gtk::CellRendererToggle());
    check_column->pack_start(*check_cell, false);
    // The tick shows the fetch column. A toggle renderer does not write the model itself, so
    // `row_toggled` below does the flip.
    check_column->add_attribute(check_cell->property_active(), columns.fetch);
    file_view->append_column(*check_column);
    auto* path_column = Gtk::manage(new Gtk::TreeViewColumn(tr("path")));
    auto* path_cell = Gtk::manage(new Gtk::CellRendererText());
    path_column->pack_start(*path_cell, false);
    path_column->add_attribute(path_cell->property_text(), columns.path);
    file_view->append_column(*path_column);
    // The store is captured by reference-counted pointer and outlives this function.
    check_cell->signal_toggled().connect(
        [store = list_store](const Glib::ustring& path) { row_toggled(store, path); });
    auto* scrolled = Gtk::manage(new Gtk::ScrolledWindow());
    scrolled->set_vexpand(true);
    scrolled->add(*file_view);

    auto all_check = std::make_shared<Gtk::CheckButton>("All");
    auto rgx_entry = expanding_entry();
    auto override_check = std::make_shared<Gtk::CheckButton>(tr("override"));
    auto get_button = std::make_shared<Gtk::Button>(tr("get"));
    attach_label(grid, "pending", 0, 0);
    attach_beside_label(grid, *pending_entry, 1, 0, 2);
    attach_label(grid, "files", 0, 1);
    grid.attach(*scrolled, 1, 1, 2, 1);
    grid.attach(*all_check, 1, 2, 1, 1);
    attach_label(grid, "regex", 0, 3);
    attach_beside_label(grid, *rgx_entry, 1, 3, 2);
    grid.attach(*override_check, 0, 4, 1, 1);
    grid.attach(*get_button, 2, 5, 1, 1);
    auto keep = keep_handlers_until_closed(*window);
    return GetShelvedDialog{.login = login,
                            .window = std::move(window),
                            .pending_entry = std::move(pending_entry),
                            .file_view = std::move(file_view),
                            .list_store = std::move(list_store),
                            .all_check = std::move(all_check),
                            .rgx_entry = std::move(rgx_entry),
                            .override_check = std::move(override_check),
                            .get_button = std::move(get_button),
                            .sender = std::move(sender),
                            .keep = std::move(keep)};
}

void get_clicked(const GetShelvedDialog& dialog) {
    // An invalid number is refused and logged. Unlike the bookshelf dialog, this window stays
    // open.
    auto pending = ops::read_pending(dialog.pending_entry->get_text().raw());
    if (!pending) {
        refuse(k_log_target, pending.error().detail);
        return;
    }
    auto files = marked_paths(dialog);
    // With no row ticked nothing is fetched.
    if (files.empty()) {
        refuse(k_log_target, "no file is ticked to get");
        return;
    }
    std::string rgx = dialog.rgx_entry->get_text().raw();
    const bool override_local = dialog.override_check->get_active();
    // All values are read from the widgets before the operation starts. The Get button is passed
    // to `start_long_operation`, and this window goes along as `extra_window`.
    start_long_operation(dialog.login, "shelve_files", dialog.sender, *dialog.get_button,
                         [&](progress::ProgressDialog& progress_dialog) {
                             progress::run_get_shelved(
                                 progress_dialog, progress::GetShelvedArgs{.pending = *pending,
                                                                           .files = std::move(files),
                                                                           .rgx = std::move(rgx),
                                                                           .override_local = override_local,
                                                                           .extra_window = dialog.window});
                         });
}

void connect_get_shelved_dialog(const GetShelvedDialog& dialog) {
    auto& keep = *dialog.keep;
    keep.push_back(dialog.get_button->signal_clicked().connect([dialog] { get_clicked(dialog); }));
    keep.push_back(dialog.all_check->signal_toggled().connect([dialog] { all_toggled(dialog); }));
    keep.push_back(dialog.file_view->signal_button_press_event().connect(
        [view = dialog.file_view.get(), store = dialog.list_store](GdkEventButton* event) {
            return file_list_button_pressed(*view, store, *event);
        },
        false));
}

} // namespace

// A single record, built on the first call, so the store created from it and every column lookup
// agree on the columns.
const GetShelvedColumns& get_shelved_columns() {
    static const GetShelvedColumns columns;
    return columns;
}

GetShelvedDialog open_get_shelved_dialog(const LoginInfo& login, std::int64_t pending,
                                         const std::vector<std::string>& files, app::AppSender sender) {
    GetShelvedDialog dialog = build_get_shelved_dialog(login, pending, files, std::move(sender));
    connect_get_shelved_dialog(dialog);
    dialog.window->show_all();
    return dialog;
}

// Paths come out in the order of the store's rows, which is the order of the file list given at
// opening, since the store is not sorted.
std::vector<std::string> marked_paths(const GetShelvedDialog& dialog) {
    std::vector<std::string> paths;
    for (const auto& row : dialog.list_store->children())
        if (row.get_value(get_shelved_columns().fetch))
            paths.push_back(row.get_value(get_shelved_columns().path).raw());
    return paths;
}

} // namespace hvui::ui::dialog::shelve
