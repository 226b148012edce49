#include "hvui/src/ui/tabs/pending/pending_tab.hpp"

#include "hvclib/src/integer.hpp"
#include "hvclib/src/shelve.hpp"
#include "hvlib/src/db/workspace.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/path.hpp"
#include "hvui/src/accessible.hpp"
#include "hvui/src/filetree/drag_paths.hpp"
#include "hvui/src/func/change.hpp"
#include "hvui/src/func/explorer.hpp"
#include "hvui/src/func/lock.hpp"
#include "hvui/src/func/revert.hpp"
#include "hvui/src/func/status.hpp"
#include "hvui/src/func/transfer.hpp"
#include "hvui/src/func/workspace.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/dialog/get_shelved_dialog.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "hvui/src/ui/dialog/progress_dialog.hpp"
#include "hvui/src/ui/dialog/shelve_dialog.hpp"
#include "hvui/src/ui/dialog/submit_dialog.hpp"
#include "hvui/src/ui/row_inserts.hpp"
#include "hvui/src/ui/tabs/change_query.hpp"
#include "hvui/src/ui/tabs/digits_filter.hpp"
#include "hvui/src/ui/tabs/paging.hpp"
#include "hvui/src/ui/tabs/pending/pending_windows.hpp"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separator.h>
#include <gtkmm/separatormenuitem.h>
#include <iostream>
#include <unordered_set>
#include <variant>

namespace hvui::ui::tabs::pending {

namespace {

using i18n::tr;

// Column numbers of the store.
enum Column : int {
    k_kind = 0,
    k_icon,
    k_label,
    k_version,
    k_user,
    k_host,
    k_workspace,
    k_time_text,
    k_description,
    k_pending,
    k_time,
};

void print_line(std::string_view line) {
    std::cout << line << '\n' << std::flush;
}

std::optional<std::string> take_text(gchar* text) {
    if (text == nullptr) return std::nullopt;
    std::string value(text);
    g_free(text);
    return value;
}

std::string icon_key(const PendingIcon& icon) {
    std::string key = std::to_string(static_cast<int>(icon.shape)) + ":" + icon.name;
    if (icon.tint) key += *icon.tint == submit::Owner::Own ? ":own" : ":other";
    return key;
}

// The store's sort function of the label column; the flag box says whether
// the order is ascending.
gint compare_iters(GtkTreeModel* model, GtkTreeIter* a, GtkTreeIter* b, gpointer data) {
    const bool ascending = data == nullptr || *static_cast<bool*>(data);
    auto key_of = [model](GtkTreeIter* iter) {
        guint kind = 0;
        gchar* label = nullptr;
        gtk_tree_model_get(model, iter, k_kind, &kind, k_label, &label, -1);
        SortKey key{.kind = kind, .label = std::nullopt};
        if (label != nullptr) key.label = take_text(label);
        return key;
    };
    return compare_rows(key_of(a), key_of(b), ascending);
}

void free_sort_flag(gpointer data) {
    delete static_cast<bool*>(data);
}

Gtk::Image* icon_image(std::string_view name) {
    return Gtk::manage(new Gtk::Image(global::icon_pixbuf(name)));
}

Gtk::Separator* separator(Gtk::Orientation orientation) {
    return Gtk::manage(new Gtk::Separator(orientation));
}

std::vector<std::string> uri_list_of(const Gtk::SelectionData& data) {
    std::vector<std::string> uris;
    gchar** list = gtk_selection_data_get_uris(data.gobj());
    if (list == nullptr) return uris;
    for (gchar** at = list; *at != nullptr; ++at)
        uris.emplace_back(*at);
    g_strfreev(list);
    return uris;
}

// The files of the pendings, for a selection: a failed query gives none.
std::vector<std::string> resolve_selection_paths(const LoginInfo& login,
                                                 const std::vector<std::int64_t>& numbers,
                                                 const std::vector<PendingRow>& others) {
    std::vector<hvlib::proto::PendingFileInfo> files;
    if (!numbers.empty()) {
        auto reply = func::pending::get_pending_files(login.server, login.user, login.uid, numbers);
        if (reply) files = std::move(*reply);
    }
    return selection_paths(files, others);
}

// The answer of a request handed to `body`, or its failure logged.
// NOTE: `body` takes the value by reference, out of line: g++ 12 otherwise
// warns falsely of an uninitialized vector inside the expected.
template <class T> std::function<void(hvlib::Result<T>)> logged(std::function<void(const T&)> body) {
    return [body = std::move(body)](hvlib::Result<T> answer) {
        if (!answer) {
            hvlib::log::error(k_log_target, answer.error().detail);
            return;
        }
        body(*answer);
    };
}

} // namespace

PendingColumns::PendingColumns() {
    add(kind);
    add(icon);
    add(label);
    add(version);
    add(user);
    add(host);
    add(workspace);
    add(time_text);
    add(description);
    add(pending);
    add(time);
}

const PendingColumns& pending_columns() {
    static const PendingColumns columns;
    return columns;
}

PendingTab::PendingTab(LoginInfo login, app::AppSender app_sender, std::shared_ptr<desktop::Desktop> desktop)
    : m_login(std::move(login)), m_app_sender(std::move(app_sender)), m_desktop(std::move(desktop)),
      m_drag_paths(std::make_shared<std::optional<std::vector<std::string>>>()) {
    build();
    connect();
}

PendingTab::~PendingTab() {
    m_refresh_idle.disconnect();
    if (m_menu) m_menu->popdown();
}

template <class T>
void PendingTab::start_request(std::function<hvlib::Result<T>()> work,
                               std::function<void(hvlib::Result<T>)> then) {
    request::start<T>(m_tree_view, std::move(work), std::move(then),
                      {.window = toplevel(), .controls = {}, .spinner = &m_spinner});
}

Gtk::Window* PendingTab::toplevel() {
    auto* top = m_tree_view.get_toplevel();
    return top != nullptr && top->get_is_toplevel() ? dynamic_cast<Gtk::Window*>(top) : nullptr;
}

void PendingTab::log_failure(const std::string& text) const {
    hvlib::log::error(k_log_target, text);
}

void PendingTab::build() {
    const auto& columns = pending_columns();

    for (const char* kind : {"Current", "User", "Host", "Workspace"})
        m_filter_combo.append(kind, kind);
    m_filter_combo.set_active_id("Current");
    m_filter_entry.set_sensitive(false);
    m_refresh_button.set_image(*icon_image("view_refresh"));
    m_refresh_button.set_always_show_image(true);
    accessible::set_name(m_refresh_button, "refresh"); // an icon only

    m_scroll.set_shadow_type(Gtk::SHADOW_ETCHED_IN);
    m_scroll.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    m_scroll.set_propagate_natural_width(true);
    m_scroll.add(m_tree_view);

    // A store of the toolkit's own type: the view's many calls into it go
    // straight to it, not through a C++ wrapper type of its own.
    std::vector<GType> types;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i)
        types.push_back(columns.types()[i]);
    m_store = Glib::wrap(gtk_tree_store_newv(static_cast<gint>(types.size()), types.data()));
    m_tree_view.set_model(m_store);

