/*
 * Shows either the server (arc) tree or the workspace tree as a sorted tree store whose folders
 * load on a worker through request::start. Each load gets a generation number, and apply gives
 * each folder's answer to a FolderFill that m_slices runs a step at a time. A fill finds the
 * folder's row, reads its children, plans the difference with the scan, and then adds, updates and
 * removes one row per slice. A folder row holds a "Loading..." placeholder child until real rows
 * arrive, which keeps it expandable; expanding it triggers its load. Pointer, key and menu events
 * are gathered into facts, decided by helpers such as on_press and on_release, and applied here,
 * while operations go through the dialogs and sender in m_context.
 */
#include "hvui/src/ui/treeview/file_tree.hpp"

#include "hvlib/src/log.hpp"
#include "hvlib/src/logger.hpp"
#include "hvui/src/filetree/drag_paths.hpp"
#include "hvui/src/filetree/row_diff.hpp"
#include "hvui/src/filetree/row_order.hpp"
#include "hvui/src/filetree/tooltip_content.hpp"
#include "hvui/src/filetree/tree_paths.hpp"
#include "hvui/src/func/explorer.hpp"
#include "hvui/src/func/lock.hpp"
#include "hvui/src/func/workspace.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/global/icon_table.hpp"
#include "hvui/src/global/status_icon.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "hvui/src/ui/dialog/revert.hpp"
#include "hvui/src/ui/dialog/short_operation.hpp"
#include "hvui/src/ui/treeview/described_icon.hpp"
#include "hvui/src/window_of.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <gtkmm/clipboard.h>
#include <gtkmm/grid.h>
#include <gtkmm/image.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/tooltip.h>
#include <gtkmm/treerowreference.h>
#include <iostream>
#include <variant>

namespace hvui::ui::treeview {

namespace {

using Iter = Gtk::TreeModel::iterator;

// The raw C calls address cells by these numbers, while the gtkmm calls use m_columns, so both
// have to name the same store columns.
constexpr int k_icon_column = 0;
constexpr int k_name_column = 1;
constexpr int k_revision_column = 2;
constexpr int k_kind_column = 3;
constexpr int k_changed_column = 4;
constexpr int k_status_column = 5;

using StatusPtr = std::shared_ptr<const StatusItem>;

// The values of one row, set in one call so that the store sorts it once.
class RowValues {
  public:
    // Only the values that next initialised are unset, which releases the pixbuf reference, the
    // copied string and the boxed status pointer.
    ~RowValues() {
        for (int i = 0; i < m_count; ++i)
            g_value_unset(&m_values[i]);
    }
    void pixbuf(const Glib::RefPtr<Gdk::Pixbuf>& icon) {
        auto& v = next(k_icon_column, GDK_TYPE_PIXBUF);
        g_value_set_object(&v, icon ? icon->gobj() : nullptr);
    }
    // A missing text is stored as NULL, and compare_store_rows and read_row both keep that apart
    // from an empty text.
    void text(int column, const std::optional<std::string>& text) {
        auto& v = next(column, G_TYPE_STRING);
        g_value_set_string(&v, text ? text->c_str() : nullptr);
    }
    void number(int column, unsigned number) {
        auto& v = next(column, G_TYPE_UINT);
        g_value_set_uint(&v, number);
    }
    // The shared pointer is boxed in its Glib::Value type and copied into the slot, so the row
    // owns its own reference once the wrapper goes.
    void status(StatusPtr status) {
        Glib::Value<StatusPtr> wrapped;
        wrapped.init(Glib::Value<StatusPtr>::value_type());
        wrapped.set(std::move(status));
        auto& v = next(k_status_column, Glib::Value<StatusPtr>::value_type());
        g_value_copy(wrapped.gobj(), &v);
    }
    int* columns() { return m_columns; }
    GValue* values() { return m_values; }
    [[nodiscard]] int count() const { return m_count; }

  private:
    // The arrays hold six entries. A non-placeholder row fills all six (icon, name, revision,
    // kind, changed, status) and a placeholder fills two, so each column may be written at most
    // once per RowValues.
    GValue& next(int column, GType type) {
        m_columns[m_count] = column;
        GValue& v = m_values[m_count++];
        g_value_init(&v, type);
        return v;
    }
    int m_columns[6] = {};
    GValue m_values[6] = {};
    int m_count = 0;
};

// The fields that choose a row's icon, as one text.
std::string icon_key(const TreeItem& item) {
    std::string key =
        std::to_string(static_cast<int>(item.kind)) + std::to_string(static_cast<int>(item.changed));
    if (item.kind == TreeItemKind::Folder || !item.status) return key;
    const StatusItem& s = *item.status;
    auto flag = [&key](bool on) { key += on ? '1' : '0'; };
    flag(s.version_count.has_value());
    flag(s.mod_time && s.size && *s.size); // the workspace holds a copy
    flag(s.version && s.version_count && *s.version == *s.version_count);
    flag(s.version && *s.version > 0);
    flag(s.last_is_deleted.value_or(false));
    flag(s.self_lock_pending.has_value());
    flag(s.other_lock_pending.has_value());
    key += '|';
    if (s.self_edit_pending && s.self_edit_op) key += *s.self_edit_op;
    key += '|';
    if (s.other_edit_pending_list && !s.other_edit_pending_list->empty() && s.other_edit_op_list)
        for (const auto& op : *s.other_edit_op_list)
            key += op + ",";
    return key;
}

// The values of an item's row; `icon` is the row's status icon.
void fill_values(RowValues& values, const TreeItem& item, const Glib::RefPtr<Gdk::Pixbuf>& icon) {
    // A placeholder sets only its name and kind, leaving icon, revision, changed and status unset.
    // read_row looks at the kind first for that reason.
    if (item.kind == TreeItemKind::Placeholder) {
        values.text(k_name_column, item.name);
        values.number(k_kind_column, static_cast<unsigned>(TreeItemKind::Placeholder));
        return;
    }
    values.pixbuf(icon);
    values.text(k_name_column, item.name);
    values.text(k_revision_column, item.kind == TreeItemKind::File ? revision_text(item) : std::nullopt);
    values.number(k_kind_column, static_cast<unsigned>(item.kind));
    values.number(k_changed_column, static_cast<unsigned>(item.changed));
    // The status is copied into a new shared object, so the row does not share the scan item's
    // status.
    values.status(item.status ? std::make_shared<const StatusItem>(*item.status) : nullptr);
}

// Sort function of the name column. It fetches kind and name of both rows, lets compare_rows
// decide with the direction given as data, and frees the fetched name copies.
gint compare_store_rows(GtkTreeModel* model, GtkTreeIter* a, GtkTreeIter* b, gpointer data) {
    const auto direction = *static_cast<SortDirection*>(data);
    guint kind_a = 0, kind_b = 0;
    gchar* name_a = nullptr;
    gchar* name_b = nullptr;
    gtk_tree_model_get(model, a, k_kind_column, &kind_a, k_name_column, &name_a, -1);
    gtk_tree_model_get(model, b, k_kind_column, &kind_b, k_name_column, &name_b, -1);
    auto text = [](const gchar* name) {
        return name != nullptr ? std::optional<std::string_view>(name) : std::nullopt;
    };
    const int order = compare_rows(kind_a, text(name_a), kind_b, text(name_b), direction);
    g_free(name_a);
    g_free(name_b);
    return order;
}

// Destroy notify of the direction copy. It runs when install_sort replaces the function or the
// store goes away, so each copy is deleted once.
void free_sort_flag(gpointer data) {
    delete static_cast<SortDirection*>(data);
}

// What the row's icon shows, in words, for assistive technology.
std::string icon_text(const TreeItem& item) {
    std::string text;
    for (const auto key : global::status_icon_text_keys_of(item))
        text += (text.empty() ? "" : ", ") + i18n::tr(key);
    return text;
}

// No newline follows the last line, so a single path copies as the path alone.
std::string joined_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i > 0 ? "\n" : "") + lines[i];
    return text;
}

} // namespace

