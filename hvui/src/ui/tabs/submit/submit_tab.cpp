/*
 * Lists submitted change lists in a GTK tree store, where each change row can be expanded to show
 * its files. refresh reads the filter, limit, offset and sort controls and starts two background
 * requests: one for the list of changes and one for the files of every expanded change. Each
 * answer is checked against its own generation counter, so only the latest request of each kind is
 * used. The answer then goes into a LevelFill, which m_slices runs one small step at a time: it
 * reads the rows a level shows, plans a merge, removes, rewrites and inserts rows, and then
 * restores the sort and the file-count markers. The right-click menu gathers the selected rows,
 * and where changes are selected it first queries their files, before syncing, opening a change
 * window, the description dialog, the arc view or a local path.
 */
#include "hvui/src/ui/tabs/submit/submit_tab.hpp"

#include "hvclib/src/integer.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/path.hpp"
#include "hvui/src/accessible.hpp"
#include "hvui/src/desktop.hpp"
#include "hvui/src/func/explorer.hpp"
#include "hvui/src/func/outcome.hpp"
#include "hvui/src/func/query.hpp"
#include "hvui/src/func/workspace.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request_bounds.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "hvui/src/ui/row_inserts.hpp"
#include "hvui/src/ui/tabs/submit/change_window.hpp"
#include "hvui/src/ui/tabs/submit/description_dialog.hpp"
#include "hvui/src/ui/tabs/sync_start.hpp"
#include "hvui/src/ui/tabs/tab_support.hpp"
#include "hvui/src/ui/tabs/tab_widgets.hpp"

#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/treerowreference.h>
#include <unordered_set>

namespace hvui::ui::tabs::submit {

namespace {

constexpr std::string_view k_log_target = "hvui::ui::tabs::submit";

// An empty optional becomes a NULL cell rather than "", so take_text can read it back as nullopt
// and the two cases stay apart.
const char* text_or_null(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

// gtk_tree_model_get hands out a newly allocated copy of a string cell. This copies it into a
// std::string and frees it, so every call that reads a string column must pass the result through
// here or the copy is never freed.
std::optional<std::string> take_text(gchar* text) {
    if (text == nullptr) return std::nullopt;
    std::string value(text);
    g_free(text);
    return value;
}

// The order of two rows as the label column's sort function gives it.
int sorted_label_order(const SortKey& a, const SortKey& b, bool ascending) {
    // Used by the Place phase to predict where new rows land. It uses the same comparison that
    // compare_rows applies to rows that are not both changes, so the planned positions match where
    // the store's sort would put them.
    return compare_change_rows(a, b, ascending);
}

// New rows of a store that does not sort, in the answer's order at the end.
std::vector<ui::RowInsert> in_answer_order(std::size_t count) {
    // Each new row gets a position of size_t(-1), which the Insert phase turns into -1, meaning
    // "append at the end". For example, a count of 3 gives {0,-1},{1,-1},{2,-1}, so the rows go in
    // as items 0, 1, 2 in the answer's order.
    std::vector<ui::RowInsert> inserts;
    inserts.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        inserts.push_back({i, static_cast<std::size_t>(-1)});
    return inserts;
}

// -1 is the store's marker for "no number", because write_row and insert_row store value_or(-1). A
// real value of -1 therefore also reads back as nullopt.
std::optional<std::int64_t> stored_number(gint64 number) {
    if (number == -1) return std::nullopt;
    return number;
}

// The sort function of the label column: kinds apart, changes by number,
// other rows by label. A change row's number column holds its label's number.
int compare_rows(GtkTreeModel* model, GtkTreeIter* a, GtkTreeIter* b, gpointer ascending) {
    // The ascending flag arrives as the user data that install_sort set through GINT_TO_POINTER.
    guint kind_a = 0;
    guint kind_b = 0;
    gint64 number_a = 0;
    gint64 number_b = 0;
    gtk_tree_model_get(model, a, k_kind_column, &kind_a, k_change_column, &number_a, -1);
    gtk_tree_model_get(model, b, k_kind_column, &kind_b, k_change_column, &number_b, -1);
    const bool up = GPOINTER_TO_INT(ascending) != 0;
    // Two change rows compare by their stored numbers, so for example 99 sorts before 100, which
    // comparing the label text would not give. The flag plays no part here.
    if (kind_a == kind_b && kind_a == static_cast<guint>(ChangeRowKind::Change))
        return number_a < number_b ? -1 : (number_a > number_b ? 1 : 0);
    SortKey key_a{kind_a, std::nullopt};
    SortKey key_b{kind_b, std::nullopt};
    // Labels are read only for rows of the same kind. Rows of different kinds carry keys with no
    // label, so compare_change_rows orders them on their kind alone.
    if (kind_a == kind_b) {
        gchar* label_a = nullptr;
        gchar* label_b = nullptr;
        gtk_tree_model_get(model, a, k_label_column, &label_a, -1);
        gtk_tree_model_get(model, b, k_label_column, &label_b, -1);
        key_a.label = take_text(label_a);
        key_b.label = take_text(label_b);
    }
    return compare_change_rows(key_a, key_b, up);
}

} // namespace

// Installs the sort function with the direction baked in as user data, then makes the label column
// the store's active sort with the matching GTK sort type. m_label_ascending keeps the same
// direction so that the Place phase plans inserts in the same order.
void SubmitTab::install_sort(bool ascending) {
    m_label_ascending = ascending;
    GtkTreeStore* store = m_store->gobj();
    gtk_tree_sortable_set_sort_func(GTK_TREE_SORTABLE(store), k_label_column, compare_rows,
                                    GINT_TO_POINTER(ascending ? 1 : 0), nullptr);
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store), k_label_column,
                                         ascending ? GTK_SORT_ASCENDING : GTK_SORT_DESCENDING);
}