    struct ViewColumn {
        std::string title;
        int model_column;
        int sort_id;
    };
    const std::vector<ViewColumn> view_columns = {
        {tr("pending"), k_label, k_pending},
        {"", k_version, -1},
        {tr("user"), k_user, k_user},
        {tr("host"), k_host, k_host},
        {tr("workspace"), k_workspace, k_workspace},
        {tr("time"), k_time_text, k_time},
        {tr("description"), k_description, k_description},
    };
    for (const auto& spec : view_columns) {
        auto* column = Gtk::manage(new Gtk::TreeViewColumn(spec.title));
        column->set_spacing(5);
        column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
        column->set_clickable(true);
        column->set_reorderable(true);
        column->set_resizable(true);
        if (spec.model_column == k_label) {
            auto* icon = Gtk::manage(new Gtk::CellRendererPixbuf());
            column->pack_start(*icon, false);
            column->add_attribute(icon->property_pixbuf(), columns.icon);
            column->set_min_width(100);
            column->set_fixed_width(300);
        }
        auto* text = Gtk::manage(new Gtk::CellRendererText());
        column->pack_start(*text, false);
        gtk_tree_view_column_add_attribute(column->gobj(), GTK_CELL_RENDERER(text->gobj()), "text",
                                           spec.model_column);
        if (spec.sort_id >= 0) gtk_tree_view_column_set_sort_column_id(column->gobj(), spec.sort_id);
        m_tree_view.append_column(*column);
    }
    install_sort(true);

    // Every row is one line high and every column of fixed width: the view
    // need not measure each of thousands of rows to know how tall they are.
    m_tree_view.set_fixed_height_mode(true);
    m_tree_view.set_vexpand(true);
    m_tree_view.set_headers_visible(true);
    m_tree_view.set_headers_clickable(true);
    m_tree_view.set_search_column(k_label);
    m_tree_view.get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);

    auto* bottom = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    bottom->pack_start(*Gtk::manage(new Gtk::Label(tr("max_display_number"))), false, false, 0);
    m_max_display_entry.set_text("200");
    bottom->pack_start(m_max_display_entry, false, false, 0);
    bottom->pack_start(*separator(Gtk::ORIENTATION_VERTICAL), false, false, 0);
    bottom->pack_start(*Gtk::manage(new Gtk::Label(tr("offset"))), false, false, 0);
    m_offset_entry.set_text("0");
    bottom->pack_start(m_offset_entry, false, false, 0);
    bottom->pack_start(*separator(Gtk::ORIENTATION_VERTICAL), false, false, 0);
    m_sort_asc.set_image(*icon_image("sort_asc"));
    m_sort_des.set_image(*icon_image("sort_des"));
    m_sort_asc.set_always_show_image(true);
    m_sort_des.set_always_show_image(true);
    auto group = m_sort_asc.get_group();
    m_sort_des.set_group(group);
    m_sort_asc.set_active(true);
    bottom->pack_start(m_sort_asc, false, false, 0);
    bottom->pack_start(m_sort_des, false, false, 0);
    connect_digits_only_filter(m_max_display_entry);
    connect_digits_only_filter(m_offset_entry);

    auto* top = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    top->pack_start(*separator(Gtk::ORIENTATION_VERTICAL), false, false, 0);
    top->pack_start(*separator(Gtk::ORIENTATION_VERTICAL), false, false, 0);
    top->pack_start(*Gtk::manage(new Gtk::Label(tr("filter"))), false, false, 0);
    top->pack_start(m_filter_combo, false, false, 0);
    top->pack_start(m_filter_entry, true, true, 0);
    top->pack_start(m_spinner, false, false, 0);
    top->pack_end(m_refresh_button, false, false, 0);

    m_root.pack_start(*separator(Gtk::ORIENTATION_HORIZONTAL), false, false, 0);
    m_root.pack_start(*top, false, false, 0);
    m_root.pack_start(*separator(Gtk::ORIENTATION_HORIZONTAL), false, false, 0);
    m_root.pack_start(m_scroll, true, true, 0);
    m_root.pack_end(*bottom, false, false, 0);
}

void PendingTab::install_sort(bool ascending) {
    m_label_ascending = ascending;
    auto* sortable = GTK_TREE_SORTABLE(m_store->gobj());
    gtk_tree_sortable_set_sort_func(sortable, k_label, compare_iters, new bool(ascending), free_sort_flag);
    gtk_tree_sortable_set_sort_column_id(sortable, k_label,
                                         ascending ? GTK_SORT_ASCENDING : GTK_SORT_DESCENDING);
}

void PendingTab::connect() {
    m_filter_combo.signal_changed().connect(
        [this] { m_filter_entry.set_sensitive(m_filter_combo.get_active_id() != "Current"); });
    m_refresh_button.signal_clicked().connect([this] { (void)refresh(); });
    m_filter_entry.signal_activate().connect([this] { (void)refresh(); });
    m_sort_asc.signal_toggled().connect([this] { install_sort(m_sort_asc.get_active()); });

    const std::vector<Gtk::TargetEntry> targets = {
        Gtk::TargetEntry("text/uri-list", Gtk::TARGET_SAME_APP, 0),
        Gtk::TargetEntry("text/uri-list", Gtk::TARGET_OTHER_APP, 1)};
    m_tree_view.drag_source_set(targets, static_cast<Gdk::ModifierType>(GDK_MODIFIER_MASK), Gdk::ACTION_COPY);
    m_tree_view.drag_dest_set(targets, Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_COPY);

    m_tree_view.signal_drag_data_received().connect(sigc::mem_fun(*this, &PendingTab::on_drag_data_received));
    m_tree_view.signal_drag_begin().connect(sigc::mem_fun(*this, &PendingTab::on_drag_begin));
    m_tree_view.signal_drag_data_get().connect(sigc::mem_fun(*this, &PendingTab::on_drag_data_get));
    m_tree_view.signal_row_expanded().connect(sigc::mem_fun(*this, &PendingTab::on_row_expanded));
    m_tree_view.signal_button_press_event().connect(sigc::mem_fun(*this, &PendingTab::on_button_press),
                                                    false);
    m_tree_view.signal_button_release_event().connect(sigc::mem_fun(*this, &PendingTab::on_button_release),
                                                      false);
    m_tree_view.signal_key_press_event().connect(sigc::mem_fun(*this, &PendingTab::on_key_press), false);
}

// --- icons and rows ------------------------------------------------------------

Glib::RefPtr<Gdk::Pixbuf> PendingTab::icon_pixbuf(const PendingIcon& icon) {
    const std::string key = icon_key(icon);
    if (auto found = m_icons.find(key); found != m_icons.end()) return found->second;
    Glib::RefPtr<Gdk::Pixbuf> pixbuf;
    switch (icon.shape) {
    case PendingIcon::Shape::Blank:
        pixbuf = global::make_blank_icon();
        break;
    case PendingIcon::Shape::Row: {
        auto element = global::make_row_icon(icon.name);
        if (icon.tint) {
            const auto colour = submit::tint_colour(*icon.tint);
            pixbuf = global::tint_icon(element, {colour.red, colour.green, colour.blue});
        } else {
            pixbuf = global::create_pixbuf(element);
        }
        break;
    }
    case PendingIcon::Shape::Plain:
        pixbuf = global::icon_pixbuf(icon.name);
        break;
    case PendingIcon::Shape::Status:
        pixbuf = icon.image ? global::create_pixbuf(*icon.image) : global::make_blank_icon();
        break;
    }
    m_icons.emplace(key, pixbuf);
    PendingIcon kept = icon;
    kept.image = nullptr;
    m_icon_of_pixbuf.emplace(pixbuf->gobj(), std::move(kept));
    return pixbuf;
}

