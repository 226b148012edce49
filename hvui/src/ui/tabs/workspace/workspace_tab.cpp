/*
 * Builds the workspace tab: a sortable list of workspaces over a list store, a paging row, and
 * menu, keyboard and drag handling on the list. refresh() reads the paging fields and asks the
 * server for one page of workspaces. The answer is merged into the store by name, and answers
 * overtaken by a later refresh are dropped. The menu and the Delete key open the create, edit and
 * details windows or the delete question, each of which calls the server through request::start.
 * Deletions run one name at a time and end with a refresh.
 */
#include "hvui/src/ui/tabs/workspace/workspace_tab.hpp"

#include "hvui/src/func/outcome.hpp"
#include "hvui/src/func/workspace.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/global/icon_table.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "hvui/src/ui/dialog/modal_runner.hpp"
#include "hvui/src/ui/dialog/window_keep.hpp"
#include "hvui/src/ui/tabs/digits_filter.hpp"
#include "hvui/src/ui/tabs/paging.hpp"
#include "hvui/src/ui/tabs/tab_support.hpp"
#include "hvui/src/ui/tabs/tab_widgets.hpp"
#include "hvui/src/ui/tabs/workspace/workspace_dialog.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/separatormenuitem.h>
#include <set>

namespace hvui::ui::tabs::workspace {

namespace {

constexpr std::string_view k_log_target = "hvui::ui::tabs::workspace";

void print_debug_list(std::string_view heading, const std::vector<HWorkspaceItem>& items) {
    print_line(std::string(heading) + debug_list(items));
}

} // namespace

// One column record, built on first use; the store, the view columns and every row read and write
// share this instance.
const WorkspaceColumns& workspace_columns() {
    static const WorkspaceColumns columns;
    return columns;
}

WorkspaceTab::WorkspaceTab(LoginInfo login, FolderPicker pick_folder)
    : m_login(std::move(login)), m_pick_folder(std::move(pick_folder)) {
    const auto& columns = workspace_columns();
    m_store = Gtk::ListStore::create(columns);
    m_icon = global::create_pixbuf(global::icon("workspace"));
    m_list_view.set_model(m_store);

    auto* name_column = Gtk::manage(new Gtk::TreeViewColumn(i18n::tr("name")));
    // The name column packs the icon and the name into one column, icon first.
    name_column->pack_start(columns.icon, false);
    name_column->pack_start(columns.name, false);
    set_list_column_style(*name_column);
    m_list_view.append_column(*name_column);
    append_list_column(m_list_view, i18n::tr("user"), columns.user)->set_sort_column(columns.user);
    append_list_column(m_list_view, i18n::tr("host"), columns.host)->set_sort_column(columns.host);
    append_list_column(m_list_view, i18n::tr("description"), columns.desc)->set_sort_column(columns.desc);
    // The time sorts by its milliseconds, that is chronologically.
    append_list_column(m_list_view, i18n::tr("time"), columns.time)->set_sort_column(columns.time_order);
    // The milliseconds also get a view column, but it is hidden, so users see only the time text.
    append_list_column(m_list_view, i18n::tr("timeorder"), columns.time_order)->set_visible(false);
    m_list_view.set_vexpand(true);
    m_list_view.set_headers_visible(true);
    m_list_view.set_headers_clickable(true);
    m_list_view.set_search_column(columns.name);
    // Several rows can be selected at once: Delete acts on all of them, while View, Edit and drag
    // use only the first.
    m_list_view.get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);
    put_in_scrolled_window(m_scroll, m_list_view);