// Runs on the worker started by refresh, reading the login's workspace record.
hvlib::Result<hvlib::proto::WorkspaceItem> fetch_workspace(const LoginInfo& login) {
    return func::workspace::get_workspace(login.server, login.user, login.uid, login.workspace,
                                          request::reply_bound());
}

// Construction goes through create because connect takes weak_from_this, which is only usable once
// a shared_ptr owns the tree.
std::shared_ptr<FileTree> FileTree::create(TreeKind kind, TreeContext context,
                                           hvlib::proto::WorkspaceItem workspace) {
    std::shared_ptr<FileTree> tree(new FileTree(kind, std::move(context), std::move(workspace)));
    tree->connect();
    // The first load is a refresh with the record just read: it writes the same lines.
    tree->refresh_started();
    tree->reload();
    return tree;
}

// m_mapping is parsed from the member, not the moved-from parameter, so m_workspace has to be
// initialised before it.
FileTree::FileTree(TreeKind kind, TreeContext context, hvlib::proto::WorkspaceItem workspace)
    : m_kind(kind), m_context(std::move(context)), m_workspace(std::move(workspace)),
      m_mapping(hvlib::db::workspace::parse_mapping(m_workspace)) {
    m_scrolled.set_shadow_type(Gtk::SHADOW_ETCHED_IN);
    m_scrolled.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
    m_view.set_vexpand(true);
    m_view.set_headers_visible(false);
    m_scrolled.add(m_view);

    m_store = Gtk::TreeStore::create(m_columns);
    // The sort function is installed for the name column, and that column is then made the active
    // one, so the store keeps rows ordered by compare_store_rows.
    install_sort(SortDirection::Ascending);
    m_store->set_sort_column(k_name_column, Gtk::SORT_ASCENDING);
    m_view.set_model(m_store);
    m_view.set_search_column(k_name_column);
    m_view.get_selection()->set_mode(Gtk::SELECTION_MULTIPLE);

    // A single column packs icon, name and revision side by side, since the headers are hidden.
    auto* column = Gtk::manage(new Gtk::TreeViewColumn());
    column->set_spacing(5);
    auto* icon = make_described_icon_renderer();
    auto* name = Gtk::manage(new Gtk::CellRendererText());
    auto* revision = Gtk::manage(new Gtk::CellRendererText());
    column->pack_start(*icon, false);
    column->pack_start(*name, false);
    column->pack_start(*revision, false);
    // The described renderer names each cell after the description of this pixbuf.
    column->add_attribute(icon->property_pixbuf(), m_columns.icon);
    column->add_attribute(name->property_text(), m_columns.name);
    column->add_attribute(revision->property_text(), m_columns.revision);
    m_view.append_column(*column);

    m_page.pack_start(m_scrolled, true, true, 0);
}

void FileTree::install_sort(SortDirection direction) {
    m_sort_direction = direction;
    gtk_tree_sortable_set_sort_func(GTK_TREE_SORTABLE(m_store->gobj()), k_name_column, &compare_store_rows,
                                    new SortDirection(direction), &free_sort_flag);
}

void FileTree::connect() {
    // URI lists are accepted from this application and from others, and drags only copy.
    const std::vector<Gtk::TargetEntry> targets{Gtk::TargetEntry("text/uri-list", Gtk::TARGET_SAME_APP, 0),
                                                Gtk::TargetEntry("text/uri-list", Gtk::TARGET_OTHER_APP, 0)};
    // Gdk::MODIFIER_MASK includes the button masks, so a drag can start with any button.
    m_view.drag_source_set(targets, Gdk::MODIFIER_MASK, Gdk::ACTION_COPY);
    m_view.drag_dest_set(targets, Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_COPY);
    // A drop on a tree changes nothing but the lines it prints; the toolkit ends it by itself.
    m_view.signal_drag_data_received().connect(
        [](const Glib::RefPtr<Gdk::DragContext>&, int, int, const Gtk::SelectionData& data, guint info,
           guint) {
            // The received URIs are only printed through drop_lines, together with the target and
            // info.
            std::vector<std::string> uris;
            for (const auto& uri : data.get_uris())
                uris.push_back(uri.raw());
            std::cout << drop_lines(info, data.get_target(), uris) << std::flush;
        },
        false);
    // m_dragging tells the release handler that a drag happened. Only on_release's decision clears
    // it.
    m_view.signal_drag_begin().connect([this](const Glib::RefPtr<Gdk::DragContext>&) {
        std::cout << "begin drag" << std::endl;
        m_dragging = true;
    });
    m_view.signal_drag_data_get().connect(
        [this](const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint, guint) {
            // The data is the selection at the moment it is asked for, encoded as URIs.
            const auto uris = encode_drag_paths(selected_paths());
            data.set_uris(std::vector<Glib::ustring>(uris.begin(), uris.end()));
        });
    // These handlers run before GTK's own, so a true return from them keeps GTK's selection
    // handling out.
    m_view.signal_button_press_event().connect(sigc::mem_fun(*this, &FileTree::on_button_press), false);
    m_view.signal_button_release_event().connect(sigc::mem_fun(*this, &FileTree::on_button_release), false);
    m_view.signal_key_press_event().connect(sigc::mem_fun(*this, &FileTree::on_key_press), false);
    // The placeholder child is what lets an unloaded folder expand; expanding it loads its real
    // rows.
    m_view.signal_row_expanded().connect([this](const Iter& row, const Gtk::TreeModel::Path&) {
        if (kind_from_number(row->get_value(m_columns.kind)) == TreeItemKind::Folder)
            load_folders({row_path(row)});
    });
    m_view.set_has_tooltip(true);
    m_view.signal_query_tooltip().connect(sigc::mem_fun(*this, &FileTree::on_query_tooltip), false);

    // The toggle buttons belong to the context and can outlive the tree, so each handler checks
    // the tree still exists first.
    const std::weak_ptr<FileTree> weak = weak_from_this();
    m_context.sort_des->signal_toggled().connect([weak] {
        auto self = weak.lock();
        if (!self) return;
        const bool descending = self->m_context.sort_des->get_active();
        // The store's sort order and the compare function's direction are both changed, and
        // refresh then loads again. load_folders reads m_sort_direction for the worker's ordering.
        self->m_store->set_sort_column(k_name_column,
                                       descending ? Gtk::SORT_DESCENDING : Gtk::SORT_ASCENDING);
        self->install_sort(descending ? SortDirection::Descending : SortDirection::Ascending);
        self->refresh();
    });
    m_context.show_deleted->signal_toggled().connect([weak] {
        if (auto self = weak.lock()) self->refresh();
    });
}