namespace {} // namespace

hvlib::Result<std::vector<hvlib::proto::ChangeInfo>> query_submitted_changes(const LoginInfo& login,
                                                                             const TabQuery& query) {
    // Adds this file's log target to the shared change-list query and passes the tab's query
    // through unchanged.
    return query_change_lists(login, 1, query, k_log_target);
}

// Asks for the files of one change. A query error is passed on, an empty answer becomes a failure
// that names the change number, and otherwise the first info is moved out.
hvlib::Result<hvlib::proto::ChangeFileInfo> query_change_files(const LoginInfo& login, std::int64_t change) {
    auto infos = func::changelist::get_change_files(login.server, login.user, login.uid, {change},
                                                    request::reply_bound());
    if (!infos) return std::unexpected(infos.error());
    if (infos->empty()) return hvlib::fail("failed to query change " + std::to_string(change));
    return std::move(infos->front());
}

SubmitTab::SubmitTab(LoginInfo login, app::AppSender sender, std::shared_ptr<desktop::Desktop> desktop)
    : m_login(std::move(login)), m_sender(std::move(sender)), m_desktop(std::move(desktop)) {
    // Each filter kind uses its own text as its id; refresh and connect compare against the id
    // "Current".
    for (const char* kind : {"Current", "User", "Host", "Workspace"})
        m_filter_kind.append(kind, kind);
    m_filter_kind.set_active_id("Current");
    // The text entry starts disabled because "Current" is the active filter; connect enables it
    // for the other kinds.
    m_filter_text.set_sensitive(false);
    m_refresh_button.set_image(*icon_image("view_refresh"));
    m_refresh_button.set_relief(Gtk::RELIEF_NONE);
    accessible::set_name(m_refresh_button, "refresh"); // an icon only

    // The store's column layout, as read_row and write_row use it: 0 kind, 1 icon, 2 label, 3
    // version, 4 user, 5 host, 6 workspace, 7 time text, 8 one-line description, 9 op, 10 change
    // number, 11 numeric time, 12 full description.
    GType types[] = {G_TYPE_UINT,   GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                     G_TYPE_STRING, G_TYPE_STRING,   G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                     G_TYPE_INT64,  G_TYPE_INT64,    G_TYPE_STRING};
    m_store = Glib::wrap(gtk_tree_store_newv(static_cast<gint>(std::size(types)), types));
    m_view.set_model(m_store);

    // Pixbuf renderers are bound to the "pixbuf" attribute and all others to "text". A sort column
    // of -1 leaves the column header unsortable.
    auto add_column = [this](const std::string& title,
                             std::initializer_list<std::pair<Gtk::CellRenderer*, int>> cells,
                             int sort_column) {
        auto* column = Gtk::manage(new Gtk::TreeViewColumn(title));
        column->set_spacing(5);
        set_list_column_style(*column);
        for (const auto& [renderer, model_column] : cells) {
            column->pack_start(*renderer, false);
            const bool is_pixbuf = dynamic_cast<Gtk::CellRendererPixbuf*>(renderer) != nullptr;
            column->add_attribute(*renderer, is_pixbuf ? "pixbuf" : "text", model_column);
        }
        if (sort_column >= 0) column->set_sort_column(sort_column);
        m_view.append_column(*column);
        return column;
    };
    // The change column shows the icon (1) and the label (2), but its header sorts on the numeric
    // change column 10.
    auto* change_column = add_column(
        i18n::tr("change"),
        {{Gtk::manage(new Gtk::CellRendererPixbuf()), 1}, {Gtk::manage(new Gtk::CellRendererText()), 2}}, 10);
    change_column->set_min_width(100);
    change_column->set_fixed_width(300);
    add_column("", {{Gtk::manage(new Gtk::CellRendererText()), 3}}, -1);
    add_column(i18n::tr("user"), {{Gtk::manage(new Gtk::CellRendererText()), 4}}, 4);
    add_column(i18n::tr("host"), {{Gtk::manage(new Gtk::CellRendererText()), 5}}, 5);
    add_column(i18n::tr("workspace"), {{Gtk::manage(new Gtk::CellRendererText()), 6}}, 6);
    // The time column shows the text in column 7 but sorts on the numeric time in column 11.
    add_column(i18n::tr("time"), {{Gtk::manage(new Gtk::CellRendererText()), 7}}, 11);
    add_column(i18n::tr("description"), {{Gtk::manage(new Gtk::CellRendererText()), 8}}, 8);
    // Descending, which matches the descending radio button set active below.
    install_sort(false);

    // Every row is one line high and every column of fixed width: the view
    // need not measure each of thousands of rows to know how tall they are.
    m_view.set_fixed_height_mode(true);
    m_view.set_vexpand(true);
    m_view.set_headers_visible(true);
    m_view.set_headers_clickable(true);
    m_view.set_search_column(1);
    m_view.get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);
    put_in_scrolled_window(m_scroll, m_view);

    auto* bottom_row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    bottom_row->pack_start(*Gtk::manage(new Gtk::Label(i18n::tr("max_display_number"))), false, false);
    // Default limit and offset; refresh parses both after trimming white space.
    m_max_display.set_text("200");
    bottom_row->pack_start(m_max_display, false, false);
    bottom_row->pack_start(*vertical_separator(), false, false);
    bottom_row->pack_start(*Gtk::manage(new Gtk::Label(i18n::tr("offset"))), false, false);
    m_offset.set_text("0");
    bottom_row->pack_start(m_offset, false, false);
    bottom_row->pack_start(*vertical_separator(), false, false);
    make_sort_radios(m_sort_asc, m_sort_des);
    // Descending is the default, matching install_sort(false) above.
    m_sort_des.set_active(true);
    bottom_row->pack_start(m_sort_asc, false, false);
    bottom_row->pack_start(m_sort_des, false, false);

    auto* filter_row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    filter_row->pack_start(*vertical_separator(), false, false);
    filter_row->pack_start(*vertical_separator(), false, false);
    filter_row->pack_start(*Gtk::manage(new Gtk::Label(i18n::tr("filter"))), false, false);
    filter_row->pack_start(m_filter_kind, false, false);
    filter_row->pack_start(m_filter_text, true, true);
    filter_row->pack_start(m_spinner, false, false);
    filter_row->pack_end(m_refresh_button, false, false);

    m_page.pack_start(*horizontal_separator(), false, false);
    m_page.pack_start(*filter_row, false, false);
    m_page.pack_start(*horizontal_separator(), false, false);
    m_page.pack_start(m_scroll, true, true);
    m_page.pack_end(*bottom_row, false, false);
    // Signals are connected last, once every widget they touch has been built.
    connect();
}