    auto* paging_row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    paging_row->pack_start(*Gtk::manage(new Gtk::Label(i18n::tr("max_display_number"))), false, false);
    // Paging starts at 200 rows from offset 0, and both fields accept digits only.
    m_max_display_entry.set_text("200");
    paging_row->pack_start(m_max_display_entry, false, false);
    paging_row->pack_start(*vertical_separator(), false, false);
    paging_row->pack_start(*Gtk::manage(new Gtk::Label(i18n::tr("offset"))), false, false);
    m_offset_entry.set_text("0");
    paging_row->pack_start(m_offset_entry, false, false);
    paging_row->pack_start(*vertical_separator(), false, false);
    make_sort_radios(m_sort_asc_radio, m_sort_des_radio);
    paging_row->pack_start(m_sort_asc_radio, false, false);
    paging_row->pack_start(m_sort_des_radio, false, false);

    m_page.pack_start(*horizontal_separator(), false, false);
    m_page.pack_start(*horizontal_separator(), false, false);
    m_page.pack_start(m_scroll, true, true);
    m_page.pack_end(*paging_row, false, false);

    connect_digits_only_filter(m_max_display_entry);
    connect_digits_only_filter(m_offset_entry);
    m_max_display_entry.signal_activate().connect([] { print_line("activate"); });
    // All signal handlers on the list are connected here, once for each tab.
    connect();
}

void WorkspaceTab::connect() {
    // A workspace can be dragged within the program as its name.
    m_list_view.drag_source_set({Gtk::TargetEntry("text/plain", Gtk::TARGET_SAME_APP, 0)},
                                static_cast<Gdk::ModifierType>(GDK_MODIFIER_MASK), Gdk::ACTION_COPY);
    // A drag carries only the first selected row's name; with no selection, the data is left
    // unset.
    m_list_view.signal_drag_data_get().connect(
        [this](const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint, guint) {
            const auto selected = selected_workspace_items();
            if (!selected.empty()) data.set_text(selected.front().name);
        });
    // Both handlers are connected before the default ones, so they see every event first, and a
    // true return stops the default handling.
    m_list_view.signal_button_press_event().connect(
        [this](GdkEventButton* event) { return on_list_button_press(event); }, false);
    m_list_view.signal_key_press_event().connect(
        [this](GdkEventKey* event) { return on_workspace_key_press(event); }, false);
}

// Starts a list query and returns at once; the store changes only when the reply arrives.
hvlib::Result<void> WorkspaceTab::refresh() {
    print_line("workspace tab refresh function" + std::string(38, '-'));
    // read_paging checks both fields; on failure an error dialog is shown, yet refresh still
    // returns success.
    auto paging = read_paging(m_max_display_entry.get_text().raw(), m_offset_entry.get_text().raw());
    if (!paging) {
        dialog::error::show_error_dialog(i18n::tr("error"), paging.error().detail, "", window_of(m_page));
        return {};
    }
    const bool descending = m_sort_des_radio.get_active();
    print_line("server --> " + m_login.server);
    print_line("filter_type --> Workspace");
    print_line("filter_text --> ");
    print_line("max_display --> " + std::to_string(paging->max_number));
    print_line(std::string("ascending --> ") + (descending ? "true" : "false"));
    print_debug_list("selected items ---------->", selected_workspace_items());
    print_debug_list("items ----------------->", all_workspace_items());

    // Each refresh takes a new generation and its reply passes that generation back, so only the
    // answer to the latest refresh is applied.
    const std::uint64_t generation = ++m_generation;
    request::start<std::vector<hvlib::proto::WorkspaceItem>>(
        m_page,
        [login = m_login, paging = *paging, descending] {
            // The worker uses only copies of the login and the paging values, not the entries.
            return func::workspace::list_workspaces(login.server, login.user, login.uid, paging.max_number,
                                                    paging.offset, descending, request::reply_bound());
        },
        [this, generation](hvlib::Result<std::vector<hvlib::proto::WorkspaceItem>> items) {
            on_workspaces_received(generation, std::move(items));
        });
    return {};
}