PendingRow PendingTab::read_row(const Gtk::TreeModel::iterator& iter) const {
    GtkTreeIter* it = const_cast<GtkTreeIter*>(iter.get_gobject_if_not_end());
    guint kind = 0;
    GdkPixbuf* icon = nullptr;
    gchar* label = nullptr;
    gchar* texts[6] = {};
    gint64 pending = -1;
    gint64 time = -1;
    gtk_tree_model_get(GTK_TREE_MODEL(m_store->gobj()), it, k_kind, &kind, k_icon, &icon, k_label, &label,
                       k_version, &texts[0], k_user, &texts[1], k_host, &texts[2], k_workspace, &texts[3],
                       k_time_text, &texts[4], k_description, &texts[5], k_pending, &pending, k_time, &time,
                       -1);
    PendingRow row;
    row.kind = pending_row_kind(kind);
    if (icon != nullptr) {
        if (auto found = m_icon_of_pixbuf.find(icon); found != m_icon_of_pixbuf.end())
            row.icon = found->second;
        g_object_unref(icon);
    }
    row.label = trimmed_label(take_text(label).value_or(""));
    row.version = take_text(texts[0]);
    row.user = take_text(texts[1]);
    row.host = take_text(texts[2]);
    row.workspace = take_text(texts[3]);
    row.time_text = take_text(texts[4]);
    row.description = take_text(texts[5]);
    row.pending = pending;
    row.time = time;
    return row;
}

// The eleven cells of a row as the store takes them at once.
class PendingTab::RowValues {
  public:
    RowValues(PendingTab& tab, const PendingRow& row) {
        for (int column = 0; column < k_count; ++column)
            m_columns[column] = column;
        init(k_kind, G_TYPE_UINT);
        g_value_set_uint(&m_values[k_kind], static_cast<guint>(row.kind));
        init(k_icon, GDK_TYPE_PIXBUF);
        g_value_set_object(&m_values[k_icon], tab.icon_pixbuf(row.icon)->gobj());
        init(k_label, G_TYPE_STRING);
        g_value_set_string(&m_values[k_label], row.label.c_str());
        set_text(k_version, row.version);
        set_text(k_user, row.user);
        set_text(k_host, row.host);
        set_text(k_workspace, row.workspace);
        set_text(k_time_text, row.time_text);
        if (row.description)
            set_text(k_description, description_as_shown(*row.description));
        else
            set_text(k_description, std::nullopt);
        init(k_pending, G_TYPE_INT64);
        g_value_set_int64(&m_values[k_pending], row.pending.value_or(-1));
        init(k_time, G_TYPE_INT64);
        g_value_set_int64(&m_values[k_time], row.time.value_or(-1));
    }
    ~RowValues() {
        for (auto& value : m_values)
            g_value_unset(&value);
    }
    RowValues(const RowValues&) = delete;
    RowValues& operator=(const RowValues&) = delete;

    gint* columns() { return m_columns; }
    GValue* values() { return m_values; }
    static constexpr int k_count = 11;

  private:
    void init(int column, GType type) { g_value_init(&m_values[column], type); }
    // An absent text is an unset cell.
    void set_text(int column, const std::optional<std::string>& text) {
        init(column, G_TYPE_STRING);
        if (text) g_value_set_string(&m_values[column], text->c_str());
    }

    gint m_columns[k_count] = {};
    GValue m_values[k_count] = {};
};

void PendingTab::write_row(const Gtk::TreeModel::iterator& iter, const PendingRow& row) {
    RowValues values(*this, row);
    gtk_tree_store_set_valuesv(m_store->gobj(), const_cast<GtkTreeIter*>(iter.get_gobject_if_not_end()),
                               values.columns(), values.values(), RowValues::k_count);
}

Gtk::TreeModel::iterator PendingTab::insert_row(const std::optional<Gtk::TreeModel::iterator>& parent,
                                                const PendingRow& row, int position) {
    // One insertion with every cell set: the sorted store places the row once
    // and tells the view once.
    RowValues values(*this, row);
    GtkTreeIter iter;
    GtkTreeIter* parent_iter = parent ? const_cast<GtkTreeIter*>(parent->get_gobject_if_not_end()) : nullptr;
    gtk_tree_store_insert_with_valuesv(m_store->gobj(), &iter, parent_iter, position, values.columns(),
                                       values.values(), RowValues::k_count);
    return Gtk::TreeModel::iterator(GTK_TREE_MODEL(m_store->gobj()), &iter);
}

std::vector<PendingRow> PendingTab::read_top_level_rows() const {
    std::vector<PendingRow> rows;
    for (const auto& child : m_store->children())
        rows.push_back(read_row(child));
    return rows;
}

std::vector<PendingRow> PendingTab::read_child_rows(const Gtk::TreeModel::iterator& parent) const {
    std::vector<PendingRow> rows;
    for (const auto& child : parent->children())
        rows.push_back(read_row(child));
    return rows;
}

void PendingTab::append_pending_rows(const std::optional<Gtk::TreeModel::iterator>& parent,
                                     std::vector<PendingRow> rows) {
    if (rows.empty()) return;
    const auto present = parent ? read_child_rows(*parent) : read_top_level_rows();
    // The view keeps the first row it shows in place; a view that showed the
    // top goes on showing it.
    const bool keep_top = !parent && m_tree_view.get_vadjustment()->get_value() <= 0.0;
    for (const ui::RowInsert& insert : plan_row_inserts(present, rows)) {
        auto iter = insert_row(parent, rows[insert.item], insert_position(insert));
        if (parent) continue;
        for (const PendingRow& child : {loading_row(), file_count_row(0), bookshelf_row()})
            insert_row(iter, child);
        if (keep_top && insert.position == 0) m_tree_view.scroll_to_row(m_store->get_path(iter), 0.0);
    }
}

std::vector<ui::RowInsert> PendingTab::plan_row_inserts(const std::vector<PendingRow>& present,
                                                        const std::vector<PendingRow>& fresh) const {
    gint column = 0;
    GtkSortType type = GTK_SORT_ASCENDING;
    const bool sorted =
        gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(m_store->gobj()), &column, &type);
    if (sorted && column != k_label) {
        // Sorted by another column: the store places each row itself.
        std::vector<ui::RowInsert> at_end;
        for (std::size_t i = 0; i < fresh.size(); ++i)
            at_end.push_back({i, k_at_end});
        return at_end;
    }
    const auto keys = [](const std::vector<PendingRow>& rows) {
        std::vector<SortKey> out;
        out.reserve(rows.size());
        for (const PendingRow& row : rows)
            out.push_back({static_cast<std::uint32_t>(row.kind), trimmed_label(row.label)});
        return out;
    };
    const bool reversed = sorted && type == GTK_SORT_DESCENDING;
    const bool ascending = m_label_ascending;
    return ui::plan_inserts<SortKey>(keys(present), keys(fresh),
                                     [reversed, ascending](const SortKey& a, const SortKey& b) {
                                         const int order = compare_rows(a, b, ascending);
                                         return reversed ? -order : order;
                                     });
}