void SubmitTab::connect() {
    // The filter text matters only for filters other than "Current", so the entry is enabled just
    // for those.
    m_filter_kind.signal_changed().connect(
        [this] { m_filter_text.set_sensitive(m_filter_kind.get_active_id() != "Current"); });
    m_filter_text.signal_activate().connect([this] { (void)refresh(); });
    // Toggled fires both when the ascending radio becomes active and when it stops being active,
    // so this one handler covers a switch in either direction.
    m_sort_asc.signal_toggled().connect([this] { on_sort_toggled(); });
    m_refresh_button.signal_clicked().connect([this] { (void)refresh(); });
    // The row is already expanded when this signal fires, so the refresh's expanded_change_numbers
    // includes the newly opened change and fetches its files.
    m_view.signal_row_expanded().connect(
        [this](const Gtk::TreeModel::iterator& iter, const Gtk::TreeModel::Path&) {
            if (read_row(iter).kind == ChangeRowKind::Change) (void)refresh();
        });
    // Connected before the default handler (false), so a right click can build the menu and return
    // true before the view changes the selection.
    m_view.signal_button_press_event().connect(
        [this](GdkEventButton* event) { return show_change_menu(event); }, false);
}

void SubmitTab::on_sort_toggled() {
    install_sort(m_sort_asc.get_active());
}

// Locks the view and runs the spinner while a menu action's request is in flight.
request::BusySigns SubmitTab::busy() {
    return {.window = window_of(m_page), .controls = {&m_view}, .spinner = &m_spinner};
}

// Both requests always start, so the files of expanded changes are fetched even when the list
// query cannot start because the limit or offset is invalid.
hvlib::Result<void> SubmitTab::refresh() {
    print_line("refresh hsubmit " + std::string(27, '-'));
    TabQuery query;
    query.filter_kind = m_filter_kind.get_active_id();
    query.filter_text = std::string(hvlib::path::trim_white_space(m_filter_text.get_text().raw()));
    const std::string max_text(hvlib::path::trim_white_space(m_max_display.get_text().raw()));
    const std::string offset_text(hvlib::path::trim_white_space(m_offset.get_text().raw()));
    query.ascending = m_sort_asc.get_active();

    auto max_number = hvclib::integer::parse_i64(max_text);
    // The offset is parsed only if the limit parsed. Otherwise offset holds the limit's error, so
    // the error dialog shows the first failure. For example, with a limit of "abc" the dialog
    // shows the limit's error; with "200" and an offset of "x" it shows the offset's error.
    auto offset = max_number ? hvclib::integer::parse_i64(offset_text) : max_number;
    if (max_number && offset) {
        query.max_display_number = *max_number;
        query.offset = *offset;
        // on_changes_received compares this value with the counter, so an answer to an older
        // refresh that arrives late is ignored.
        const std::uint64_t generation = ++m_list_generation;
        request::start<std::vector<ChangeRow>>(
            m_page,
            // The rows are made here, off the main thread.
            [login = m_login, query]() -> hvlib::Result<std::vector<ChangeRow>> {
                // The host name is looked up once per answer and shared by all rows. If no host
                // name is available it stays nullopt.
                auto infos = query_submitted_changes(login, query);
                if (!infos) return std::unexpected(infos.error());
                std::optional<std::string> host;
                if (auto name = hvlib::path::get_host_name()) host = std::move(*name);
                std::vector<ChangeRow> rows;
                rows.reserve(infos->size());
                for (auto& info : *infos)
                    rows.push_back(change_row_from_info(std::move(info), login, host));
                return rows;
            },
            [this, generation](hvlib::Result<std::vector<ChangeRow>> rows) {
                on_changes_received(generation, std::move(rows));
            },
            {.window = nullptr, .controls = {&m_refresh_button}, .spinner = &m_spinner});
    } else {
        // Only the list request is skipped here; the files request below still starts.
        dialog::error::show_error_dialog(i18n::tr("error"), offset.error().detail, "", window_of(m_page));
    }

    // The files of the expanded changes come whatever became of the list.
    std::int64_t max_files = 500;
    // Only an unparsable limit falls back to 500. A valid limit with a bad offset still sets the
    // files limit.
    if (max_number) {
        max_files = *max_number;
    } else {
        hvlib::log::error(k_log_target, "invalid number for Max Display Number, use default value 500");
    }
    // The files request has its own counter, so a list answer and a files answer never discard
    // each other.
    const std::uint64_t generation = ++m_files_generation;
    request::start<std::vector<hvlib::proto::ChangeFileInfo>>(
        m_page,
        [login = m_login, numbers = expanded_change_numbers()] {
            return func::changelist::get_change_files(login.server, login.user, login.uid, numbers,
                                                      request::reply_bound());
        },
        [this, generation, max_files](hvlib::Result<std::vector<hvlib::proto::ChangeFileInfo>> infos) {
            on_change_files_received(generation, max_files, std::move(infos));
        });
    return {};
}