// The store is changed row by row instead of being cleared and refilled.
void WorkspaceTab::on_workspaces_received(std::uint64_t generation,
                                          hvlib::Result<std::vector<hvlib::proto::WorkspaceItem>> items) {
    // A failed query, or one that a later refresh overtook, changes nothing.
    if (generation != m_generation || !items) return;
    std::vector<HWorkspaceItem> fresh;
    fresh.reserve(items->size());
    for (const auto& item : *items)
        fresh.push_back(make_workspace_row(item));
    // The current rows are read back from the store, so the merge compares against what the list
    // holds.
    const auto current = all_workspace_items();
    const std::size_t received = fresh.size();
    WorkspaceMerge merge = plan_workspace_merge(current, std::move(fresh));

    print_line("debug " + std::string(100, '-'));
    print_line("hworkspace_item_list ---> " + std::to_string(received));
    print_line("current_hworkspce_item_list --> " + std::to_string(current.size()));
    print_line("add_list len------------> " + std::to_string(merge.add.size()));
    print_debug_list("add_list ------------> ", merge.add);
    print_line("remove_list len------------> " + std::to_string(merge.remove.size()));
    print_debug_list("remove_list ------------> ", merge.remove);

    const auto& columns = workspace_columns();
    for (const auto& item : merge.add)
        write_row(*m_store->append(), item);
    // Each updated name rewrites only the first row that has it, found by a linear search over the
    // store.
    for (const auto& item : merge.update) {
        for (const auto& row : m_store->children()) {
            if (row.get_value(columns.name) == item.name) {
                write_row(row, item);
                break;
            }
        }
    }
    if (!merge.remove.empty()) {
        std::set<std::string> gone;
        for (const auto& item : merge.remove)
            gone.insert(item.name);
        // erase returns the next row, and end() is read again on every pass, so the walk stays in
        // step while rows go. Every row with a gone name is removed, duplicates included.
        for (auto iter = m_store->children().begin(); iter != m_store->children().end();) {
            if (gone.contains(Glib::ustring(iter->get_value(columns.name)).raw())) {
                iter = m_store->erase(iter);
            } else {
                ++iter;
            }
        }
    }
}

// The same icon goes into every row.
void WorkspaceTab::write_row(const Gtk::TreeModel::Row& row, const HWorkspaceItem& item) {
    const auto& columns = workspace_columns();
    row.set_value(columns.icon, m_icon);
    row.set_value(columns.name, Glib::ustring(item.name));
    row.set_value(columns.user, Glib::ustring(item.user));
    row.set_value(columns.host, Glib::ustring(item.host));
    row.set_value(columns.desc, Glib::ustring(item.desc));
    row.set_value(columns.time, Glib::ustring(item.time));
    row.set_value(columns.time_order, static_cast<gint64>(item.time_order));
}

namespace {

// Reads a store row back into a record, the reverse of write_row apart from the icon.
HWorkspaceItem read_workspace_row(const Gtk::TreeModel::Row& row) {
    const auto& columns = workspace_columns();
    HWorkspaceItem item;
    item.name = Glib::ustring(row.get_value(columns.name)).raw();
    item.user = Glib::ustring(row.get_value(columns.user)).raw();
    item.host = Glib::ustring(row.get_value(columns.host)).raw();
    item.desc = Glib::ustring(row.get_value(columns.desc)).raw();
    item.time = Glib::ustring(row.get_value(columns.time)).raw();
    item.time_order = row.get_value(columns.time_order);
    return item;
}

} // namespace

std::vector<HWorkspaceItem> WorkspaceTab::all_workspace_items() {
    std::vector<HWorkspaceItem> items;
    for (const auto& row : m_store->children())
        items.push_back(read_workspace_row(row));
    return items;
}

std::vector<HWorkspaceItem> WorkspaceTab::selected_workspace_items() {
    std::vector<HWorkspaceItem> items;
    // Each selected path is looked up in the store and read as a record.
    for (const auto& path : m_list_view.get_selection()->get_selected_rows())
        items.push_back(read_workspace_row(*m_store->get_iter(path)));
    return items;
}