int PendingTab::insert_position(const ui::RowInsert& insert) {
    return insert.position == k_at_end ? -1 : static_cast<int>(insert.position);
}

void PendingTab::append_shelved_rows(const Gtk::TreeModel::iterator& parent, std::vector<PendingRow> rows) {
    if (rows.empty()) return;
    for (const PendingRow& row : rows)
        insert_row(parent, row);
    if (!has_child_of_kind(parent, PendingRowKind::ShelveCount)) insert_row(parent, shelve_count_row(0));
}

void PendingTab::update_count_row(const Gtk::TreeModel::iterator& parent, PendingRowKind kind,
                                  std::uint64_t count) {
    if (kind != PendingRowKind::FileCount && kind != PendingRowKind::ShelveCount) return;
    for (const auto& child : parent->children()) {
        if (read_row(child).kind != kind) continue;
        const PendingRow fresh =
            kind == PendingRowKind::FileCount ? file_count_row(count) : shelve_count_row(count);
        if (!(read_row(child) == fresh)) write_row(child, fresh);
        return;
    }
}

void PendingTab::rewrite_rows(const std::optional<Gtk::TreeModel::iterator>& parent,
                              std::vector<PendingRow> rows) {
    if (rows.empty()) return;
    const auto children = parent ? (*parent)->children() : m_store->children();
    for (const PendingRow& row : rows) {
        const std::string label = trimmed_label(row.label);
        for (const auto& child : children) {
            const PendingRow present = read_row(child);
            if (present.label == label && present.kind == row.kind) {
                write_row(child, row);
                break;
            }
        }
    }
}

void PendingTab::remove_rows(const std::optional<Gtk::TreeModel::iterator>& parent,
                             const std::vector<std::string>& labels) {
    if (labels.empty()) return;
    const std::unordered_set<std::string> doomed(labels.begin(), labels.end());
    if (!parent) m_pending_index.clear(); // its rows may go
    const auto children = parent ? (*parent)->children() : m_store->children();
    for (auto child = children.begin(); child != children.end();) {
        if (doomed.contains(read_row(child).label))
            child = m_store->erase(child);
        else
            ++child;
    }
}

bool PendingTab::has_child_of_kind(const Gtk::TreeModel::iterator& parent, PendingRowKind kind) const {
    for (const auto& child : parent->children())
        if (read_row(child).kind == kind) return true;
    return false;
}

void PendingTab::remove_children_of_kind(const Gtk::TreeModel::iterator& parent, PendingRowKind kind) {
    const auto children = parent->children();
    for (auto child = children.begin(); child != children.end();) {
        if (read_row(child).kind == kind)
            child = m_store->erase(child);
        else
            ++child;
    }
}

std::optional<std::int64_t> PendingTab::pending_number_at(const Gtk::TreeModel::iterator& iter) const {
    guint kind = 0;
    gchar* label = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(m_store->gobj()),
                       const_cast<GtkTreeIter*>(iter.get_gobject_if_not_end()), k_kind, &kind, k_label,
                       &label, -1);
    const std::string text = trimmed_label(take_text(label).value_or(""));
    if (pending_row_kind(kind) != PendingRowKind::Pending) return std::nullopt;
    auto number = hvclib::integer::parse_i64(text);
    if (!number || std::to_string(*number) != text) return std::nullopt;
    return *number;
}

std::optional<Gtk::TreeModel::iterator> PendingTab::find_pending_iter(std::int64_t pending) const {
    // The index of the top-level rows is checked on use and made anew when
    // it no longer matches the tree.
    auto lookup = [&]() -> std::optional<Gtk::TreeModel::iterator> {
        auto found = m_pending_index.find(pending);
        if (found == m_pending_index.end() || pending_number_at(found->second) != pending)
            return std::nullopt;
        return found->second;
    };
    if (auto iter = lookup()) return iter;
    m_pending_index.clear();
    for (const auto& child : m_store->children()) {
        if (auto number = pending_number_at(child)) m_pending_index.try_emplace(*number, child);
    }
    return lookup();
}

std::optional<Gtk::TreeModel::iterator> PendingTab::find_bookshelf_iter(std::int64_t pending) const {
    auto parent = find_pending_iter(pending);
    if (!parent) return std::nullopt;
    for (const auto& child : (*parent)->children())
        if (read_row(child).kind == PendingRowKind::Bookshelf) return Gtk::TreeModel::iterator(child);
    return std::nullopt;
}

// --- refresh -------------------------------------------------------------------

hvlib::Result<void> PendingTab::refresh() {
    m_spinner.property_active() = true;
    m_refresh_button.set_sensitive(false);

    TabQuery query;
    query.filter_kind = m_filter_combo.get_active_id();
    query.filter_text = trimmed_label(m_filter_entry.get_text().raw());
    query.ascending = m_sort_asc.get_active();
    const std::string max_text = trimmed_label(m_max_display_entry.get_text().raw());
    const std::string offset_text = trimmed_label(m_offset_entry.get_text().raw());
    auto paging = read_paging(max_text, offset_text);
    if (paging) {
        query.max_display_number = paging->max_number;
        query.offset = paging->offset;
        start_list_query(query);
    }
    const std::vector<std::int64_t> expanded = expanded_pendings();
    start_files_query(files_max_display(max_text), expanded);
    start_shelf_query(files_max_display(max_text), expanded);

    m_spinner.property_active() = false;
    m_refresh_button.set_sensitive(true);
    if (!paging) return std::unexpected(paging.error());
    return {};
}

void PendingTab::start_list_query(const TabQuery& query) {
    struct Answer {
        std::vector<hvlib::proto::ChangeInfo> infos;
        std::optional<std::string> local_host;
    };
    const std::uint64_t generation = ++m_list_generation.started;
    request::start<Answer>(
        m_tree_view,
        [login = m_login, query]() -> hvlib::Result<Answer> {
            std::optional<std::string> local_host;
            auto host_name = [&local_host]() -> hvlib::Result<std::string> {
                auto name = hvlib::path::get_host_name();
                if (name) local_host = *name;
                return name;
            };
            auto infos = query_change_lists(login, 0, query, k_log_target, host_name);
            if (!infos) return std::unexpected(infos.error());
            if (!local_host) {
                if (auto name = hvlib::path::get_host_name()) local_host = *name;
            }
            return Answer{std::move(*infos), std::move(local_host)};
        },
        [this, generation](hvlib::Result<Answer> answer) {
            // A failed query or an answer older than one shown changes nothing.
            if (!answer || generation <= m_list_generation.applied) return;
            m_list_generation.applied = generation;
            on_pendings_received(std::move(answer->infos), answer->local_host);
        });
}