// --- rows ------------------------------------------------------------------

hvlib::Result<RowSteps> FileTree::steps_of(std::string_view path) const {
    // Splits a path into row names: arc paths stand alone, and workspace paths are taken relative
    // to the workspace root.
    return m_kind == TreeKind::Arc ? arc_row_steps(path) : workspace_row_steps(m_workspace.root, path);
}

std::string FileTree::path_from_names(std::span<const std::string> names, bool folder) const {
    return m_kind == TreeKind::Arc ? arc_row_path(names, folder)
                                   : workspace_row_path(m_workspace.root, names, folder);
}

// The folder every reload loads first.
std::string FileTree::top_folder() const {
    return m_kind == TreeKind::Arc ? std::string("//") : m_workspace.root;
}

// No row means the top level of the store.
Gtk::TreeModel::Children FileTree::children_of(const std::optional<Iter>& row) const {
    return row ? (*row)->children() : m_store->children();
}

// Walks one level per name. Each step but the last must match a folder row; the last step matches
// a folder only when the path names a folder. For example, a folder path with names a and b needs
// two folder rows, while a file path a/f needs folder a holding file f. Placeholders never match.
// With no names at all, the result is the empty optional that stands for the top level.
hvlib::Result<std::optional<Iter>> FileTree::find_row(std::string_view path) const {
    auto steps = steps_of(path);
    if (!steps) return std::unexpected(steps.error());
    std::optional<Iter> current;
    for (std::size_t i = 0; i < steps->names.size(); ++i) {
        const bool last = i + 1 == steps->names.size();
        const TreeItemKind wanted = !last || steps->folder ? TreeItemKind::Folder : TreeItemKind::File;
        std::optional<Iter> found;
        for (const auto& child : children_of(current)) {
            if (kind_from_number(child.get_value(m_columns.kind)) == wanted &&
                child.get_value(m_columns.name).raw() == steps->names[i]) {
                found = child;
                break;
            }
        }
        if (!found) return hvlib::fail("can't find iter for path " + std::string(path));
        current = found;
    }
    return current;
}

// Collects names from the row up to the top, reverses them, and rebuilds the path, with the row's
// own kind saying whether it ends as a folder.
std::string FileTree::row_path(const Gtk::TreeModel::const_iterator& row) const {
    std::vector<std::string> names;
    for (auto at = row; at; at = at->parent())
        names.push_back(at->get_value(m_columns.name).raw());
    std::ranges::reverse(names);
    return path_from_names(names, kind_from_number(row->get_value(m_columns.kind)) == TreeItemKind::Folder);
}

// The name is read with the C call so that a NULL cell leaves item.name empty instead of giving an
// empty text.
TreeItem FileTree::read_row(const Gtk::TreeModel::const_iterator& row) const {
    const TreeItemKind kind = kind_from_number(row->get_value(m_columns.kind));
    if (kind == TreeItemKind::Placeholder) return placeholder_item(i18n::tr("loading"));
    TreeItem item;
    item.kind = kind;
    gchar* name = nullptr;
    GtkTreeIter at = *row.gobj();
    gtk_tree_model_get(GTK_TREE_MODEL(m_store->gobj()), &at, k_name_column, &name, -1);
    if (name != nullptr) item.name = name;
    g_free(name);
    if (const auto status = row->get_value(m_columns.status)) item.status = *status;
    const unsigned changed = row->get_value(m_columns.changed);
    // Only stored values 0 to 2 are cast back. Folders and anything larger read as Unknown.
    item.changed =
        kind == TreeItemKind::Folder || changed > 2 ? Changed::Unknown : static_cast<Changed>(changed);
    return item;
}

// Placeholder rows are skipped, so a selection of only "Loading..." rows gives no paths, and
// callers treat that as nothing to do.
std::vector<std::string> FileTree::selected_paths() const {
    std::vector<std::string> paths;
    for (const auto& path : m_view.get_selection()->get_selected_rows()) {
        const auto row = m_store->get_iter(path);
        if (!row || kind_from_number(row->get_value(m_columns.kind)) == TreeItemKind::Placeholder) continue;
        paths.push_back(row_path(row));
    }
    return paths;
}

std::vector<TreeItem> FileTree::selected_items() const {
    std::vector<TreeItem> items;
    for (const auto& path : m_view.get_selection()->get_selected_rows()) {
        const auto row = m_store->get_iter(path);
        if (!row || kind_from_number(row->get_value(m_columns.kind)) == TreeItemKind::Placeholder) continue;
        items.push_back(read_row(row));
    }
    return items;
}

// The pixbuf is built and described the first time a key is seen. Later items with the same key
// reuse it together with that first description.
Glib::RefPtr<Gdk::Pixbuf> FileTree::icon_of(const TreeItem& item) {
    auto& cached = m_icons[icon_key(item)];
    if (!cached) {
        cached = global::create_pixbuf(m_kind == TreeKind::Arc ? global::make_arc_status_icon(item)
                                                               : global::make_workspace_status_icon(item));
        describe_icon(cached, icon_text(item));
    }
    return cached;
}