bool WorkspaceTab::on_list_button_press(GdkEventButton* event) {
    const auto path = row_at(m_list_view, event->x, event->y);
    auto selection = m_list_view.get_selection();
    // A left double-click opens the details only when the row under the pointer is already
    // selected; false lets the list handle the click too.
    if (event->type == GDK_2BUTTON_PRESS && event->button == 1) {
        if (path && selection->is_selected(*path)) view_workspace();
        return false;
    }
    // Other event types, such as triple clicks, go straight to the list's default handling.
    if (event->type != GDK_BUTTON_PRESS) return false;
    if (event->button == 3) {
        // The menu acts on the selection; a row under the pointer does not change it.
        if (!path) selection->unselect_all();
        // The menu lives in a member so it stays alive while it is popped up; the next right-click
        // replaces and destroys it.
        m_menu = std::make_unique<Gtk::Menu>();
        for (WorkspaceMenuItem entry :
             workspace_menu(static_cast<std::size_t>(selection->count_selected_rows()))) {
            if (entry == WorkspaceMenuItem::Separator) {
                m_menu->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
                continue;
            }
            auto* item = Gtk::manage(new Gtk::MenuItem(i18n::tr(workspace_menu_key(entry))));
            // Each item's handler captures which entry it stands for and dispatches on it when
            // activated.
            item->signal_activate().connect([this, entry] {
                switch (entry) {
                case WorkspaceMenuItem::New:
                    open_new_workspace_dialog();
                    break;
                case WorkspaceMenuItem::View:
                    view_workspace();
                    break;
                case WorkspaceMenuItem::Edit:
                    open_edit_workspace_dialog();
                    break;
                case WorkspaceMenuItem::Delete:
                    confirm_delete_workspace();
                    break;
                case WorkspaceMenuItem::Refresh:
                    (void)refresh();
                    break;
                case WorkspaceMenuItem::Separator:
                    break;
                }
            });
            m_menu->append(*item);
        }
        m_menu->show_all();
        m_menu->popup_at_pointer(reinterpret_cast<GdkEvent*>(event));
        // true stops the list's own handling of the press, so the selection under the pointer
        // stays as it was.
        return true;
    }
    // A left click on empty space clears the selection; a click on a row is left to the list.
    if (event->button == 1 && !path) {
        selection->unselect_all();
        return false;
    }
    return false;
}

bool WorkspaceTab::on_workspace_key_press(GdkEventKey* event) {
    // Delete asks only when something is selected; false lets the key reach the list as well.
    if (event->keyval == GDK_KEY_Delete && m_list_view.get_selection()->count_selected_rows() > 0)
        confirm_delete_workspace();
    return false;
}

void WorkspaceTab::open_new_workspace_dialog() {
    // The dialog is put in a shared_ptr before connect(), as WorkspaceDialog requires; handle()
    // lets it refresh this tab after a save.
    auto dialog =
        std::make_shared<WorkspaceDialog>(m_login, WorkspaceDialog::Mode::New, handle(), m_pick_folder);
    dialog->connect();
    dialog->window().show_all();
    // The local pointer ends here, so the dialog outlives this call only through what
    // keep_until_hidden keeps.
    dialog::keep_until_hidden(dialog->window_ptr(), dialog);
}

void WorkspaceTab::open_edit_workspace_dialog() {
    const auto selected = selected_workspace_items();
    // Edit works on the first selected row only.
    if (selected.empty()) return;
    auto dialog =
        std::make_shared<WorkspaceDialog>(m_login, WorkspaceDialog::Mode::Edit, handle(), m_pick_folder);
    dialog->connect();
    // The window is connected now but shown only once the server returns the record, so it appears
    // already filled.
    request::start<hvlib::proto::WorkspaceItem>(
        m_page,
        [login = m_login, name = selected.front().name] {
            return func::workspace::get_workspace(login.server, login.user, login.uid, name,
                                                  request::reply_bound());
        },
        [this, dialog](hvlib::Result<hvlib::proto::WorkspaceItem> item) {
            // On failure, the edit window is never shown.
            if (!item) {
                dialog::error::show_error_dialog(i18n::tr("workspace_error"), item.error().detail, "",
                                                 window_of(m_page));
                return;
            }
            dialog->fill(*item);
            dialog->window().show_all();
            dialog::keep_until_hidden(dialog->window_ptr(), dialog);
        },
        {.window = window_of(m_page), .controls = {&m_list_view}, .spinner = nullptr});
}

