/*
 * Builds the history tab: the versions of one file, with max-number, offset and sort controls.
 * refresh reads the paging and takes the file path from the label set by set_history_path. It then
 * runs query_history through request::start, tagged with an incremented m_generation.
 * on_history_received drops failed or overtaken answers. fill_history_rows then inserts the rows
 * one per idle step through m_slices, pausing any sort the user chose until the last row is in.
 * The right-click menu syncs the chosen version as "path#version", or starts a refresh.
 */
#include "hvui/src/ui/tabs/history/history_tab.hpp"

#include "hvui/src/accessible.hpp"
#include "hvui/src/func/query.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "hvui/src/ui/tabs/digits_filter.hpp"
#include "hvui/src/ui/tabs/paging.hpp"
#include "hvui/src/ui/tabs/sync_start.hpp"
#include "hvui/src/ui/tabs/tab_support.hpp"
#include "hvui/src/ui/tabs/tab_widgets.hpp"

#include <array>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>

namespace hvui::ui::tabs::history {

namespace {

// A text cell's value: none for an absent text.
const char* text_or_null(const std::optional<std::string>& text) {
    // The pointer stays valid only while its row lives; the fill keeps its rows in Fill::rows
    // until every row is inserted.
    return text ? text->c_str() : nullptr;
}

} // namespace

// A function-local static shared by the store and every reader, so column positions always agree.
const HistoryColumns& history_columns() {
    static const HistoryColumns columns;
    return columns;
}

// Any request error is returned unchanged; otherwise there is one formatted row per version, in
// the order the server sent them.
hvlib::Result<std::vector<HistoryRow>> query_history(const LoginInfo& login, const std::string& path,
                                                     std::int64_t max_number, std::int64_t offset,
                                                     bool descending) {
    auto history = func::history::get_history(login.server, login.user, login.uid, login.workspace, path,
                                              max_number, offset, descending, request::reply_bound());
    if (!history) return std::unexpected(history.error());
    std::vector<HistoryRow> rows;
    rows.reserve(history->history_version.size());
    for (const auto& version : history->history_version)
        rows.push_back(format_history_row(version));
    return rows;
}

HistoryTab::HistoryTab(LoginInfo login, app::AppSender sender)
    : m_login(std::move(login)), m_sender(std::move(sender)) {
    const auto& columns = history_columns();
    m_store = Gtk::ListStore::create(columns);
    m_list_view.set_model(m_store);

    // Each column's title is the catalogue text of its English title.
    append_list_column(m_list_view, i18n::tr("version"), columns.version);
    append_list_column(m_list_view, i18n::tr("icon"), columns.icon);
    append_list_column(m_list_view, i18n::tr("change"), columns.change);
    append_list_column(m_list_view, i18n::tr("user"), columns.user);
    append_list_column(m_list_view, i18n::tr("host"), columns.host);
    append_list_column(m_list_view, i18n::tr("workspace"), columns.workspace);
    append_list_column(m_list_view, i18n::tr("size"), columns.size);
    append_list_column(m_list_view, i18n::tr("description"), columns.description);
    append_list_column(m_list_view, i18n::tr("time"), columns.time);
    // The icon column sorts by the operation's name; the others by what they show.
    const std::array<int, 9> sort_ids = {0, 9, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < static_cast<int>(sort_ids.size()); ++i) {
        Gtk::TreeViewColumn* column = m_list_view.get_column(i);
        column->set_min_width(10);
        column->set_sort_column(sort_ids[static_cast<std::size_t>(i)]);
    }
    // Every row is one line high and every column of fixed width: the view
    // need not measure each of thousands of rows to know how tall they are.
    m_list_view.set_fixed_height_mode(true);
    m_list_view.set_vexpand(true);
    m_list_view.set_headers_visible(true);
    m_list_view.set_headers_clickable(true);
    m_list_view.set_search_column(columns.icon);
    m_list_view.get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);
    put_in_scrolled_window(m_scroll, m_list_view);

    auto* path_row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    path_row->pack_start(*vertical_separator(), false, false);
    path_row->pack_start(*vertical_separator(), false, false);
    m_path_label.set_use_markup(false);
    m_path_label.set_xalign(0.0F);
    path_row->pack_start(m_path_label, false, false);
    // no_show_all keeps the spinner hidden when the page is shown as a whole; it appears only when
    // something shows it directly.
    m_spinner.set_no_show_all(true);
    accessible::set_name(m_spinner, "waiting_for_server");
    path_row->pack_end(m_spinner, false, false);