// Only top-level rows are checked, because only change rows have children that can be expanded.
// parse_change_numbers turns their labels into numbers.
std::vector<std::int64_t> SubmitTab::expanded_change_numbers() {
    std::vector<std::string> labels;
    for (const auto& row : m_store->children()) {
        if (m_view.row_expanded(m_store->get_path(row))) labels.push_back(read_row(row).label);
    }
    return parse_change_numbers(labels, k_log_target);
}

// Pixbufs are cached by shape, name and tint, so a row icon tinted for the user's own rows is a
// separate entry from the same icon tinted for others. The key has the form "<shape>:name:own".
Glib::RefPtr<Gdk::Pixbuf> SubmitTab::icon_of(const RowIcon& icon) {
    std::string key = std::to_string(static_cast<int>(icon.shape)) + ":" + icon.name;
    if (icon.tint) key += *icon.tint == Owner::Own ? ":own" : ":other";
    auto found = m_icons.find(key);
    if (found != m_icons.end()) return found->second;
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    switch (icon.shape) {
    case RowIcon::Shape::Blank:
        pixbuf = global::make_blank_icon();
        break;
    case RowIcon::Shape::Plain:
        pixbuf = global::icon_pixbuf(icon.name);
        break;
    case RowIcon::Shape::Row:
        if (icon.tint) {
            const TintColour colour = tint_colour(*icon.tint);
            pixbuf =
                global::tint_icon(global::make_row_icon(icon.name), {colour.red, colour.green, colour.blue});
        } else {
            pixbuf = global::create_pixbuf(global::make_row_icon(icon.name));
        }
        break;
    }
    m_icons.emplace(key, pixbuf);
    return pixbuf;
}

ChangeRow SubmitTab::read_row(const Gtk::TreeModel::iterator& iter, LabelText label) {
    // The GTK C API takes a non-const iterator even for reads.
    GtkTreeIter* raw = const_cast<GtkTreeIter*>(iter->gobj());
    guint kind = 0;
    // Column 8 is not read: the full description comes from column 12, because column 8 holds only
    // the one-line copy.
    gchar* texts[8] = {};
    gchar* description = nullptr;
    // Left at -1 if the cell is not read, which stored_number maps to nullopt.
    gint64 change = -1;
    gint64 time = -1;
    gtk_tree_model_get(GTK_TREE_MODEL(m_store->gobj()), raw, 0, &kind, 2, &texts[0], 3, &texts[1], 4,
                       &texts[2], 5, &texts[3], 6, &texts[4], 7, &texts[5], 9, &texts[7], 10, &change, 11,
                       &time, 12, &description, -1);
    ChangeRow row;
    row.kind = change_row_kind(kind);
    row.label = take_text(texts[0]).value_or("");
    // Trimmed is the form that read_key and the Find phase compare labels in.
    if (label == LabelText::Trimmed) row.label = std::string(hvlib::path::trim_white_space(row.label));
    row.version = take_text(texts[1]);
    row.user = take_text(texts[2]);
    row.host = take_text(texts[3]);
    row.workspace = take_text(texts[4]);
    row.time_text = take_text(texts[5]);
    row.op = take_text(texts[7]);
    row.description = take_text(description);
    row.change = stored_number(change);
    row.time = stored_number(time);
    return row;
}

void SubmitTab::write_row(const Gtk::TreeModel::iterator& iter, const ChangeRow& row) {
    // Newlines become spaces so the view's fixed-height rows stay one line high. Column 12 keeps
    // the text with its newlines.
    std::optional<std::string> one_line = row.description;
    if (one_line) std::ranges::replace(*one_line, '\n', ' ');
    const auto icon = icon_of(row.icon);
    gtk_tree_store_set(m_store->gobj(), const_cast<GtkTreeIter*>(iter->gobj()), 0,
                       static_cast<guint>(row.kind), 1, icon->gobj(), 2, row.label.c_str(), 3,
                       text_or_null(row.version), 4, text_or_null(row.user), 5, text_or_null(row.host), 6,
                       text_or_null(row.workspace), 7, text_or_null(row.time_text), 8, text_or_null(one_line),
                       9, text_or_null(row.op), 10, static_cast<gint64>(row.change.value_or(-1)), 11,
                       static_cast<gint64>(row.time.value_or(-1)), 12, text_or_null(row.description), -1);
}

