/*
 * Moves pending-tab rows between PendingRow records and the eleven columns of the GTK tree store.
 * icon_pixbuf caches one pixbuf per icon key and remembers which icon made each pixbuf, so
 * read_row can turn a stored pixbuf back into a PendingIcon. RowValues builds the cells that
 * write_row and insert_row hand to the store in one call. append_pending_rows asks
 * plan_row_inserts where new rows belong so they land in sorted place, and gives each new
 * top-level row three placeholder children. find_pending_iter keeps an index from pending numbers
 * to top-level rows that is checked on each use and rebuilt on a miss; remove_rows clears it
 * whenever top-level rows may go.
 */
#include "hvclib/src/integer.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/ui/row_inserts.hpp"
#include "hvui/src/ui/tabs/pending/pending_tab.hpp"
#include "hvui/src/ui/tabs/pending/pending_tab_parts.hpp"

#include <unordered_set>

namespace hvui::ui::tabs::pending {

using namespace parts;

namespace {

std::string icon_key(const PendingIcon& icon) {
    std::string key = std::to_string(static_cast<int>(icon.shape)) + ":" + icon.name;
    if (icon.tint) key += *icon.tint == submit::Owner::Own ? ":own" : ":other";
    return key;
}

} // namespace

// --- icons and rows ------------------------------------------------------------

Glib::RefPtr<Gdk::Pixbuf> PendingTab::icon_pixbuf(const PendingIcon& icon) {
    const std::string key = icon_key(icon);
    // A cache hit returns the stored pixbuf, so each key's pixbuf is built once and the reverse
    // map below gets one entry per pixbuf.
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
        // A Status icon with no image is drawn blank.
        pixbuf = icon.image ? global::create_pixbuf(*icon.image) : global::make_blank_icon();
        break;
    }
    m_icons.emplace(key, pixbuf);
    // The reverse entry is keyed by the raw GdkPixbuf pointer, which is what gtk_tree_model_get
    // hands back in read_row; it is stored without its image, so a row read back carries none.
    PendingIcon kept = icon;
    kept.image = nullptr;
    m_icon_of_pixbuf.emplace(pixbuf->gobj(), std::move(kept));
    return pixbuf;
}

// Reads every cell of one row back into a PendingRow; an icon pixbuf this tab did not make leaves
// row.icon at its default.
PendingRow PendingTab::read_row(const Gtk::TreeModel::iterator& iter, LabelText label_text) const {
    // The C API takes a non-const iterator, hence the cast.
    GtkTreeIter* it = const_cast<GtkTreeIter*>(iter.get_gobject_if_not_end());
    guint kind = 0;
    GdkPixbuf* icon = nullptr;
    gchar* label = nullptr;
    // Filled in column order: version, user, host, workspace, time text, description.
    gchar* texts[6] = {};
    gint64 pending = -1;
    gint64 time = -1;
    // gtk_tree_model_get returns a new reference for the pixbuf and newly allocated strings, so
    // the pixbuf is unreferenced below and each string goes through take_text.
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
    row.label = take_text(label).value_or("");
    // With LabelText::Trimmed the label is trimmed here, the form the row comparisons and lookups
    // below work on.
    if (label_text == LabelText::Trimmed) row.label = trimmed_label(row.label);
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
    // The columns array is the identity 0 to 10, so each store column is set exactly once; the k_*
    // column constants must cover those eleven indices, since each GValue has to be initialised
    // here before the destructor unsets it.
    RowValues(PendingTab& tab, const PendingRow& row) {
        for (int column = 0; column < k_count; ++column)
            m_columns[column] = column;
        init(k_kind, G_TYPE_UINT);
        g_value_set_uint(&m_values[k_kind], static_cast<guint>(row.kind));
        init(k_icon, GDK_TYPE_PIXBUF);
        // This may build and cache the pixbuf; g_value_set_object takes its own reference to it.
        g_value_set_object(&m_values[k_icon], tab.icon_pixbuf(row.icon)->gobj());
        init(k_label, G_TYPE_STRING);
        g_value_set_string(&m_values[k_label], row.label.c_str());
        set_text(k_version, row.version);
        set_text(k_user, row.user);
        set_text(k_host, row.host);
        set_text(k_workspace, row.workspace);
        set_text(k_time_text, row.time_text);
        // The description is stored in its shown form, and an absent one becomes an unset cell.
        if (row.description)
            set_text(k_description, description_as_shown(*row.description));
        else
            set_text(k_description, std::nullopt);
        init(k_pending, G_TYPE_INT64);
        // An absent pending number or time is stored as -1.
        g_value_set_int64(&m_values[k_pending], row.pending.value_or(-1));
        init(k_time, G_TYPE_INT64);
        g_value_set_int64(&m_values[k_time], row.time.value_or(-1));
    }
    // Releases the string copies and the pixbuf reference the values hold once the store has taken
    // its own.
    ~RowValues() {
        for (auto& value : m_values)
            g_value_unset(&value);
    }
    // A copy would unset the same GValues twice.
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

// Replaces all eleven cells of an existing row in one call.
void PendingTab::write_row(const Gtk::TreeModel::iterator& iter, const PendingRow& row) {
    RowValues values(*this, row);
    gtk_tree_store_set_valuesv(m_store->gobj(), const_cast<GtkTreeIter*>(iter.get_gobject_if_not_end()),
                               values.columns(), values.values(), RowValues::k_count);
}

// Position -1 appends; the returned iterator stays valid because tree store iterators persist
// while the row exists.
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

// Reads the rows already present before inserting any, so every planned position refers to that
// list. Each new top-level row gets a loading row, a file count row of 0 and a bookshelf row as
// children; rows under a parent get none.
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
        // Only a row inserted at position 0 can push the shown first row down, so only then is the
        // view scrolled back to it.
        if (keep_top && insert.position == 0) m_tree_view.scroll_to_row(m_store->get_path(iter), 0.0);
    }
}