    auto* query_bar = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    query_bar->pack_start(*Gtk::manage(new Gtk::Label(i18n::tr("max_display_number"))), false, false);
    // The defaults are 200 rows from offset 0; read_paging parses both texts on every refresh.
    m_max_display.set_text("200");
    m_max_display.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
    query_bar->pack_start(m_max_display, false, false);
    query_bar->pack_start(*vertical_separator(), false, false);
    query_bar->pack_start(*Gtk::manage(new Gtk::Label(i18n::tr("offset"))), false, false);
    m_offset.set_text("0");
    query_bar->pack_start(m_offset, false, false);
    query_bar->pack_start(*vertical_separator(), false, false);
    make_sort_radios(m_sort_asc, m_sort_des);
    query_bar->pack_start(m_sort_asc, false, false);
    query_bar->pack_start(m_sort_des, false, false);

    m_page.pack_start(*horizontal_separator(), false, false);
    m_page.pack_start(*horizontal_separator(), false, false);
    m_page.pack_start(*path_row, false, false);
    m_page.pack_start(*horizontal_separator(), false, false);
    m_page.pack_start(m_scroll, true, true);
    m_page.pack_end(*query_bar, false, false);

    connect_digits_only_filter(m_max_display);
    connect_digits_only_filter(m_offset);
    m_max_display.signal_activate().connect([] { print_line("activate"); });
    m_list_view.signal_button_press_event().connect(
        [this](GdkEventButton* event) { return on_history_button_press(event); }, false);
}

hvlib::Result<void> HistoryTab::refresh() {
    // The error is shown in a dialog, and refresh itself reports success, so callers do not report
    // it a second time.
    if (auto started = start_history_query(); !started)
        dialog::error::show_error_dialog(i18n::tr("error"), started.error().detail, "", window_of(m_page));
    return {};
}

void HistoryTab::set_history_path(const std::string& path) {
    m_path_label.set_text(path);
}

hvlib::Result<void> HistoryTab::start_history_query() {
    print_line("history tab refresh function" + std::string(38, '-'));
    auto paging = read_paging(m_max_display.get_text().raw(), m_offset.get_text().raw());
    // A paging error returns before the generation is bumped, so a query already running still
    // gets its answer shown.
    if (!paging) return std::unexpected(paging.error());
    const bool descending = m_sort_des.get_active();
    const std::string path = m_path_label.get_text();
    // An empty label means no file has been chosen yet: nothing is requested and the result is
    // success.
    if (path.empty()) return {};

    const std::uint64_t generation = ++m_generation;
    // m_query keeps the handle whose running() greys out the menu's Refresh item while this query
    // is under way.
    m_query = request::start<std::vector<HistoryRow>>(
        m_page,
        [login = m_login, path, paging = *paging, descending] {
            return query_history(login, path, paging.max_number, paging.offset, descending);
        },
        [this, generation](hvlib::Result<std::vector<HistoryRow>> rows) {
            on_history_received(generation, std::move(rows));
        },
        {.window = window_of(m_page), .controls = {}, .spinner = &m_spinner});
    return {};
}

void HistoryTab::on_history_received(std::uint64_t generation, hvlib::Result<std::vector<HistoryRow>> rows) {
    // A failed query, or one that a later refresh overtook, changes nothing.
    if (generation != m_generation || !rows) return;
    fill_history_rows(std::move(*rows));
}