Gtk::TreeModel::iterator SubmitTab::insert_row(const std::optional<Gtk::TreeModel::iterator>& parent,
                                               const ChangeRow& row, int position) {
    std::optional<std::string> one_line = row.description;
    if (one_line) std::ranges::replace(*one_line, '\n', ' ');
    const auto icon = icon_of(row.icon);
    // One insertion with every cell set: at a position where the store's sort
    // keeps it, the store moves nothing.
    GtkTreeIter iter;
    gtk_tree_store_insert_with_values(
        m_store->gobj(), &iter, parent ? const_cast<GtkTreeIter*>((*parent)->gobj()) : nullptr, position, 0,
        static_cast<guint>(row.kind), 1, icon->gobj(), 2, row.label.c_str(), 3, text_or_null(row.version), 4,
        text_or_null(row.user), 5, text_or_null(row.host), 6, text_or_null(row.workspace), 7,
        text_or_null(row.time_text), 8, text_or_null(one_line), 9, text_or_null(row.op), 10,
        static_cast<gint64>(row.change.value_or(-1)), 11, static_cast<gint64>(row.time.value_or(-1)), 12,
        text_or_null(row.description), -1);
    // Wraps the new row so callers can add children to it, as the Insert phase does for change
    // rows.
    return Gtk::TreeModel::iterator(GTK_TREE_MODEL(m_store->gobj()), &iter);
}

std::vector<ChangeRow> SubmitTab::child_rows(const std::optional<Gtk::TreeModel::Path>& parent) {
    std::vector<ChangeRow> rows;
    // With no path given, the top-level rows are read.
    const auto children = parent ? m_store->get_iter(*parent)->children() : m_store->children();
    rows.reserve(children.size());
    for (auto iter = children.begin(); iter != children.end(); ++iter)
        rows.push_back(read_row(iter));
    return rows;
}

SortKey SubmitTab::read_key(const Gtk::TreeModel::iterator& iter) {
    guint kind = 0;
    gchar* label = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(m_store->gobj()), const_cast<GtkTreeIter*>(iter->gobj()), k_kind_column,
                       &kind, k_label_column, &label, -1);
    // A NULL label reads as "", and white space is trimmed so keys match the labels used in Find
    // and Remove.
    return {kind, std::string(hvlib::path::trim_white_space(take_text(label).value_or("")))};
}

// One level's answer on its way into the rows, a row per piece of work: the
// rows it shows are read, the merge is planned, then rows are removed,
// rewritten and inserted, and the level's markers are put right.
struct SubmitTab::LevelFill {
    // Phases run in this order, one call of fill_step per step. Read, Remove, Rewrite and Insert
    // each handle one row per step.
    enum class Phase { Find, Read, Plan, Place, Remove, Rewrite, Insert, Finish };
    Phase phase = Phase::Find;
    // The change whose files these are; none for the list of changes.
    std::optional<std::string> change;
    // A row reference stays valid while other rows are inserted or erased between idle slices,
    // which a plain iterator does not.
    std::optional<Gtk::TreeRowReference> parent;
    // The answer: the changes, or the files of the change.
    std::vector<ChangeRow> changes;
    std::vector<hvlib::proto::ChangeFileItem> files;
    // The file limit passed to plan_file_list_update; it is used only on file levels.
    std::int64_t max_display = 0;

    // The level's rows as read in the Read phase; cleared in Place once the plan no longer needs
    // them.
    std::vector<ChangeRow> present;
    Gtk::TreeModel::iterator cursor;
    RowMerge merge;
    // Filled only on file levels; its merge is moved into merge, and Finish uses its more flag and
    // count.
    FileListUpdate update;
    // Labels of the rows to erase; Remove checks each row's trimmed label against it.
    std::unordered_set<std::string> gone;
    // Keyed by "<kind as int>:<label>", so a file and a change with the same label stay apart. The
    // values point into merge.rewrite, which must not change until Rewrite has finished.
    std::unordered_map<std::string, const ChangeRow*> rewrites;
    std::vector<ui::RowInsert> inserts;
    // Index of the next entry of inserts that the Insert phase places.
    std::size_t next = 0;
    // The store's sort while it is off for this fill, to be put back at the end.
    std::optional<std::pair<int, GtkSortType>> paused_sort;
    // Whether the view showed the top of the list when the rows began to go in.
    bool keep_top = false;
};