void PendingTab::start_files_query(std::int64_t max_display, std::vector<std::int64_t> pendings) {
    const std::uint64_t generation = ++m_files_generation.started;
    request::start<PendingFileRows>(
        m_tree_view,
        [login = m_login, max_display, pendings = std::move(pendings)]() -> hvlib::Result<PendingFileRows> {
            auto batch = pending_files_worker(login, pendings, max_display);
            if (!batch) return std::unexpected(batch.error());
            // The rows, status pictures included, are made here, off the main thread.
            PendingFileRows rows;
            StatusPictures drawn;
            for (std::size_t i = 0; i < batch->pendings.size(); ++i) {
                PendingFiles files{.pending = batch->pendings[i].change,
                                   .count = batch->pendings[i].file_list.size(),
                                   .more = batch->more[i],
                                   .rows = std::vector<PendingRow>{}};
                for (const auto& status : batch->statuses[i])
                    files.rows->push_back(file_row_from_status(status, drawn));
                rows.push_back(std::move(files));
            }
            return rows;
        },
        [this, generation](hvlib::Result<PendingFileRows> batch) {
            if (!batch || generation <= m_files_generation.applied) return;
            m_files_generation.applied = generation;
            on_pending_files_received(std::move(*batch));
        });
}

void PendingTab::start_shelf_query(std::int64_t max_display, std::vector<std::int64_t> pendings) {
    const std::uint64_t generation = ++m_shelf_generation.started;
    request::start<std::vector<ShelvedGroup>>(
        m_tree_view,
        [login = m_login, max_display, pendings = std::move(pendings)] {
            return shelved_files_worker(login, pendings, max_display);
        },
        [this, generation](hvlib::Result<std::vector<ShelvedGroup>> groups) {
            if (!groups || generation <= m_shelf_generation.applied) return;
            m_shelf_generation.applied = generation;
            on_shelved_files_received(std::move(*groups));
        });
}

void PendingTab::on_pendings_received(std::vector<hvlib::proto::ChangeInfo> infos,
                                      const std::optional<std::string>& local_host) {
    std::vector<PendingRow> fresh;
    fresh.reserve(infos.size());
    for (auto& info : infos)
        fresh.push_back(pending_row_from_change(std::move(info), m_login, local_host));
    RowMerge merge = plan_pending_merge(read_top_level_rows(), std::move(fresh));
    append_pending_rows(std::nullopt, std::move(merge.append));
    rewrite_rows(std::nullopt, std::move(merge.rewrite));
    remove_rows(std::nullopt, merge.remove);
}

void PendingTab::finish_parent(const Gtk::TreeModel::iterator& parent, bool more, std::uint64_t count,
                               PendingRowKind count_kind) {
    if (more) {
        if (!has_child_of_kind(parent, PendingRowKind::More)) insert_row(parent, more_row());
    } else {
        remove_children_of_kind(parent, PendingRowKind::More);
    }
    remove_children_of_kind(parent, PendingRowKind::Loading);
    update_count_row(parent, count_kind, count);
}

void PendingTab::apply_files(PendingFiles& files) {
    // A pending gone from the tree, or whose files' status could not be had,
    // keeps what it shows; the others still take their answer.
    auto parent = find_pending_iter(files.pending);
    if (!parent || !files.rows) return;
    std::vector<PendingRow> present;
    for (PendingRow& row : read_child_rows(*parent))
        if (row.kind == PendingRowKind::File) present.push_back(std::move(row));
    RowMerge merge = plan_file_merge(present, std::move(*files.rows));
    append_pending_rows(parent, std::move(merge.append));
    rewrite_rows(parent, std::move(merge.rewrite));
    remove_rows(parent, merge.remove);
    finish_parent(*parent, files.more, files.count, PendingRowKind::FileCount);
}

void PendingTab::apply_shelf(ShelvedGroup& group) {
    auto shelf = find_bookshelf_iter(group.pending);
    if (!shelf) return;
    std::vector<std::string> present;
    for (const PendingRow& row : read_child_rows(*shelf))
        if (row.kind == PendingRowKind::ShelvedFile) present.push_back(row.label);
    ShelfMerge merge = plan_shelf_merge(present, group.files);
    std::vector<PendingRow> rows;
    for (auto& path : merge.append)
        rows.push_back(shelved_file_row(std::move(path)));
    append_shelved_rows(*shelf, std::move(rows));
    remove_rows(*shelf, merge.remove);
    finish_parent(*shelf, group.more, group.total, PendingRowKind::ShelveCount);
}

void PendingTab::on_pending_files_received(PendingFileRows batch) {
    // A newer answer replaces what is left of an older one; each pending's
    // files go in as one piece of work.
    auto shared = std::make_shared<PendingFileRows>(std::move(batch));
    m_slices.drop("files");
    for (std::size_t i = 0; i < shared->size(); ++i)
        m_slices.push("files", [this, shared, i] {
            apply_files((*shared)[i]);
            return ui::IdleSlices::Step::Done;
        });
    m_slices.run();
}

void PendingTab::on_shelved_files_received(std::vector<ShelvedGroup> groups) {
    auto shared = std::make_shared<std::vector<ShelvedGroup>>(std::move(groups));
    m_slices.drop("shelf");
    for (std::size_t i = 0; i < shared->size(); ++i)
        m_slices.push("shelf", [this, shared, i] {
            apply_shelf((*shared)[i]);
            return ui::IdleSlices::Step::Done;
        });
    m_slices.run();
}

// --- readings ------------------------------------------------------------------

std::vector<std::int64_t> PendingTab::expanded_pendings() const {
    std::vector<std::string> labels;
    auto& view = const_cast<Gtk::TreeView&>(m_tree_view);
    for (const auto& child : m_store->children()) {
        const auto path = m_store->get_path(child);
        if (!view.row_expanded(path)) continue;
        const PendingRow row = read_row(child);
        if (row.kind == PendingRowKind::Pending) labels.push_back(row.label);
    }
    return parse_change_numbers(labels, k_log_target);
}

std::vector<Gtk::TreeModel::iterator> PendingTab::selected_iters() const {
    std::vector<Gtk::TreeModel::iterator> iters;
    auto selection = const_cast<Gtk::TreeView&>(m_tree_view).get_selection();
    for (const auto& path : selection->get_selected_rows())
        if (auto iter = m_store->get_iter(path)) iters.push_back(iter);
    return iters;
}

std::vector<PendingRow> PendingTab::selected_rows() const {
    std::vector<PendingRow> rows;
    for (const auto& iter : selected_iters()) {
        PendingRow row = read_row(iter);
        if (row.kind == PendingRowKind::Pending || row.kind == PendingRowKind::File ||
            row.kind == PendingRowKind::ShelvedFile)
            rows.push_back(std::move(row));
    }
    return rows;
}

hvlib::Result<std::int64_t> PendingTab::pending_of_iter(const Gtk::TreeModel::iterator& iter) const {
    for (Gtk::TreeModel::iterator at = iter; at; at = at->parent()) {
        const PendingRow row = read_row(at);
        if (row.kind == PendingRowKind::Pending) return hvclib::integer::parse_i64(row.label);
    }
    return hvlib::fail("failed to get pending from iter");
}

std::optional<Gtk::TreeModel::iterator> PendingTab::row_at_drop_position(int x, int y) {
    Gtk::TreeModel::Path path;
    Gtk::TreeViewDropPosition position{};
    if (!m_tree_view.get_dest_row_at_pos(x, y, path, position)) return std::nullopt;
    auto iter = m_store->get_iter(path);
    if (!iter) return std::nullopt;
    return iter;
}