void HistoryTab::fill_history_rows(std::vector<HistoryRow> rows) {
    // What is left of an older answer gives way.
    m_slices.drop("rows");
    GtkListStore* store = m_store->gobj();
    // The old rows go while the view shows no model, so the view is told once.
    m_list_view.unset_model();
    // The list is cleared through the C API, the same API the slice uses to insert.
    gtk_list_store_clear(store);
    m_list_view.set_model(m_store);
    // A list sorted by a column the user chose takes its rows unsorted, and
    // sorts once at the end.
    gint column = 0;
    GtkSortType type = GTK_SORT_ASCENDING;
    // A user sort is saved only when no earlier, interrupted fill left one saved. After such an
    // interruption the store is already unsorted, and the saved value is the user's own order,
    // which is what gets restored.
    if (!m_paused_sort && gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(store), &column, &type)) {
        m_paused_sort.emplace(column, type);
        gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store),
                                             GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID, type);
    }
    // Shared through shared_ptr so the rows, the position and the icon cache live as long as the
    // slice that reads them.
    struct Fill {
        std::vector<HistoryRow> rows;
        std::size_t next = 0;
        IconCache icons;
    };
    auto fill = std::make_shared<Fill>();
    fill->rows = std::move(rows);
    // Each step inserts one row and returns More, so the main loop can draw and handle input
    // between rows: 1000 versions take 1000 steps plus a final one.
    m_slices.push("rows", [this, fill] {
        if (fill->next < fill->rows.size()) {
            const HistoryRow& row = fill->rows[fill->next++];
            const auto icon = fill->icons.row_icon(history_icon_name(row));
            GtkTreeIter iter;
            // Position -1 appends the row. Column and value pairs follow, ending with -1: version
            // 0 as gint64, icon 1 as pixbuf, text columns 2 to 8, and the operation name in column
            // 9 for sorting the icon column.
            gtk_list_store_insert_with_values(
                m_store->gobj(), &iter, -1, 0, static_cast<gint64>(row.version), 1, icon->gobj(), 2,
                text_or_null(row.change), 3, text_or_null(row.user), 4, text_or_null(row.host), 5,
                text_or_null(row.workspace), 6, text_or_null(row.size), 7, text_or_null(row.description), 8,
                text_or_null(row.time), 9, text_or_null(row.op), -1);
            return ui::IdleSlices::Step::More;
        }
        if (m_paused_sort) {
            // Unless the user chose an order meanwhile.
            if (!gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(m_store->gobj()), nullptr, nullptr))
                gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(m_store->gobj()), m_paused_sort->first,
                                                     m_paused_sort->second);
            // Cleared in either case, so the next fill may save a sort again.
            m_paused_sort.reset();
        }
        return ui::IdleSlices::Step::Done;
    });
    // Starts the queued slices; the steps run later, from the main loop.
    m_slices.run();
}

// The versions of the selected rows, in the order the selection lists them.
std::vector<std::int64_t> HistoryTab::selected_history_rows() {
    std::vector<std::int64_t> versions;
    for (const auto& path : m_list_view.get_selection()->get_selected_rows())
        versions.push_back(m_store->get_iter(path)->get_value(history_columns().version));
    return versions;
}

bool HistoryTab::on_history_button_press(GdkEventButton* event) {
    if (event->type != GDK_BUTTON_PRESS) return false;
    const auto path = row_at(m_list_view, event->x, event->y);
    auto selection = m_list_view.get_selection();
    if (event->button == 3) {
        // Each right-click builds a new menu, destroying the previous one along with its items.
        m_menu = std::make_unique<Gtk::Menu>();
        if (path) {
            // The menu acts on the row under the pointer, which becomes the
            // selection unless it is already part of it.
            if (!selection->is_selected(*path)) {
                selection->unselect_all();
                selection->select(*path);
            }
            // The version is captured by value, so the item syncs that version even if the list is
            // refilled before it is activated.
            const std::int64_t version = m_store->get_iter(*path)->get_value(history_columns().version);
            auto* sync = Gtk::manage(new Gtk::MenuItem(i18n::tr("sync_this_version")));
            sync->signal_activate().connect([this, version] { sync_history_version(version); });
            m_menu->append(*sync);
            m_menu->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
        } else {
            // Right-clicking empty space clears the selection; the menu then offers only Refresh.
            selection->unselect_all();
        }
        auto* refresh_item = Gtk::manage(new Gtk::MenuItem(i18n::tr("refresh")));
        // Another refresh waits until the one under way has answered.
        refresh_item->set_sensitive(!m_query.running());
        refresh_item->signal_activate().connect([this] { (void)refresh(); });
        m_menu->append(*refresh_item);
        m_menu->show_all();
        m_menu->popup_at_pointer(reinterpret_cast<GdkEvent*>(event));
        return true;
    }
    if (event->button == 1 && !path) selection->unselect_all();
    return false;
}

void HistoryTab::sync_history_version(std::int64_t version) {
    // The path is read from the label when the item is activated, not when the menu opened.
    const std::string spec = history_file_spec(m_path_label.get_text().raw(), version);
    print_line("path version --> " + spec);
    // One spec, not forced, with an empty regular expression.
    start_file_sync({.login = m_login, .specs = {spec}, .force = false, .rgx = ""}, m_sender);
}

std::unique_ptr<TabPage> build_history_tab(const LoginInfo& login, const app::AppSender& sender) {
    return std::make_unique<HistoryTab>(login, sender);
}

} // namespace hvui::ui::tabs::history