// Each call does one unit of work. More keeps the fill queued in m_slices, and Done drops it.
// Because other slices can change the store between calls, a file level's parent row is looked up
// again from its reference on each step.
ui::IdleSlices::Step SubmitTab::fill_step(LevelFill& fill) {
    using Phase = LevelFill::Phase;
    using Step = ui::IdleSlices::Step;
    const auto children_of = [this](const std::optional<Gtk::TreeModel::iterator>& parent) {
        return parent ? (*parent)->children() : m_store->children();
    };
    std::optional<Gtk::TreeModel::iterator> parent;
    if (fill.phase != Phase::Find && fill.change) {
        // A list fill can erase a change row while its file fill is waiting; the fill then stops
        // without touching anything.
        if (!fill.parent || !fill.parent->is_valid()) return Step::Done; // the change left the list meanwhile
        parent = m_store->get_iter(fill.parent->get_path());
    }
    switch (fill.phase) {
    case Phase::Find: {
        if (fill.change) {
            for (const auto& row : m_store->children()) {
                // The change's number as text, for example "1234", is matched against the trimmed
                // labels of the top-level rows.
                if (read_key(row).label == *fill.change) {
                    fill.parent.emplace(m_store, m_store->get_path(row));
                    parent = row;
                    break;
                }
            }
            if (!parent) {
                // The change left the list meanwhile; the others still take their files.
                hvlib::log::error(k_log_target, "failed to get iter for change " + *fill.change);
                return Step::Done;
            }
        }
        fill.cursor = children_of(parent).begin();
        // An empty level has nothing to read and goes straight to Plan.
        fill.phase = fill.cursor ? Phase::Read : Phase::Plan;
        return Step::More;
    }
    case Phase::Read:
        fill.present.push_back(read_row(fill.cursor));
        // The iterator tests false once it passes the last child.
        if (!++fill.cursor) fill.phase = Phase::Plan;
        return Step::More;
    case Phase::Plan: {
        if (fill.change) {
            std::vector<ChangeRow> present_files;
            for (const ChangeRow& row : fill.present)
                if (row.kind == ChangeRowKind::File) present_files.push_back(row);
            fill.update = plan_file_list_update(present_files, std::move(fill.files), fill.max_display);
            fill.merge = std::move(fill.update.merge);
        } else {
            fill.merge = plan_change_merge(fill.present, std::move(fill.changes));
        }
        fill.phase = Phase::Place;
        return Step::More;
    }
    case Phase::Place: {
        // Only the list level tracks the scroll position, and only when the view is scrolled to
        // the very top.
        fill.keep_top = !fill.change && m_view.get_vadjustment()->get_value() <= 0.0;
        fill.gone.insert(fill.merge.remove.begin(), fill.merge.remove.end());
        for (const ChangeRow& row : fill.merge.rewrite)
            fill.rewrites.emplace(std::to_string(static_cast<int>(row.kind)) + ":" + row.label, &row);
        // The rows that stay, in the order shown, and where the new ones go among them.
        std::vector<SortKey> staying;
        for (const ChangeRow& row : fill.present)
            if (!fill.gone.contains(row.label))
                staying.push_back({static_cast<std::uint32_t>(row.kind), row.label});
        std::vector<SortKey> fresh;
        fresh.reserve(fill.merge.append.size());
        for (const ChangeRow& row : fill.merge.append)
            fresh.push_back({static_cast<std::uint32_t>(row.kind), row.label});
        gint column = 0;
        GtkSortType type = GTK_SORT_ASCENDING;
        const bool sorted =
            gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(m_store->gobj()), &column, &type);
        // With the label sort active, new rows get the positions that sort would give them,
        // reversed for a descending sort type, so the store does not have to move them. With no
        // sort at all they are appended in the answer's order.
        if (!sorted || column == k_label_column) {
            const bool reversed = sorted && type == GTK_SORT_DESCENDING;
            const bool ascending = m_label_ascending;
            fill.inserts = ui::plan_inserts<SortKey>(
                staying, fresh, [reversed, ascending](const SortKey& a, const SortKey& b) {
                    const int order = sorted_label_order(a, b, ascending);
                    return reversed ? -order : order;
                });
            if (!sorted) fill.inserts = in_answer_order(fresh.size());
        } else {
            // Sorted by another column: the rows go in unsorted, and the store sorts once at the end.
            fill.paused_sort.emplace(column, type);
            gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(m_store->gobj()),
                                                 GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID, type);
            fill.inserts = in_answer_order(fresh.size());
        }
        fill.present = {};
        fill.cursor = children_of(parent).begin();
        // The Remove phase is skipped when nothing is to be removed or the level is empty.
        fill.phase = fill.gone.empty() || !fill.cursor ? Phase::Rewrite : Phase::Remove;
        if (fill.phase == Phase::Rewrite) fill.cursor = children_of(parent).begin();
        return Step::More;
    }
    case Phase::Remove:
        // erase returns the next row, so the cursor moves forward only when nothing was erased.
        if (fill.gone.contains(*read_key(fill.cursor).label))
            fill.cursor = m_store->erase(fill.cursor);
        else
            ++fill.cursor;
        if (!fill.cursor) {
            fill.cursor = children_of(parent).begin();
            fill.phase = Phase::Rewrite;
        }
        return Step::More;
    case Phase::Rewrite: {
        // The phase ends early once every rewrite has been made.
        if (fill.rewrites.empty() || !fill.cursor) {
            fill.phase = Phase::Insert;
            return Step::More;
        }
        const SortKey key = read_key(fill.cursor);
        // Builds the same "<kind>:<label>" key that Place used.
        const auto found = fill.rewrites.find(std::to_string(key.kind.value_or(0)) + ":" + *key.label);
        if (found != fill.rewrites.end()) {
            write_row(fill.cursor, *found->second);
            fill.rewrites.erase(found);
        }
        ++fill.cursor;
        return Step::More;
    }
    case Phase::Insert:
        if (fill.next < fill.inserts.size()) {
            const ui::RowInsert& insert = fill.inserts[fill.next++];
            // size_t(-1) becomes -1, meaning "append".
            const int position =
                insert.position == static_cast<std::size_t>(-1) ? -1 : static_cast<int>(insert.position);
            const auto iter = insert_row(parent, fill.merge.append[insert.item], position);
            // Each new change row gets a loading row and a zero count row, so it can be expanded
            // before its files arrive; finish_file_level later replaces both.
            if (!fill.change) {
                insert_row(iter, loading_row(), -1);
                insert_row(iter, count_row(0), -1);
                // The view keeps the first row it shows in place; a view that
                // showed the top goes on showing it.
                if (position == 0 && fill.keep_top) m_view.scroll_to_row(m_store->get_path(iter), 0.0);
            }
            return Step::More;
        }
        fill.phase = Phase::Finish;
        return Step::More;
    case Phase::Finish:
        // The paused sort is put back only if no sort was set meanwhile, so a header the user
        // clicked during the fill keeps its order.
        if (fill.paused_sort &&
            !gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(m_store->gobj()), nullptr, nullptr))
            gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(m_store->gobj()), fill.paused_sort->first,
                                                 fill.paused_sort->second);
        // parent is set only on file levels, so the list level skips this.
        if (parent) finish_file_level(*parent, fill.update);
        return Step::Done;
    }
    return Step::Done;
}