std::vector<PathOfPending> PendingTab::selected_of_kind(PendingRowKind kind) const {
    std::vector<PathOfPending> paths;
    for (const auto& iter : selected_iters()) {
        const PendingRow row = read_row(iter);
        if (row.kind != kind) continue;
        // A row that belongs to no pending cannot be acted on under one.
        if (auto pending = pending_of_iter(iter)) paths.push_back({.pending = *pending, .path = row.label});
    }
    return paths;
}

std::vector<std::int64_t> PendingTab::selected_pendings_of_kind(PendingRowKind kind) const {
    std::vector<std::int64_t> pendings;
    for (const auto& group : group_by_pending(selected_of_kind(kind)))
        pendings.push_back(group.pending);
    return pendings;
}

void PendingTab::with_selection_paths(std::function<void(std::vector<std::string>)> then) {
    auto split = split_pending_rows(selected_rows());
    const auto numbers = pending_numbers_of(split.pendings);
    if (numbers.empty()) {
        then(selection_paths({}, split.others));
        return;
    }
    start_request<std::vector<std::string>>(
        [login = m_login, numbers,
         others = std::move(split.others)]() -> hvlib::Result<std::vector<std::string>> {
            return resolve_selection_paths(login, numbers, others);
        },
        [then = std::move(then)](hvlib::Result<std::vector<std::string>> paths) {
            if (paths) then(std::move(*paths));
        });
}

// --- actions -------------------------------------------------------------------

void PendingTab::run_action(PendingAction action) {
    switch (action) {
    case PendingAction::Separator:
        return;
    case PendingAction::Submit:
        return submit_action();
    case PendingAction::Revert:
        return revert_action(false);
    case PendingAction::RevertIfUnchanged:
        return revert_action(true);
    case PendingAction::Lock:
        return lock_action(true);
    case PendingAction::Unlock:
        return lock_action(false);
    case PendingAction::ShowInArc:
        return show_in_arc_action();
    case PendingAction::OpenPath:
        return open_path_action();
    case PendingAction::ShelvePending:
        return shelve_pending_action();
    case PendingAction::ShelveFiles:
        return shelve_files_action();
    case PendingAction::NewPending:
        return new_pending_action();
    case PendingAction::EditPending:
        return edit_pending_action();
    case PendingAction::DeletePending:
        return delete_pending_action();
    case PendingAction::ViewPending:
        return view_pending_action();
    case PendingAction::GetPending:
        return get_pending_action();
    case PendingAction::GetFiles:
        return get_files_action();
    case PendingAction::UnshelvePending:
        return unshelve_pending_action();
    case PendingAction::UnshelveFiles:
        return unshelve_files_action();
    }
}

void PendingTab::revert_action(bool unchanged_only) {
    with_selection_paths([this, unchanged_only](std::vector<std::string> paths) {
        if (unchanged_only) {
            auto progress =
                dialog::progress::build_progress_dialog(m_login, tr("revert_if_unchanged"), m_app_sender);
            progress.window->show_all();
            dialog::progress::run_revert_unchanged(progress, {.files = std::move(paths)});
            return;
        }
        if (paths.empty()) return;
        std::shared_ptr<Gtk::Window> wait =
            dialog::show_wait_window(tr("revert_files__"), tr("reverting_files_in_pending__"));
        wait->show_all();
        request::start<std::monostate>(
            *wait,
            [login = m_login, paths = std::move(paths)]() -> hvlib::Result<std::monostate> {
                // The wrapper logs the outcome; refused or not, the views refresh.
                (void)func::revert::revert_files(login.server, login.user, login.uid, login.workspace, paths,
                                                 {}, "", false);
                return std::monostate{};
            },
            [sender = m_app_sender, wait](hvlib::Result<std::monostate>) {
                (void)sender.send(app::msg::Refresh{});
                wait->close();
            });
    });
}

void PendingTab::delete_pending_action() {
    const auto numbers = pending_numbers_of(selected_rows());
    if (numbers.empty()) return; // only files selected: nothing to delete
    start_request<std::monostate>(
        [login = m_login, numbers]() -> hvlib::Result<std::monostate> {
            auto done = func::change::delete_pendings(login.server, login.user, login.uid, login.workspace,
                                                      numbers, request::reply_bound());
            if (!done) return std::unexpected(done.error());
            return std::monostate{};
        },
        [this](hvlib::Result<std::monostate> done) {
            if (!done) {
                log_failure(done.error().detail);
                return;
            }
            (void)m_app_sender.send(app::msg::Refresh{});
        });
}

void PendingTab::lock_action(bool lock) {
    with_selection_paths([this, lock](std::vector<std::string> paths) {
        if (paths.empty()) return;
        start_request<std::monostate>(
            [login = m_login, lock, paths = std::move(paths)]() -> hvlib::Result<std::monostate> {
                // The wrappers log what the server reported; the views refresh either way.
                if (lock)
                    (void)func::lock::lock_files(login.server, login.user, login.uid, login.workspace, paths,
                                                 {}, "", request::reply_bound());
                else
                    (void)func::unlock::unlock_files(login.server, login.user, login.uid, login.workspace,
                                                     false, paths, {}, "");
                return std::monostate{};
            },
            [sender = m_app_sender](hvlib::Result<std::monostate>) {
                (void)sender.send(app::msg::Refresh{});
            });
    });
}

void PendingTab::show_in_arc_action() {
    with_selection_paths([sender = m_app_sender](std::vector<std::string> paths) {
        if (!paths.empty()) (void)sender.send(app::msg::ShowInArc{paths.front()});
    });
}

void PendingTab::open_path_action() {
    with_selection_paths([this](std::vector<std::string> paths) {
        if (paths.empty()) return;
        struct Located {
            std::string root;
            std::optional<std::string> local;
        };
        start_request<Located>(
            [login = m_login, path = paths.front()]() -> hvlib::Result<Located> {
                auto workspace = func::workspace::get_workspace(login.server, login.user, login.uid,
                                                                login.workspace, request::reply_bound());
                if (!workspace) return std::unexpected(workspace.error());
                const auto rules = hvlib::db::workspace::parse_mapping(*workspace);
                const auto mapped = hvlib::db::workspace::map_arc_to_local(path, rules);
                Located located{.root = workspace->root, .local = std::nullopt};
                if (mapped.is_mapped()) located.local = mapped.text();
                return located;
            },
            [this](hvlib::Result<Located> located) {
                if (!located) {
                    log_failure(located.error().detail);
                    return;
                }
                if (!located->local || !m_desktop) return;
                // The file manager is only ever shown a path inside the workspace.
                if (auto shown = func::open_in_explorer(*m_desktop, located->root, *located->local); !shown)
                    log_failure(shown.error().detail);
            });
    });
}