// Plans where each fresh row goes among the present ones. Both lists are keyed by kind and trimmed
// label and ordered by compare_rows in the tab's label direction; when the store itself sorts
// descending on the label, every comparison is negated, for example a result of 1 becomes -1.
std::vector<ui::RowInsert> PendingTab::plan_row_inserts(const std::vector<PendingRow>& present,
                                                        const std::vector<PendingRow>& fresh) const {
    gint column = 0;
    GtkSortType type = GTK_SORT_ASCENDING;
    const bool sorted =
        gtk_tree_sortable_get_sort_column_id(GTK_TREE_SORTABLE(m_store->gobj()), &column, &type);
    if (sorted && column != k_label) {
        // Sorted by another column: the store places each row itself.
        std::vector<ui::RowInsert> at_end;
        // k_at_end becomes position -1 (append) in insert_position.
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
    // An unsorted store is never reversed, so rows follow compare_rows alone.
    const bool reversed = sorted && type == GTK_SORT_DESCENDING;
    const bool ascending = m_label_ascending;
    return ui::plan_inserts<SortKey>(keys(present), keys(fresh),
                                     [reversed, ascending](const SortKey& a, const SortKey& b) {
                                         const int order = compare_rows(a, b, ascending);
                                         return reversed ? -order : order;
                                     });
}

// k_at_end maps to -1, which the GTK insert call treats as append.
int PendingTab::insert_position(const ui::RowInsert& insert) {
    return insert.position == k_at_end ? -1 : static_cast<int>(insert.position);
}

// Shelved rows are appended in the given order, and a parent gets a single shelve count row of 0
// the first time rows arrive.
void PendingTab::append_shelved_rows(const Gtk::TreeModel::iterator& parent, std::vector<PendingRow> rows) {
    if (rows.empty()) return;
    for (const PendingRow& row : rows)
        insert_row(parent, row);
    if (!has_child_of_kind(parent, PendingRowKind::ShelveCount)) insert_row(parent, shelve_count_row(0));
}

// Only FileCount and ShelveCount rows are counts; any other kind, or a parent without such a
// child, changes nothing. The first child of the kind is rewritten, and only when its cells
// differ, so an unchanged count causes no store change.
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

// Each new row replaces the first child with the same kind and trimmed label; a row with no such
// child is dropped. This is one scan of the children per row.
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
    // The labels are compared with the labels as stored, read without trimming.
    if (labels.empty()) return;
    const std::unordered_set<std::string> doomed(labels.begin(), labels.end());
    // Erased rows would leave stale iterators in the index, so it is emptied before any top-level
    // removal and rebuilt on the next lookup.
    if (!parent) m_pending_index.clear(); // its rows may go
    const auto children = parent ? (*parent)->children() : m_store->children();
    for (auto child = children.begin(); child != children.end();) {
        // erase returns the iterator after the removed row, so the loop advances only when nothing
        // is erased.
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

// Gives a number only for a Pending row whose trimmed label is the number written the way
// std::to_string writes it; a label such as "0012" is refused, because std::to_string(12) is "12".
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
        // A stored iterator is used only while it still points at a row with the same pending
        // number.
        if (found == m_pending_index.end() || pending_number_at(found->second) != pending)
            return std::nullopt;
        return found->second;
    };
    if (auto iter = lookup()) return iter;
    m_pending_index.clear();
    for (const auto& child : m_store->children()) {
        // try_emplace keeps the first row for a number that appears twice.
        if (auto number = pending_number_at(child)) m_pending_index.try_emplace(*number, child);
    }
    // A number with no matching row still gives nullopt after the rebuild, so each such lookup
    // scans all top-level rows.
    return lookup();
}

// Gives the first Bookshelf child of the top-level row for the pending, or nullopt when either is
// absent.
std::optional<Gtk::TreeModel::iterator> PendingTab::find_bookshelf_iter(std::int64_t pending) const {
    auto parent = find_pending_iter(pending);
    if (!parent) return std::nullopt;
    for (const auto& child : (*parent)->children())
        if (read_row(child).kind == PendingRowKind::Bookshelf) return Gtk::TreeModel::iterator(child);
    return std::nullopt;
}

} // namespace hvui::ui::tabs::pending