// Setting every cell in one call lets the store re-sort the row once. A folder left without
// children gets a placeholder again so it stays expandable.
void FileTree::write_row(const Iter& row, const TreeItem& item) {
    RowValues values;
    fill_values(values, item,
                item.kind == TreeItemKind::Placeholder ? Glib::RefPtr<Gdk::Pixbuf>() : icon_of(item));
    GtkTreeIter at = *row.gobj();
    gtk_tree_store_set_valuesv(m_store->gobj(), &at, values.columns(), values.values(), values.count());
    if (item.kind == TreeItemKind::Folder && row->children().empty())
        insert_row(row, placeholder_item(i18n::tr("loading")));
}

Iter FileTree::insert_row(const std::optional<Iter>& parent, const TreeItem& item, int position) {
    RowValues values;
    fill_values(values, item,
                item.kind == TreeItemKind::Placeholder ? Glib::RefPtr<Gdk::Pixbuf>() : icon_of(item));
    GtkTreeIter at;
    // The zeroed iter is only storage; with no parent, NULL is passed instead.
    GtkTreeIter parent_at = parent ? *parent->gobj() : GtkTreeIter{};
    // One insertion with every cell set; at the position where the store's
    // sort keeps it, the store moves nothing and finds a front row at once.
    gtk_tree_store_insert_with_valuesv(m_store->gobj(), &at, parent ? &parent_at : nullptr, position,
                                       values.columns(), values.values(), values.count());
    Iter row(GTK_TREE_MODEL(m_store->gobj()), &at);
    // A new folder gets its placeholder at once, before anything loads it.
    if (item.kind == TreeItemKind::Folder) insert_row(row, placeholder_item(i18n::tr("loading")));
    return row;
}

// The outer empty result means the path could not be split, and an inner empty one means the top
// level. Missing folder rows are made from the top down out of the path and the mapping. For
// example, if only a exists for a/b/, the call finds a, inserts b under it, and returns b.
std::optional<std::optional<Iter>> FileTree::make_folder_rows(const std::string& folder) {
    if (auto found = find_row(folder)) return *found;
    auto steps = steps_of(folder);
    if (!steps) return std::nullopt;
    std::optional<Iter> parent;
    std::vector<std::string> names;
    for (const auto& name : steps->names) {
        names.push_back(name);
        const std::string path = path_from_names(names, true);
        if (auto found = find_row(path)) {
            parent = *found;
            continue;
        }
        const TreeItem item = m_kind == TreeKind::Arc ? arc::item_from_arc_path(path, m_mapping)
                                                      : arc::item_from_local_path(path, m_mapping);
        parent = insert_row(parent, item);
    }
    return parent;
}

// A folder's answer on its way into the rows: first the plan (what the rows
// lack, what changed, what is gone), then one row per piece of work.
struct FileTree::FolderFill {
    // Find locates the folder's row, Read copies its children, and Plan diffs them with the scan.
    // Add, Update and Remove then each touch one row per slice.
    enum class Phase { Find, Read, Plan, Add, Update, Remove };

    FolderScan scan;
    Phase phase = Phase::Find;
    // The folder's row while the fill runs; none for the top level.
    std::optional<Gtk::TreeRowReference> folder;
    bool folder_found = false;
    // The rows the folder shows, read one at a time.
    std::vector<TreeItem> present;
    Iter cursor;
    // Positions in scan.items, which stay where the worker put them.
    RowDiffPlan diff;
    std::vector<RowInsert> inserts;
    std::size_t next = 0;
    // The present rows by identity, for updates and removals. Only the fill
    // itself removes rows of its folder, so they stay valid while it runs.
    std::unordered_map<std::string, Iter> rows;
    // The time the add, update and remove steps took, and how many of them
    // have been reported.
    std::array<std::chrono::nanoseconds, 3> step_time{};
    int steps_reported = 0;
};

// For example, if generation 6 of a folder is already shown, a late generation 5 answer for it is
// skipped. An equal generation replaces the fill still queued for that folder.
void FileTree::apply(TreeScanBatch batch, std::uint64_t generation, std::function<void()> done) {
    for (auto& scan : batch.folders) {
        if (!scan.ok) continue; // the folder could not be read: its rows stay as they are
        auto& shown = m_shown_generation[scan.folder];
        if (shown > generation) continue; // a newer load of this folder is shown already
        shown = generation;
        // What is left of an older answer for this folder gives way; the new
        // plan starts from the rows as they are then.
        m_slices.drop(scan.folder);
        auto fill = std::make_shared<FolderFill>();
        fill->scan = std::move(scan);
        m_slices.push(scan.folder, [this, fill] { return fill_step(*fill); });
    }
    // What waits for the rows waits for the newest of them too.
    m_slices.move_to_back("done");
    // The waiting callback runs as its own slice, after the fills queued before it.
    if (done)
        m_slices.push("done", [done = std::move(done)] {
            done();
            return IdleSlices::Step::Done;
        });
    m_slices.run();
}

// Combines the compare function's direction with the store's current sort type, as plan_inserts
// needs both.
RowOrder FileTree::shown_row_order() const {
    int column = 0;
    Gtk::SortType type = Gtk::SORT_ASCENDING;
    m_store->get_sort_column_id(column, type);
    return {m_sort_direction, type == Gtk::SORT_DESCENDING};
}

// The outer empty result means the folder's row has gone. An inner empty one is the top level,
// which has no reference.
std::optional<std::optional<Iter>> FileTree::fill_folder_row(const FolderFill& fill) const {
    if (!fill.folder) return std::optional<Iter>();
    if (!fill.folder->is_valid()) return std::nullopt;
    return std::optional<Iter>(m_store->get_iter(fill.folder->get_path()));
}

// Returns false to end the fill. That happens when the plan is empty, when a folder row for
// additions cannot be made, or when no row existed and nothing is added, leaving updates and
// removals nothing to touch.
bool FileTree::plan_fill(FolderFill& fill) {
    fill.diff = plan_row_diff(fill.present, fill.scan.items);
    if (m_kind == TreeKind::Arc) {
        hvlib::log::trace(log_target(m_kind), "debug add--" + std::to_string(fill.diff.add.size()));
        hvlib::log::trace(log_target(m_kind), "debug update--");
        hvlib::log::trace(log_target(m_kind), "debug remove--");
    }
    if (fill.diff.empty()) return false;
    if (!fill.diff.add.empty()) {
        // Additions need a parent row, so a folder that Find missed is created here from its path.
        if (!fill.folder_found) {
            auto folder = make_folder_rows(fill.scan.folder);
            if (!folder) return false;
            if (*folder) fill.folder.emplace(m_store, m_store->get_path(**folder));
            fill.folder_found = true;
        }
        std::vector<RowKey> present_keys;
        present_keys.reserve(fill.present.size());
        for (const auto& item : fill.present)
            present_keys.push_back({static_cast<unsigned>(item.kind), item.name});
        std::vector<RowKey> fresh_keys;
        fresh_keys.reserve(fill.diff.add.size());
        for (const std::size_t i : fill.diff.add)
            fresh_keys.push_back({static_cast<unsigned>(fill.scan.items[i].kind), fill.scan.items[i].name});
        // Positions are planned against the rows present and the shown order, so each insert lands
        // where the store's sort would keep it.
        fill.inserts = plan_inserts(present_keys, fresh_keys, shown_row_order());
    }
    return fill.folder_found;
}