// The more row is removed and added back last, if update.more says more files exist. Loading rows
// are removed, and the first count row is rewritten with update.count.
void SubmitTab::finish_file_level(const Gtk::TreeModel::iterator& parent, const FileListUpdate& update) {
    remove_children(parent, ChangeRowKind::More);
    if (update.more) insert_row(parent, more_row(), -1);
    remove_children(parent, ChangeRowKind::Loading);
    for (auto iter = parent->children().begin(); iter != parent->children().end(); ++iter) {
        if (read_key(iter).kind == static_cast<std::uint32_t>(ChangeRowKind::FileCount)) {
            write_row(iter, count_row(update.count));
            break;
        }
    }
}

void SubmitTab::remove_children(const Gtk::TreeModel::iterator& parent, ChangeRowKind kind) {
    const auto children = parent->children();
    // erase returns the next row, so the loop advances only past rows it keeps.
    for (auto iter = children.begin(); iter != children.end();) {
        if (read_key(iter).kind == static_cast<std::uint32_t>(kind)) {
            iter = m_store->erase(iter);
        } else {
            ++iter;
        }
    }
}

void SubmitTab::on_changes_received(std::uint64_t generation, hvlib::Result<std::vector<ChangeRow>> rows) {
    // A failed query, or one that a later refresh overtook, changes nothing.
    if (generation != m_list_generation || !rows) return;
    auto fill = std::make_shared<LevelFill>();
    fill->changes = std::move(*rows);
    // What is left of an older list gives way.
    m_slices.drop("list");
    m_slices.push("list", [this, fill] { return fill_step(*fill); });
    m_slices.run();
}

void SubmitTab::on_change_files_received(std::uint64_t generation, std::int64_t max_display,
                                         hvlib::Result<std::vector<hvlib::proto::ChangeFileInfo>> infos) {
    if (generation != m_files_generation || !infos) return;
    // Each change gets its own fill under "files". Each fill finds its change in the Find phase,
    // and a change that has left the list is logged and skipped.
    m_slices.drop("files");
    for (auto& info : *infos) {
        auto fill = std::make_shared<LevelFill>();
        fill->change = std::to_string(info.change);
        fill->files = std::move(info.change_file_list);
        fill->max_display = max_display;
        m_slices.push("files", [this, fill] { return fill_step(*fill); });
    }
    m_slices.run();
}

std::vector<ChangeRow> SubmitTab::selected_rows(LabelText label) {
    std::vector<ChangeRow> rows;
    for (const auto& path : m_view.get_selection()->get_selected_rows()) {
        ChangeRow row = read_row(m_store->get_iter(path), label);
        // Loading, count and more rows are never passed on to actions.
        if (row.kind == ChangeRowKind::Change || row.kind == ChangeRowKind::File)
            rows.push_back(std::move(row));
    }
    return rows;
}

bool SubmitTab::show_change_menu(GdkEventButton* event) {
    const auto path = row_at(m_view, event->x, event->y);
    auto selection = m_view.get_selection();
    if (event->type == GDK_BUTTON_PRESS && event->button == 3) {
        print_line("---- right click --> time:" + std::to_string(event->time));
        // Held in a member because the popup outlives this handler; a local menu would be
        // destroyed as soon as it returns.
        m_menu = std::make_unique<Gtk::Menu>();
        auto add_item = [this](std::string_view key, std::function<void()> action) {
            auto* item = Gtk::manage(new Gtk::MenuItem(i18n::tr(key)));
            item->signal_activate().connect(std::move(action));
            m_menu->append(*item);
        };
        auto add_separator = [this] { m_menu->append(*Gtk::manage(new Gtk::SeparatorMenuItem())); };
        if (path) {
            // A right click inside the selection keeps it; elsewhere the row becomes it.
            if (!selection->is_selected(*path)) {
                selection->unselect_all();
                selection->select(*path);
            }
            std::vector<ChangeRowKind> kinds;
            for (const ChangeRow& row : selected_rows())
                kinds.push_back(row.kind);
            // choose_change_menu chooses between the change menu and the file menu from the
            // clicked row's kind and the kinds of the selected rows.
            if (choose_change_menu(read_row(m_store->get_iter(*path)).kind, kinds) == ChangeMenu::Change) {
                add_item("view_change__", [this] { view_selected_changes(); });
                add_separator();
                add_item("sync", [this] { sync_selected_changes(false); });
                add_item("force_sync", [this] { sync_selected_changes(true); });
                add_separator();
                add_item("edit_description__", [this] { show_edit_change_dialog(); });
            } else {
                add_item("sync", [this] { sync_selected_changes(false); });
                add_item("force_sync", [this] { sync_selected_changes(true); });
                add_separator();
                add_item("show_in_arc", [this] { show_in_arc_action(); });
                add_item("open_path", [this] { open_path_action(); });
            }
        }
        // Refresh is always offered, even when the click is on empty space.
        add_item("refresh", [this] {
            if (auto refreshed = refresh(); !refreshed)
                hvlib::log::error(k_log_target, refreshed.error().detail);
        });
        m_menu->show_all();
        m_menu->popup_at_pointer(reinterpret_cast<GdkEvent*>(event));
        // Returning true stops the view from changing the selection itself.
        return true;
    }
    // A double click on a change row toggles its expansion; expanding it starts a refresh through
    // signal_row_expanded.
    if (event->type == GDK_2BUTTON_PRESS && event->button == 1) {
        if (path && read_row(m_store->get_iter(*path)).kind == ChangeRowKind::Change) {
            if (m_view.row_expanded(*path)) {
                m_view.collapse_row(*path);
            } else {
                m_view.expand_row(*path, false);
            }
        }
        return false;
    }
    // A left click on empty space clears the selection.
    if (event->type == GDK_BUTTON_PRESS && event->button == 1 && !path) selection->unselect_all();
    return false;
}