void WorkspaceTab::view_workspace() {
    const auto selected = selected_workspace_items();
    if (selected.empty()) return;
    request::start<hvlib::proto::WorkspaceItem>(
        m_page,
        [login = m_login, name = selected.front().name] {
            return func::workspace::get_workspace(login.server, login.user, login.uid, name,
                                                  request::reply_bound());
        },
        [](hvlib::Result<hvlib::proto::WorkspaceItem> item) {
            // A failed fetch is only logged under this file's target; no dialog appears.
            if (!item) {
                func::outcome::log_unlogged(k_log_target, item.error());
                return;
            }
            WorkspaceDetails details = show_workspace_details(*item);
            details.window->show_all();
            dialog::keep_until_hidden(details.window);
        },
        {.window = window_of(m_page), .controls = {&m_list_view}, .spinner = nullptr});
}

void WorkspaceTab::confirm_delete_workspace() {
    print_line("delete workspace");
    // The names are copied before the question runs, so the deletion uses the selection as it was
    // when asked.
    std::vector<std::string> names;
    for (auto& item : selected_workspace_items())
        names.push_back(std::move(item.name));
    // The question is modal, with the error icon and Yes and No buttons.
    Gtk::MessageDialog question(i18n::tr("do_you_want_to_delete_the_workspace_below"), false,
                                Gtk::MESSAGE_ERROR, Gtk::BUTTONS_YES_NO, true);
    question.set_secondary_text(delete_question_text(names), false);
    question.set_title(i18n::tr("delete_workspace"));
    question.set_resizable(true);
    question.set_position(Gtk::WIN_POS_CENTER);
    // On top of the window whose tab asks, not behind it.
    if (auto* window = window_of(m_page); window != nullptr && window->get_visible())
        question.set_transient_for(*window);
    // Whatever the answer, the question closes.
    question.signal_response().connect(
        [&question](int response_id) { dialog::close_on_response(question, response_id); });
    const int response = dialog::run_modal(question);
    // Only a Yes response starts the deletions, from the first name.
    if (response == Gtk::RESPONSE_YES) delete_workspaces(std::move(names), 0);
}

// Deletes one name at a time: each success starts the next index, and past the last one the list
// is refreshed once. Example: for a, b, c with b refused, a is deleted, the error for b is shown,
// c is never sent, and the list is refreshed.
void WorkspaceTab::delete_workspaces(std::vector<std::string> names, std::size_t next) {
    if (next >= names.size()) {
        (void)refresh();
        return;
    }
    // The name is copied out first, because names is moved into the reply callback of the same
    // call.
    const std::string name = names[next];
    request::start<void>(
        m_page,
        [login = m_login, name] {
            return func::workspace::delete_workspace(login.server, login.user, login.uid, name,
                                                     request::reply_bound());
        },
        [this, names = std::move(names), next](hvlib::Result<void> deleted) mutable {
            if (!deleted) {
                // The names after a refused one are not sent.
                dialog::error::show_error_dialog(i18n::tr("workspace_error"), deleted.error().detail, "",
                                                 window_of(m_page));
                (void)refresh();
                return;
            }
            // Recurses only from the reply, so at most one delete request is in flight at a time.
            delete_workspaces(std::move(names), next + 1);
        },
        {.window = window_of(m_page), .controls = {&m_list_view}, .spinner = nullptr});
}

// Constructs the tab with the login alone, so the folder picker takes the constructor's default.
std::unique_ptr<TabPage> build_workspace_tab(const LoginInfo& login) {
    return std::make_unique<WorkspaceTab>(login);
}

} // namespace hvui::ui::tabs::workspace