// Times the slices of each step. Find and Read are untimed, while Plan counts toward add. For
// example, a fill whose plan is empty ends in Plan, so done_up_to becomes 3, and all three
// headings print: add with the plan's time, update and remove with zero.
IdleSlices::Step FileTree::fill_step(FolderFill& fill) {
    if (m_kind != TreeKind::Arc) return advance_fill(fill); // the workspace tree prints nothing
    // The server's tree prints how long the add, update and remove steps of
    // each folder took, adding up the slices of each step.
    const auto step_of = [](FolderFill::Phase phase) {
        using Phase = FolderFill::Phase;
        return phase == Phase::Plan || phase == Phase::Add ? 0
               : phase == Phase::Update                    ? 1
               : phase == Phase::Remove                    ? 2
                                                           : -1;
    };
    const int step = step_of(fill.phase);
    const auto started = std::chrono::steady_clock::now();
    const IdleSlices::Step next = advance_fill(fill);
    if (step < 0) return next;
    fill.step_time[static_cast<std::size_t>(step)] += std::chrono::steady_clock::now() - started;
    // A fill that ends early has taken its remaining steps with nothing to do.
    const int done_up_to = next == IdleSlices::Step::Done ? 3 : step_of(fill.phase);
    static constexpr std::string_view headings[] = {"add status --> ", "update status --> ",
                                                    "remove status --> "};
    for (; fill.steps_reported < done_up_to; ++fill.steps_reported) {
        const auto at = static_cast<std::size_t>(fill.steps_reported);
        std::cout << headings[at] << hvlib::logger::format_elapsed(fill.step_time[at]) << '\n';
    }
    // Written out once per folder: a line per row would cost a write each.
    if (next == IdleSlices::Step::Done) std::cout.flush();
    return next;
}

// Runs one slice of the fill and says whether more slices follow.
IdleSlices::Step FileTree::advance_fill(FolderFill& fill) {
    using Phase = FolderFill::Phase;
    if (fill.phase == Phase::Find) {
        fill.phase = Phase::Plan;
        auto found = find_row(fill.scan.folder);
        // The phase is already Plan, so the fill goes on with nothing present, and every scanned
        // item becomes an addition.
        if (!found) return IdleSlices::Step::More; // no row yet: nothing to compare with
        fill.folder_found = true;
        if (*found) fill.folder.emplace(m_store, m_store->get_path(**found));
        const auto children = children_of(*found);
        fill.cursor = children.begin();
        // A folder without children skips Read entirely.
        if (fill.cursor != children.end()) fill.phase = Phase::Read;
        return IdleSlices::Step::More;
    }
    // From here on every slice resolves the folder again through its reference, since other code
    // may change the store between slices.
    const auto folder = fill_folder_row(fill);
    if (!folder) return IdleSlices::Step::Done; // the folder's row went away meanwhile
    if (fill.phase == Phase::Read) {
        fill.present.push_back(read_row(fill.cursor));
        // A gtkmm iterator turns false past the last sibling, and that ends Read.
        if (!++fill.cursor) fill.phase = Phase::Plan;
        return IdleSlices::Step::More;
    }
    if (fill.phase == Phase::Plan) {
        if (!plan_fill(fill)) return IdleSlices::Step::Done;
        // The read rows are no longer needed once the plan exists.
        fill.present = {};
        fill.phase = Phase::Add;
        return IdleSlices::Step::More;
    }

    // New rows first, so that an open folder never stands empty and closes.
    if (fill.phase == Phase::Add) {
        if (fill.next < fill.inserts.size()) {
            const RowInsert& insert = fill.inserts[fill.next++];
            const auto started = std::chrono::steady_clock::now();
            // insert.item indexes diff.add, and diff.add indexes scan.items.
            insert_row(*folder, fill.scan.items[fill.diff.add[insert.item]],
                       static_cast<int>(insert.position));
            if (m_kind == TreeKind::Arc)
                std::cout << "set set_iter_item ---> "
                          << hvlib::logger::format_elapsed(std::chrono::steady_clock::now() - started)
                          << '\n';
            return IdleSlices::Step::More;
        }
        // With no updates or removals, the fill ends right after adding.
        if (fill.diff.update.empty() && fill.diff.remove.empty()) return IdleSlices::Step::Done;
        // Rows are mapped by their status's arc file. Rows without status, such as placeholders,
        // are left out, and for a repeated arc file try_emplace keeps the first row.
        for (const auto& child : children_of(*folder)) {
            if (const auto status = child.get_value(m_columns.status))
                fill.rows.try_emplace(status->arc_file, child);
        }
        fill.phase = Phase::Update;
        fill.next = 0;
        return IdleSlices::Step::More;
    }
    if (fill.phase == Phase::Update) {
        if (fill.next < fill.diff.update.size()) {
            const TreeItem& item = fill.scan.items[fill.diff.update[fill.next++]];
            // An item whose row is not in the map is skipped.
            if (const auto row = fill.rows.find(*identity(item)); row != fill.rows.end())
                write_row(row->second, item);
            return IdleSlices::Step::More;
        }
        fill.phase = Phase::Remove;
        fill.next = 0;
        return IdleSlices::Step::More;
    }
    // Each slice removes one key, and the fill ends once all keys are used.
    if (fill.next >= fill.diff.remove.size()) return IdleSlices::Step::Done;
    const auto& key = fill.diff.remove[fill.next++];
    // An empty key stands for the placeholders. They are collected first and erased afterwards,
    // because erasing while walking the children would break the walk.
    if (!key) {
        std::vector<Iter> placeholders;
        for (const auto& child : children_of(*folder))
            if (kind_from_number(child.get_value(m_columns.kind)) == TreeItemKind::Placeholder)
                placeholders.push_back(child);
        for (const auto& placeholder : placeholders)
            m_store->erase(placeholder);
    } else if (const auto row = fill.rows.find(*key); row != fill.rows.end()) {
        m_store->erase(row->second);
        // Dropping the entry means a repeated key erases nothing twice.
        fill.rows.erase(row);
    }
    return IdleSlices::Step::More;
}