void SubmitTab::collect_file_entries(std::function<void(FileEntries)> then, LabelText label) {
    // Selected rows that are not changes become entries directly. Selected changes first need
    // their files fetched.
    SplitRows split = split_change_rows(selected_rows(label));
    FileEntries from_rows;
    for (const ChangeRow& row : split.others)
        from_rows.push_back(file_item_from_row(row));
    const std::vector<std::int64_t> numbers = change_numbers_of(split.changes);
    // With no changes selected, then is called at once without any request.
    if (numbers.empty()) {
        then(std::move(from_rows));
        return;
    }
    request::start<std::vector<hvlib::proto::ChangeFileInfo>>(
        m_page,
        [login = m_login, numbers] {
            return func::changelist::get_change_files(login.server, login.user, login.uid, numbers,
                                                      request::reply_bound());
        },
        [then = std::move(then), from_rows = std::move(from_rows)](
            hvlib::Result<std::vector<hvlib::proto::ChangeFileInfo>> infos) mutable {
            // A failed query leaves the changes' files out; the wrapper logged it.
            FileEntries entries;
            if (infos)
                for (auto& info : *infos)
                    std::ranges::move(info.change_file_list, std::back_inserter(entries));
            // The files of the changes come first, followed by the entries taken from other rows.
            std::ranges::move(from_rows, std::back_inserter(entries));
            then(std::move(entries));
        },
        busy());
}

void SubmitTab::sync_selected_changes(bool force) {
    print_line("run sync function");
    collect_file_entries([this, force](FileEntries entries) {
        // An empty rgx passes no pattern to the sync.
        start_file_sync({.login = m_login, .specs = make_file_specs(entries), .force = force, .rgx = ""},
                        m_sender);
    });
}

void SubmitTab::show_in_arc_action() {
    collect_file_entries([this](FileEntries entries) {
        // Only the first entry is used, and only if it has an arc file.
        if (entries.empty() || !entries.front().arc_file) return;
        (void)m_sender.send(app::msg::ShowInArc{*entries.front().arc_file});
    });
}

void SubmitTab::open_path_action() {
    // AsWritten keeps the label's white space, unlike the Trimmed form used by the other actions.
    collect_file_entries(
        [this](FileEntries entries) {
            if (entries.empty() || !entries.front().arc_file) return;
            struct Located {
                std::string root;
                hvlib::Result<std::optional<std::string>> local;
            };
            request::start<Located>(
                m_page,
                [login = m_login, arc = *entries.front().arc_file]() -> hvlib::Result<Located> {
                    auto workspace = func::workspace::get_workspace(login.server, login.user, login.uid,
                                                                    login.workspace, request::reply_bound());
                    if (!workspace) return std::unexpected(workspace.error());
                    // local_place has three outcomes: an error (a refusal), nullopt (no local
                    // place), or a path relative to the workspace root.
                    return Located{.root = workspace->root, .local = func::local_place(*workspace, arc)};
                },
                [this](hvlib::Result<Located> located) {
                    if (!located) {
                        func::outcome::log_unlogged(k_log_target, located.error());
                        return;
                    }
                    if (!located->local) {
                        // A name that must not be shown: the user reads why, and nothing opens.
                        const std::string& refusal = located->local.error().detail;
                        hvlib::log::error(k_log_target, refusal);
                        dialog::error::show_error_dialog(i18n::tr("open_path"), refusal, "",
                                                         window_of(m_page));
                        return;
                    }
                    // Nothing opens when there is no local place or no desktop to open it with.
                    if (!*located->local || !m_desktop) return;
                    if (auto shown = func::open_in_explorer(*m_desktop, located->root, **located->local);
                        !shown)
                        hvlib::log::error(k_log_target, shown.error().detail);
                },
                busy());
        },
        LabelText::AsWritten);
}

void SubmitTab::view_selected_changes() {
    const auto rows = selected_rows();
    // Only the first selected row is viewed, and it must be a change whose label is its number.
    if (rows.empty() || rows.front().kind != ChangeRowKind::Change) return;
    const auto change = hvclib::integer::parse_i64(rows.front().label);
    if (!change) {
        hvlib::log::error(k_log_target, change.error().detail);
        return;
    }
    request::start<hvlib::proto::ChangeFileInfo>(
        m_page, [login = m_login, number = *change] { return query_change_files(login, number); },
        [login = m_login, sender = m_sender](hvlib::Result<hvlib::proto::ChangeFileInfo> info) {
            if (!info) {
                func::outcome::log_unlogged(k_log_target, info.error());
                return;
            }
            open_change_window(login, *info, sender);
        },
        busy());
}

void SubmitTab::show_edit_change_dialog() {
    const auto rows = selected_rows();
    // Every selected change is edited together. The dialog gets their numbers and a starting text
    // taken from the rows, and it lives on after this returns.
    open_description_dialog(edit_change_kind(), m_login, change_numbers_of(rows), initial_description(rows),
                            m_sender);
}

std::unique_ptr<TabPage> build_submit_tab(const LoginInfo& login, const app::AppSender& sender,
                                          std::shared_ptr<desktop::Desktop> desktop) {
    // Builds the tab with copies of the login and sender and takes over the desktop pointer.
    return std::make_unique<SubmitTab>(login, sender, std::move(desktop));
}

} // namespace hvui::ui::tabs::submit