void PendingTab::submit_action() {
    const auto rows = selected_rows();
    const bool one_pending = rows.size() == 1 && rows.front().kind == PendingRowKind::Pending;
    with_selection_paths(
        [this, one_pending, numbers = pending_numbers_of(rows)](std::vector<std::string> paths) {
            if (!one_pending || numbers.empty()) {
                dialog::submit::open_submit_dialog(m_login, paths, "", m_app_sender);
                return;
            }
            start_request<std::string>(
                [login = m_login, numbers]() -> hvlib::Result<std::string> {
                    auto changes = func::change::get_changes(login.server, login.user, login.uid, numbers,
                                                             request::reply_bound());
                    if (!changes) return std::unexpected(changes.error());
                    if (changes->empty() || !changes->front().desc) return std::string();
                    return *changes->front().desc;
                },
                [this, paths = std::move(paths)](hvlib::Result<std::string> description) {
                    if (!description) {
                        log_failure(description.error().detail);
                        return;
                    }
                    dialog::submit::open_submit_dialog(m_login, paths, *description, m_app_sender);
                });
        });
}

void PendingTab::new_pending_action() {
    open_new_pending_dialog(m_login, m_app_sender);
}

void PendingTab::edit_pending_action() {
    auto numbers = pending_numbers_of(selected_rows());
    if (numbers.size() != 1) {
        open_edit_pending_dialog(m_login, numbers, edit_initial_description(numbers.size(), std::nullopt),
                                 m_app_sender);
        return;
    }
    start_request<std::optional<std::string>>(
        [login = m_login, numbers]() -> hvlib::Result<std::optional<std::string>> {
            auto changes = func::change::get_changes(login.server, login.user, login.uid, numbers,
                                                     request::reply_bound());
            if (!changes) return std::unexpected(changes.error());
            if (changes->empty()) return std::optional<std::string>();
            return changes->front().desc;
        },
        [this, numbers](hvlib::Result<std::optional<std::string>> current) {
            if (!current) {
                log_failure(current.error().detail);
                return;
            }
            open_edit_pending_dialog(m_login, numbers, edit_initial_description(1, *current), m_app_sender);
        });
}

void PendingTab::view_pending_action() {
    const auto rows = selected_rows();
    if (rows.empty()) return;
    auto number = hvclib::integer::parse_i64(rows.front().label);
    if (!number) {
        log_failure(number.error().detail);
        return;
    }
    start_request<std::vector<hvlib::proto::PendingFileInfo>>(
        [login = m_login, number = *number] {
            return func::pending::get_pending_files(login.server, login.user, login.uid, {number});
        },
        logged<std::vector<hvlib::proto::PendingFileInfo>>([](const auto& infos) {
            if (!infos.empty()) open_pending_details(infos.front());
        }));
}

void PendingTab::shelve_pending_action() {
    print_line("--> shelve_pending_action");
    const auto numbers = pending_numbers_of(selected_rows());
    if (numbers.empty()) return;
    for (auto n : numbers)
        print_line("--> pending " + std::to_string(n));
    // Each selected pending is shelved under its own number.
    start_request<std::vector<hvlib::proto::PendingFileInfo>>(
        [login = m_login, numbers] {
            return func::pending::get_pending_files(login.server, login.user, login.uid, numbers);
        },
        logged<std::vector<hvlib::proto::PendingFileInfo>>([this](const auto& infos) {
            for (const auto& info : infos) {
                if (info.file_list.empty())
                    hvlib::log::warn(k_log_target, "no files in pending " + std::to_string(info.change));
                else
                    dialog::shelve::open_shelve_dialog(m_login, info.change, info.file_list, m_app_sender);
            }
        }));
}

void PendingTab::shelve_files_action() {
    print_line("--> shelve_files_action");
    const auto groups = group_by_pending(selected_of_kind(PendingRowKind::File));
    if (groups.empty()) {
        if (auto iters = selected_iters(); !iters.empty())
            if (auto pending = pending_of_iter(iters.front()))
                hvlib::log::warn(k_log_target,
                                 "no files to be shelved in pending " + std::to_string(*pending));
        return;
    }
    for (const auto& group : groups) {
        print_line("pending --> " + std::to_string(group.pending));
        dialog::shelve::open_shelve_dialog(m_login, group.pending, group.paths, m_app_sender);
    }
}

void PendingTab::unshelve_pending_action() {
    const auto pendings = selected_pendings_of_kind(PendingRowKind::Bookshelf);
    if (pendings.empty()) return;
    start_request<std::monostate>(
        [login = m_login, pendings]() -> hvlib::Result<std::monostate> {
            auto listed = hvclib::shelve::list_shelved(login.server, login.user, login.uid, login.workspace,
                                                       pendings, "", request::reply_bound());
            if (!listed) return std::unexpected(listed.error());
            for (auto& [pending, paths] : *listed) {
                if (paths.empty()) continue; // nothing on this shelf: nothing is sent
                (void)func::shelve::unshelve_files(login.server, login.user, login.uid, login.workspace,
                                                   pending, std::move(paths), "");
            }
            return std::monostate{};
        },
        [this](hvlib::Result<std::monostate> done) {
            if (!done) {
                log_failure(done.error().detail);
                return;
            }
            (void)m_app_sender.send(app::msg::RefreshTab{});
        });
}

void PendingTab::unshelve_files_action() {
    print_line("--> unshelve_files_action");
    auto groups = group_by_pending(selected_of_kind(PendingRowKind::ShelvedFile));
    if (groups.empty()) return;
    start_request<std::monostate>(
        [login = m_login, groups = std::move(groups)]() -> hvlib::Result<std::monostate> {
            for (const auto& group : groups)
                (void)func::shelve::unshelve_files(login.server, login.user, login.uid, login.workspace,
                                                   group.pending, group.paths, "");
            return std::monostate{};
        },
        [sender = m_app_sender](hvlib::Result<std::monostate>) {
            (void)sender.send(app::msg::RefreshTab{});
        });
}

void PendingTab::get_pending_action() {
    const auto pendings = selected_pendings_of_kind(PendingRowKind::Bookshelf);
    if (pendings.empty()) return;
    start_request<std::vector<hvclib::shelve::ShelvedTexts>>(
        [login = m_login, pendings] {
            return hvclib::shelve::list_shelved(login.server, login.user, login.uid, login.workspace,
                                                pendings, "", request::reply_bound());
        },
        logged<std::vector<hvclib::shelve::ShelvedTexts>>([this](const auto& groups) {
            for (const auto& [pending, paths] : groups) {
                if (paths.empty())
                    hvlib::log::warn(k_log_target, "no shelved files in pending " + std::to_string(pending));
                else
                    dialog::shelve::open_get_shelved_dialog(m_login, pending, paths, m_app_sender);
            }
        }));
}

void PendingTab::get_files_action() {
    for (const auto& group : group_by_pending(selected_of_kind(PendingRowKind::ShelvedFile)))
        dialog::shelve::open_get_shelved_dialog(m_login, group.pending, group.paths, m_app_sender);
}

// --- events --------------------------------------------------------------------

bool PendingTab::on_button_press(GdkEventButton* event) {
    const int x = static_cast<int>(event->x);
    const int y = static_cast<int>(event->y);
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    int cell_x = 0;
    int cell_y = 0;
    std::optional<Gtk::TreeModel::Path> clicked;
    if (m_tree_view.get_path_at_pos(x, y, path, column, cell_x, cell_y)) clicked = path;
    auto selection = m_tree_view.get_selection();

    if (event->type == GDK_BUTTON_PRESS && event->button == 3) {
        show_pending_menu(event, clicked);
        return true;
    }
    if (event->type == GDK_2BUTTON_PRESS && event->button == 1) {
        if (clicked) {
            const auto kind = read_row(m_store->get_iter(*clicked)).kind;
            if (kind == PendingRowKind::Pending || kind == PendingRowKind::Bookshelf) {
                if (m_tree_view.row_expanded(*clicked))
                    m_tree_view.collapse_row(*clicked);
                else
                    m_tree_view.expand_row(*clicked, false);
            }
        }
        return false;
    }
    if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
        if (!clicked) {
            selection->unselect_all();
            return false;
        }
        m_press_was_on_selected = selection->is_selected(*clicked);
        return m_press_was_on_selected && selection->count_selected_rows() >= 2;
    }
    return false;
}