// --- loading ---------------------------------------------------------------

std::vector<std::string> FileTree::expanded_folders() const {
    std::vector<std::string> folders;
    m_store->foreach_iter([this, &folders](const Iter& row) {
        if (const_cast<Gtk::TreeView&>(m_view).row_expanded(m_store->get_path(row)))
            folders.push_back(row_path(row));
        return false;
    });
    return folders;
}

void FileTree::refresh_started() const {
    if (m_kind == TreeKind::Workspace)
        std::cout << "tree view refresh--------------------------" << std::endl;
    else
        hvlib::log::trace(log_target(m_kind), "arc tree view refresh--------------------------start");
}

// The top folder comes first, then every expanded folder, all in one load, so a refresh keeps open
// folders open.
void FileTree::reload() {
    auto folders = expanded_folders();
    folders.insert(folders.begin(), top_folder());
    load_folders(std::move(folders));
    if (m_kind == TreeKind::Arc)
        hvlib::log::trace(log_target(TreeKind::Arc), "arc tree view refresh--------------------------end");
}

// Re-reads the workspace record on a worker. On success, the main thread replaces the workspace
// and the mapping and reloads. On failure only on_failure is called and the rows stay as they are.
// An answer arriving after the tree is gone is dropped.
void FileTree::refresh(std::function<void(const hvlib::HvError&)> on_failure) {
    refresh_started();
    const std::weak_ptr<FileTree> weak = weak_from_this();
    request::start<hvlib::proto::WorkspaceItem>(
        m_view, [login = m_context.login] { return fetch_workspace(login); },
        [weak, on_failure = std::move(on_failure)](hvlib::Result<hvlib::proto::WorkspaceItem> workspace) {
            auto self = weak.lock();
            if (!self) return;
            if (!workspace) {
                if (on_failure) on_failure(workspace.error());
                return;
            }
            self->m_workspace = std::move(*workspace);
            self->m_mapping = hvlib::db::workspace::parse_mapping(self->m_workspace);
            self->reload();
        },
        {.window = window_of(m_view), .controls = {}, .spinner = nullptr});
}

void FileTree::load_folders(std::vector<std::string> folders, std::function<void()> done) {
    // Every call takes a new generation, which apply compares per folder so that older answers
    // never overwrite newer ones.
    const std::uint64_t generation = ++m_generation;
    // Read here on the main thread, because the worker must not touch widgets.
    const bool include_deleted = m_context.show_deleted->get_active();
    std::function<TreeScanBatch()> load;
    if (m_kind == TreeKind::Arc) {
        load = [folders = std::move(folders), mapping = m_mapping, login = m_context.login, include_deleted] {
            return load_arc_folders(folders, mapping, arc_listing(login, include_deleted),
                                    status_query(login));
        };
    } else {
        load = [folders = std::move(folders), mapping = m_mapping, login = m_context.login] {
            std::vector<std::string> existing;
            // Only folders for which existing_folder_text gives a text are scanned.
            for (const auto& folder : folders)
                if (auto text = existing_folder_text(folder)) existing.push_back(std::move(*text));
            return scan_workspace_folders(existing, mapping, status_query(login));
        };
    }
    request::start<TreeScanBatch>(
        m_view,
        // The rows come in the order shown, so the main thread need not sort them.
        [load = std::move(load), order = row_order(m_sort_direction)] {
            TreeScanBatch batch = load();
            sort_as_shown(batch, order);
            return hvlib::Result<TreeScanBatch>(std::move(batch));
        },
        [weak = weak_from_this(), generation, done = std::move(done)](hvlib::Result<TreeScanBatch> batch) {
            auto self = weak.lock();
            if (!self) return;
            // When the whole load fails, the error is shown and done still runs, so whatever waits
            // on the load is not left waiting.
            if (!batch) {
                self->load_failed(batch.error().detail, {});
                if (done) done();
                return;
            }
            // The failure text and failed folders are taken before the batch is moved into apply.
            std::optional<std::string> failure = std::move(batch->failure);
            std::vector<std::string> failed;
            for (const auto& folder : batch->folders)
                if (!folder.ok) failed.push_back(folder.folder);
            self->apply(std::move(*batch), generation, done);
            if (failure) self->load_failed(*failure, failed);
        });
}

// Children that are all placeholders mean the folder got no answer yet; a folder with no children
// at all counts the same and collapses harmlessly. The error dialog is shown in every case.
void FileTree::load_failed(const std::string& why, const std::vector<std::string>& folders) {
    // A folder that still waits for its first rows closes, so that its
    // "Loading..." row goes and opening it again loads it again.
    for (const auto& folder : folders) {
        const auto row = find_row(folder);
        if (!row || !*row) continue;
        const auto children = (**row)->children();
        const bool waiting = std::ranges::all_of(children, [this](const auto& child) {
            return kind_from_number(child.get_value(m_columns.kind)) == TreeItemKind::Placeholder;
        });
        if (waiting) m_view.collapse_row(m_store->get_path(**row));
    }
    dialog::error::show_error_dialog(i18n::tr("error"), why, "", window_of(m_view));
}

void FileTree::show_path(const std::string& text) {
    auto entries =
        m_kind == TreeKind::Arc ? arc_reveal_list(text) : workspace_reveal_list(m_workspace.root, text);
    // The entries that end in '/' are folders, and they are loaded first. reveal runs as the
    // load's done callback, so it sees their rows.
    if (entries.empty()) return;
    std::vector<std::string> folders;
    for (const auto& entry : entries)
        if (entry.ends_with('/')) folders.push_back(entry);
    load_folders(std::move(folders), [weak = weak_from_this(), entries] {
        if (auto self = weak.lock()) self->reveal(entries);
    });
}

// Expands each entry's row in turn and stops at the first entry without a row. The last row found
// becomes the only selection and is scrolled to the middle of the view. If it is already selected,
// nothing changes.
void FileTree::reveal(const std::vector<std::string>& entries) {
    std::optional<Iter> last;
    for (const auto& entry : entries) {
        auto row = find_row(entry);
        if (!row || !*row) break;
        const auto path = m_store->get_path(**row);
        if (!m_view.row_expanded(path)) m_view.expand_row(path, false);
        last = **row;
    }
    if (!last) return;
    auto selection = m_view.get_selection();
    if (selection->is_selected(*last)) return;
    selection->unselect_all();
    selection->select(*last);
    m_view.scroll_to_cell(m_store->get_path(*last), *m_view.get_column(0), 0.5, 0.0);
}

// --- the user --------------------------------------------------------------

bool FileTree::on_button_press(GdkEventButton* event) {
    const auto started = std::chrono::steady_clock::now();
    PressFacts facts;
    facts.type = event->type == GDK_BUTTON_PRESS    ? PressType::Single
                 : event->type == GDK_2BUTTON_PRESS ? PressType::Double
                                                    : PressType::Other;
    facts.button = event->button;
    facts.modifiers = modifier::of_state(event->state);
    if (const auto line = press_debug_line(facts.modifiers)) std::cout << *line << std::endl;
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    int cell_x = 0, cell_y = 0;
    const bool on_row = m_view.get_path_at_pos(static_cast<int>(event->x), static_cast<int>(event->y), path,
                                               column, cell_x, cell_y);
    auto selection = m_view.get_selection();
    Iter row;
    if (on_row) {
        row = m_store->get_iter(path);
        facts.row =
            PointerRow{selection->is_selected(path), kind_from_number(row->get_value(m_columns.kind))};
    }
    facts.selected_count = selection->count_selected_rows();

    const PressAction act = on_press(facts);
    if (act.clear_selection) selection->unselect_all();
    if (act.select_alone) {
        selection->unselect_all();
        selection->select(path);
    }
    std::optional<std::chrono::nanoseconds> history_time;
    if (act.send_history) {
        const auto sending = std::chrono::steady_clock::now();
        (void)m_context.app_sender.send(app::msg::RefreshTab{"history"});
        history_time = std::chrono::steady_clock::now() - sending;
    }
    if (facts.type == PressType::Single && facts.button == 1)
        std::cout << left_press_debug_line(std::chrono::steady_clock::now() - started, history_time)
                  << std::endl;
    if (act.toggle_expansion) {
        if (m_view.row_expanded(path))
            m_view.collapse_row(path);
        else
            m_view.expand_row(path, false);
    }
    if (act.write_path) m_context.path_entry->set_text(row_path(row));
    // Kept for the release handler, which needs to know whether the pressed row was already
    // selected.
    if (act.pressed_was_selected) m_pressed_was_selected = *act.pressed_was_selected;
    if (act.open_menu) {
        std::cout << right_click_debug_line(event->time) << std::endl;
        show_menu(event);
    }
    return act.stop;
}

// Combines the release with m_dragging and m_pressed_was_selected from earlier events before
// on_release decides. The path stays empty when the pointer is off the rows.
bool FileTree::on_button_release(GdkEventButton* event) {
    ReleaseFacts facts;
    facts.button = event->button;
    facts.modifiers = modifier::of_state(event->state);
    if (const auto line = release_debug_line(facts.button, facts.modifiers)) std::cout << *line << std::endl;
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    int cell_x = 0, cell_y = 0;
    auto selection = m_view.get_selection();
    if (m_view.get_path_at_pos(static_cast<int>(event->x), static_cast<int>(event->y), path, column, cell_x,
                               cell_y))
        facts.row_selected = selection->is_selected(path);
    facts.selected_count = selection->count_selected_rows();
    facts.dragging = m_dragging;
    facts.pressed_was_selected = m_pressed_was_selected;

    const ReleaseAction act = on_release(facts);
    if (act.unselect_row) selection->unselect(path);
    if (act.select_alone) {
        selection->unselect_all();
        selection->select(path);
    }
    if (act.clear_dragging) m_dragging = false;
    return act.stop;
}

// Always returns false, so GTK still handles the key after a copy.
bool FileTree::on_key_press(GdkEventKey* event) {
    const gchar* name = gdk_keyval_name(event->keyval);
    if (name != nullptr && is_copy_key(modifier::of_state(event->state), name) &&
        m_view.get_selection()->count_selected_rows() > 0)
        copy_paths();
    return false;
}

bool FileTree::on_query_tooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
    // Only the workspace tree follows its tooltips on standard output.
    const bool print = m_kind == TreeKind::Workspace;
    if (print) std::cout << "run arc tooltip ------------" << std::endl;
    Iter row;
    if (!m_view.get_tooltip_context_iter(x, y, keyboard, row) || !row) return false;
    const TreeItem item = read_row(row);
    if (print) std::cout << "run workspace tooltip ------------" << item.name.value_or("") << std::endl;
    // As a side effect, hovering a row with status writes its arc file into the status label.
    if (item.status) m_context.status_label->set_text(item.status->arc_file);
    auto* grid = Gtk::manage(new Gtk::Grid());
    grid->set_column_spacing(0);
    grid->set_row_spacing(0);
    grid->set_border_width(0);
    grid->set_hexpand(true);
    grid->set_vexpand(true);
    // Each tooltip row puts a picture, tinted when asked, or a label in the first column, and its
    // text in the second.
    const auto rows = tooltip_rows(m_kind, item);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int at = static_cast<int>(i);
        if (const auto& picture = rows[i].picture) {
            const auto& element = global::icon(picture->icon);
            auto pixbuf = picture->tint
                              ? global::tint_icon(
                                    element, {picture->tint->red, picture->tint->green, picture->tint->blue})
                              : global::create_pixbuf(element);
            auto* image = Gtk::manage(new Gtk::Image(pixbuf));
            image->set_halign(Gtk::ALIGN_START);
            grid->attach(*image, 0, at, 1, 1);
        } else if (rows[i].label) {
            grid->attach(*Gtk::manage(new Gtk::Label(*rows[i].label)), 0, at, 1, 1);
        }
        grid->attach(*Gtk::manage(new Gtk::Label(rows[i].text)), 1, at, 1, 1);
    }
    if (!rows.empty()) grid->show_all();
    tooltip->set_custom(*grid);
    // Tying the tooltip to the row's area makes GTK ask again when the pointer moves to another
    // row.
    m_view.set_tooltip_row(tooltip, m_store->get_path(row));
    return true;
}

void FileTree::show_menu(GdkEventButton* event) {
    // A new menu replaces the previous one each time, and the old one is destroyed with its
    // unique_ptr.
    m_menu = std::make_unique<Gtk::Menu>();
    for (const auto& entry : context_menu_entries(m_kind)) {
        // Entries without an operation are separators.
        if (!entry.op) {
            m_menu->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
            continue;
        }
        auto* item = Gtk::manage(new Gtk::MenuItem(i18n::tr(entry.key)));
        // An item whose dialog or desktop is missing is shown disabled.
        item->set_sensitive(can_run(*entry.op));
        item->signal_activate().connect([weak = weak_from_this(), op = *entry.op] {
            auto self = weak.lock();
            if (!self) return;
            if (const auto line = menu_item_debug_line(op)) std::cout << *line << std::endl;
            self->run(op);
        });
        m_menu->append(*item);
    }
    m_menu->show_all();
    m_menu->attach_to_widget(m_view);
    m_menu->popup_at_pointer(reinterpret_cast<GdkEvent*>(event));
}