bool PendingTab::on_button_release(GdkEventButton* event) {
    const guint state = event->state & 0x7fffffffu;
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    int cell_x = 0;
    int cell_y = 0;
    const bool on_row = m_tree_view.get_path_at_pos(static_cast<int>(event->x), static_cast<int>(event->y),
                                                    path, column, cell_x, cell_y);
    auto selection = m_tree_view.get_selection();
    if (state == (GDK_CONTROL_MASK | GDK_BUTTON1_MASK)) {
        print_line("ctrl release");
        if (on_row && m_press_was_on_selected && selection->is_selected(path)) selection->unselect(path);
        return true;
    }
    if (state == (GDK_SHIFT_MASK | GDK_BUTTON1_MASK)) {
        print_line("shift release");
        return true;
    }
    if (!m_drag_begun && on_row) {
        selection->unselect_all();
        selection->select(path);
    }
    m_drag_begun = false;
    return false;
}

bool PendingTab::on_key_press(GdkEventKey* event) {
    if (m_tree_view.get_selection()->count_selected_rows() == 0) return false;
    const gchar* name = gdk_keyval_name(event->keyval);
    if (name != nullptr && std::string_view(name) == "Delete") delete_pending_action();
    return false;
}

void PendingTab::on_row_expanded(const Gtk::TreeModel::iterator& iter, const Gtk::TreeModel::Path&) {
    if (read_row(iter).kind != PendingRowKind::Pending || m_refresh_idle.connected()) return;
    // Rows expanded together (expand all) make one refresh.
    m_refresh_idle = Glib::signal_idle().connect([this] {
        (void)refresh();
        return false;
    });
}

void PendingTab::show_pending_menu(GdkEventButton* event,
                                   const std::optional<Gtk::TreeModel::Path>& clicked) {
    auto selection = m_tree_view.get_selection();
    std::vector<PendingRowKind> kinds;
    if (clicked) {
        if (!selection->is_selected(*clicked)) {
            selection->unselect_all();
            selection->select(*clicked);
        }
        const PendingRow clicked_row = read_row(m_store->get_iter(*clicked));
        const auto rows = selected_rows();
        if (std::ranges::find(rows, clicked_row) == rows.end()) kinds.push_back(clicked_row.kind);
        for (const auto& row : rows)
            kinds.push_back(row.kind);
    }
    if (m_menu) m_menu->popdown();
    m_menu = std::make_unique<Gtk::Menu>();
    for (const MenuEntry& entry : menu_entries(choose_pending_menu(clicked.has_value(), kinds))) {
        if (entry.action == PendingAction::Separator) {
            m_menu->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
            continue;
        }
        auto* item = Gtk::manage(new Gtk::MenuItem(tr(entry.key)));
        item->signal_activate().connect([this, action = entry.action] { run_action(action); });
        m_menu->append(*item);
    }
    m_menu->show_all();
    m_menu->attach_to_widget(m_tree_view);
    m_menu->popup_at_pointer(reinterpret_cast<GdkEvent*>(event));
}

void PendingTab::on_drag_begin(const Glib::RefPtr<Gdk::DragContext>&) {
    print_line("begin drag------");
    m_drag_begun = true;
    // The files of selected pendings come from the server; they are asked for
    // now, so that the drop finds them ready.
    m_drag_paths = std::make_shared<std::optional<std::vector<std::string>>>();
    with_selection_paths(
        [ready = m_drag_paths](std::vector<std::string> paths) { *ready = std::move(paths); });
}

void PendingTab::on_drag_data_get(const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint,
                                  guint) {
    // Not known yet (the server has not answered): the drag carries nothing.
    if (!*m_drag_paths) return;
    const auto uris = treeview::encode_drag_paths(**m_drag_paths);
    std::vector<const gchar*> list;
    for (const auto& uri : uris)
        list.push_back(uri.c_str());
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data.gobj(), const_cast<gchar**>(list.data()));
}

void PendingTab::on_drag_data_received(const Glib::RefPtr<Gdk::DragContext>&, int x, int y,
                                       const Gtk::SelectionData& data, guint, guint) {
    drop_uris(uri_list_of(data), x, y);
}

void PendingTab::drop_uris(const std::vector<std::string>& uris, int x, int y) {
    if (treeview::decode_drag_paths(uris, "/").empty() && treeview::decode_drag_paths(uris, "").empty())
        return;
    auto iter = row_at_drop_position(x, y);
    if (!iter) return;
    const auto action = drop_action(read_row(*iter).kind);
    if (action == DropAction::Nothing) return;
    auto pending = pending_of_iter(*iter);
    if (!pending) return;
    // Only paths of the server's tree or of this workspace are taken; the
    // workspace's folder is asked for before anything is moved.
    struct Dropped {
        std::vector<std::string> paths;
        bool moved = false;
        std::optional<std::string> move_error;
    };
    const bool move = action == DropAction::Move;
    print_line(std::string(move ? "debug1" : "debug2") + " -- pending ------------" +
               std::to_string(*pending));
    start_request<Dropped>(
        [login = m_login, uris, move, target = *pending]() -> hvlib::Result<Dropped> {
            auto workspace = func::workspace::get_workspace(login.server, login.user, login.uid,
                                                            login.workspace, request::reply_bound());
            if (!workspace) return std::unexpected(workspace.error());
            Dropped dropped{.paths = treeview::decode_drag_paths(uris, workspace->root),
                            .moved = false,
                            .move_error = std::nullopt};
            if (!move || dropped.paths.empty()) return dropped;
            auto done = func::pending::move_to_pending(login.server, login.user, login.uid, login.workspace,
                                                       dropped.paths, {}, target, "", request::reply_bound());
            dropped.moved = true;
            if (!done) dropped.move_error = done.error().detail;
            return dropped;
        },
        [this, target = *pending](hvlib::Result<Dropped> dropped) {
            if (!dropped) {
                log_failure(dropped.error().detail);
                return;
            }
            if (dropped->move_error) log_failure(*dropped->move_error);
            // Refused or not, the tab shows what the server now holds.
            if (dropped->moved)
                (void)m_app_sender.send(app::msg::RefreshTab{std::string("pending")});
            else if (!dropped->paths.empty())
                dialog::shelve::open_shelve_dialog(m_login, target, dropped->paths, m_app_sender);
        });
}

std::unique_ptr<TabPage> build_pending_tab(const LoginInfo& login, const app::AppSender& app_sender,
                                           std::shared_ptr<desktop::Desktop> desktop) {
    return std::make_unique<PendingTab>(login, app_sender, std::move(desktop));
}

} // namespace hvui::ui::tabs::pending