// --- operations ------------------------------------------------------------

bool FileTree::can_run(TreeOp op) const {
    const TreeDialogs& d = m_context.dialogs;
    switch (op) {
    case TreeOp::Submit:
        return static_cast<bool>(d.open_submit_dialog);
    case TreeOp::SyncLatest:
    case TreeOp::RemoveLocalFiles:
        return static_cast<bool>(d.sync_with_progress);
    case TreeOp::SyncDialog:
        return static_cast<bool>(d.open_sync_dialog);
    case TreeOp::Add:
    case TreeOp::Edit:
    case TreeOp::Delete:
        return static_cast<bool>(d.open_op_dialog);
    case TreeOp::ShowInFolder:
        return m_context.desktop != nullptr;
    case TreeOp::Lock:
    case TreeOp::Unlock:
    case TreeOp::Revert:
    case TreeOp::CopyPath:
    case TreeOp::ShowInOtherTree:
        return true;
    }
    return false;
}

void FileTree::run(TreeOp op) {
    // Checked again here, because run can be reached without a menu item's sensitivity.
    if (!can_run(op)) return;
    const TreeDialogs& d = m_context.dialogs;
    switch (op) {
    case TreeOp::Submit:
        d.open_submit_dialog(m_context.login, selected_paths(), m_context.app_sender);
        return;
    case TreeOp::SyncLatest:
        sync_specs("sync_files", selected_paths());
        return;
    case TreeOp::RemoveLocalFiles:
        sync_specs("remove_local_files",
                   remove_local_specs(m_kind, selected_paths(), m_workspace.root, m_mapping));
        return;
    case TreeOp::SyncDialog:
        d.open_sync_dialog(m_context.login, m_kind, selected_paths(), m_context.app_sender);
        return;
    case TreeOp::Add:
        open_op_dialog(PendingOp::Add);
        return;
    case TreeOp::Edit:
        open_op_dialog(PendingOp::Edit);
        return;
    case TreeOp::Delete:
        open_op_dialog(PendingOp::Delete);
        return;
    case TreeOp::Lock:
        lock_or_unlock(true);
        return;
    case TreeOp::Unlock:
        lock_or_unlock(false);
        return;
    case TreeOp::Revert:
        revert();
        return;
    case TreeOp::CopyPath:
        copy_paths();
        return;
    case TreeOp::ShowInOtherTree:
        show_in_other_tree();
        return;
    case TreeOp::ShowInFolder:
        show_in_folder();
        return;
    }
}

void FileTree::open_op_dialog(PendingOp op) {
    m_context.dialogs.open_op_dialog(m_context.login, m_kind, op, selected_paths(), m_context.app_sender);
}

// The title key is translated before the dialog gets it.
void FileTree::sync_specs(const std::string& title_key, std::vector<std::string> specs) {
    if (specs.empty()) return; // nothing selected: nothing is sent
    m_context.dialogs.sync_with_progress(m_context.login, i18n::tr(title_key), std::move(specs),
                                         m_context.app_sender);
}

void FileTree::copy_paths() {
    std::cout << "copy event -- start" << std::endl;
    // With nothing selected the clipboard keeps what it holds.
    if (const auto paths = selected_paths(); !paths.empty()) {
        auto clipboard = Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD);
        // Cleared first, then given the selected paths, one per line.
        clipboard->clear();
        clipboard->set_text(joined_lines(paths));
    }
    std::cout << "copy event -- end" << std::endl;
}

void FileTree::lock_or_unlock(bool lock) {
    auto paths = selected_paths();
    if (paths.empty()) return; // nothing selected (a "Loading..." row): nothing is sent
    // The wrapper logs the outcome; the ending shows a refusal and refreshes.
    dialog::short_op::run_void(
        m_view,
        [login = m_context.login, paths = std::move(paths), lock]() -> hvlib::Result<void> {
            return lock ? func::lock::lock_files(login.server, login.user, login.uid, login.workspace, paths,
                                                 {}, "", request::reply_bound())
                        : func::unlock::unlock_files(login.server, login.user, login.uid, login.workspace,
                                                     false, paths, {}, "", request::reply_bound());
        },
        {.title = i18n::tr(lock ? "lock" : "unlock"),
         .log_target = "", // logged by the wrapper
         .sender = m_context.app_sender,
         .refresh = app::msg::Refresh{},
         .wait_window = nullptr,
         .busy = {}});
}

void FileTree::revert() {
    dialog::revert::open_revert(m_view, m_context.login, selected_paths(), dialog::revert::WaitText::Paths,
                                m_context.app_sender);
}

// Only the first selected item is used. The workspace tree sends its arc path, while the arc tree
// sends the item's local path, shows a refusal when none can be made, and sends nothing for an
// empty result.
void FileTree::show_in_other_tree() {
    const auto items = selected_items();
    if (items.empty()) return;
    if (m_kind == TreeKind::Workspace) {
        if (const auto other = other_tree_path(items.front()))
            (void)m_context.app_sender.send(app::msg::ShowInArc{*other});
        return;
    }
    const auto local = local_path_of(m_kind, items.front(), m_workspace);
    if (!local) {
        refuse_place("show_in_workspace", local.error());
        return;
    }
    if (*local) (void)m_context.app_sender.send(app::msg::ShowInWorkspace{**local});
}

// Opens the first selected item's local path in the desktop's file browser. A refusal is shown,
// while a failure to open is only logged.
void FileTree::show_in_folder() {
    const auto items = selected_items();
    if (items.empty() || !m_context.desktop) return;
    const auto local = local_path_of(m_kind, items.front(), m_workspace);
    if (!local) {
        refuse_place("show_in_folder", local.error());
        return;
    }
    if (!*local) return;
    if (auto shown = func::open_in_explorer(*m_context.desktop, m_workspace.root, **local); !shown)
        hvlib::log::error(log_target(m_kind), shown.error().detail);
}

// Logs the refusal and shows it in an error dialog titled by the translated key.
void FileTree::refuse_place(std::string_view title_key, const hvlib::HvError& refusal) {
    hvlib::log::error(log_target(m_kind), refusal.detail);
    dialog::error::show_error_dialog(i18n::tr(title_key), refusal.detail, "", window_of(m_view));
}

} // namespace hvui::ui::treeview
