/*
 * Builds the pending tab's widgets and wires their signals: a filter row on top, a scrolled tree
 * view over a GTK tree store in the middle, and the display-number, offset and sort controls at
 * the bottom. The constructor runs build, which creates the store and the view's columns and
 * installs the label sort, and then connect, which hooks the controls, drag and drop and the
 * view's mouse and key events to the tab's handlers. The sort radio buttons re-install the label
 * sort with the chosen order. The refresh button and Enter in the filter entry both start a
 * refresh.
 */
#include "hvui/src/ui/tabs/pending/pending_tab.hpp"

#include "hvui/src/accessible.hpp"
#include "hvui/src/func/outcome.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ui/tabs/digits_filter.hpp"
#include "hvui/src/ui/tabs/pending/pending_tab_parts.hpp"

#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/separator.h>

namespace hvui::ui::tabs::pending {

using namespace parts;

namespace {

using i18n::tr;

// The store's sort function of the label column; the flag box says whether
// the order is ascending.
gint compare_iters(GtkTreeModel* model, GtkTreeIter* a, GtkTreeIter* b, gpointer data) {
    // A null flag box counts as ascending, so the function still orders rows if it is ever
    // installed without a box.
    const bool ascending = data == nullptr || *static_cast<bool*>(data);
    auto key_of = [model](GtkTreeIter* iter) {
        guint kind = 0;
        gchar* label = nullptr;
        // A row whose label cell was never set leaves `label` null; its key then keeps no label
        // rather than an empty one.
        gtk_tree_model_get(model, iter, k_kind, &kind, k_label, &label, -1);
        SortKey key{.kind = kind, .label = std::nullopt};
        if (label != nullptr) key.label = take_text(label);
        return key;
    };
    // Both rows are reduced to (kind, label) keys first, so compare_rows sees only plain values
    // and never touches the store.
    return compare_rows(key_of(a), key_of(b), ascending);
}

void free_sort_flag(gpointer data) {
    // Handed to GTK as the destroy notify of the flag box, so the box is freed when install_sort
    // replaces the sort function or when the store goes.
    delete static_cast<bool*>(data);
}

Gtk::Image* icon_image(std::string_view name) {
    // Gtk::manage hands the image to the button it is set on, which then owns and frees it.
    return Gtk::manage(new Gtk::Image(global::icon_pixbuf(name)));
}

Gtk::Separator* separator(Gtk::Orientation orientation) {
    return Gtk::manage(new Gtk::Separator(orientation));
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
    // Built once, on the first call; every later call returns the same record, so its column
    // indices stay the same throughout the program.
    static const PendingColumns columns;
    return columns;
}

PendingTab::PendingTab(LoginInfo login, app::AppSender app_sender, std::shared_ptr<desktop::Desktop> desktop)
    : m_login(std::move(login)), m_app_sender(std::move(app_sender)), m_desktop(std::move(desktop)),
      m_drag_paths(std::make_shared<std::optional<std::vector<std::string>>>()) {
    // build must run first: it creates m_store and the widgets that connect then hooks, and
    // install_sort inside it needs the store.
    build();
    connect();
}

PendingTab::~PendingTab() {
    // Cuts a pending idle callback loose so it cannot run on a tab that has been destroyed.
    m_refresh_idle.disconnect();
    if (m_menu) m_menu->popdown();
}

Gtk::Window* PendingTab::toplevel() {
    auto* top = m_tree_view.get_toplevel();
    // A view not yet in a window has as its topmost ancestor a widget that is no toplevel; callers
    // then get nullptr rather than that widget.
    return top != nullptr && top->get_is_toplevel() ? dynamic_cast<Gtk::Window*>(top) : nullptr;
}

void PendingTab::log_failure(const hvlib::HvError& error) const {
    func::outcome::log_unlogged(k_log_target, error);
}

void PendingTab::build() {
    const auto& columns = pending_columns();

    for (const char* kind : {"Current", "User", "Host", "Workspace"})
        m_filter_combo.append(kind, kind);
    // Set before connect hooks the combo's changed signal, so the entry's starting state is set
    // directly on the next line.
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
    // The column record's types are copied into a plain vector because the C constructor takes a
    // count and an array.
    for (int i = 0; i < static_cast<int>(columns.size()); ++i)
        types.push_back(columns.types()[i]);
    // Glib::wrap takes over the reference the new store comes with, so m_store alone holds it.
    m_store = Glib::wrap(gtk_tree_store_newv(static_cast<gint>(types.size()), types.data()));
    m_tree_view.set_model(m_store);

    struct ViewColumn {
        std::string title;
        int model_column;
        int sort_id;
    };
    // The label column sorts by the pending number column, and time sorts by the numeric k_time
    // rather than its text. The version column's -1 leaves it unsortable.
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
        // Fixed sizing on every column is required for the fixed height mode set below; GTK will
        // not enter that mode while any column has another sizing.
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
        // The C call is used because spec.model_column is a bare index, not a typed
        // TreeModelColumn that the C++ add_attribute expects.
        gtk_tree_view_column_add_attribute(column->gobj(), GTK_CELL_RENDERER(text->gobj()), "text",
                                           spec.model_column);
        if (spec.sort_id >= 0) gtk_tree_view_column_set_sort_column_id(column->gobj(), spec.sort_id);
        m_tree_view.append_column(*column);
    }
    // Starts ascending, matching m_sort_asc, which is made active further down.
    install_sort(true);

    // Every row is one line high and every column of fixed width: the view
    // need not measure each of thousands of rows to know how tall they are.
    m_tree_view.set_fixed_height_mode(true);
    m_tree_view.set_vexpand(true);
    m_tree_view.set_headers_visible(true);
    m_tree_view.set_headers_clickable(true);
    // Interactive search in the view matches typed text against the label column.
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
    // Sharing one group makes the two buttons mutually exclusive, so toggling one also toggles the
    // other.
    m_sort_des.set_group(group);
    m_sort_asc.set_active(true);
    bottom->pack_start(m_sort_asc, false, false, 0);
    bottom->pack_start(m_sort_des, false, false, 0);
    // Both number entries accept digits only; refresh still reads them and fails if the text is no
    // number.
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
    // The label column's sort function and order are both set here, so changing the order always
    // replaces the function together with its flag box.
    auto* sortable = GTK_TREE_SORTABLE(m_store->gobj());
    // A fresh flag box on each call: GTK frees the previous box through free_sort_flag when the
    // function is replaced.
    gtk_tree_sortable_set_sort_func(sortable, k_label, compare_iters, new bool(ascending), free_sort_flag);
    gtk_tree_sortable_set_sort_column_id(sortable, k_label,
                                         ascending ? GTK_SORT_ASCENDING : GTK_SORT_DESCENDING);
}

void PendingTab::connect() {
    m_filter_combo.signal_changed().connect(
        [this] { m_filter_entry.set_sensitive(m_filter_combo.get_active_id() != "Current"); });
    m_refresh_button.signal_clicked().connect([this] { (void)refresh(); });
    m_filter_entry.signal_activate().connect([this] { (void)refresh(); });
    // Only the ascending button is hooked: toggled fires both when it is switched on and when it
    // is switched off, so a click on the descending button also arrives here with false.
    m_sort_asc.signal_toggled().connect([this] { install_sort(m_sort_asc.get_active()); });

    const std::vector<Gtk::TargetEntry> targets = {
        Gtk::TargetEntry("text/uri-list", Gtk::TARGET_SAME_APP, 0),
        Gtk::TargetEntry("text/uri-list", Gtk::TARGET_OTHER_APP, 1)};
    // The start mask is the whole modifier mask, which includes the mouse button bits, so a drag
    // may begin with any button held.
    m_tree_view.drag_source_set(targets, static_cast<Gdk::ModifierType>(GDK_MODIFIER_MASK), Gdk::ACTION_COPY);
    m_tree_view.drag_dest_set(targets, Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_COPY);

    m_tree_view.signal_drag_data_received().connect(sigc::mem_fun(*this, &PendingTab::on_drag_data_received));
    m_tree_view.signal_drag_begin().connect(sigc::mem_fun(*this, &PendingTab::on_drag_begin));
    m_tree_view.signal_drag_data_get().connect(sigc::mem_fun(*this, &PendingTab::on_drag_data_get));
    m_tree_view.signal_row_expanded().connect(sigc::mem_fun(*this, &PendingTab::on_row_expanded));
    // The trailing false connects before the view's own handler, so these handlers see the event
    // first and can stop the view's default selection and key handling by returning true.
    m_tree_view.signal_button_press_event().connect(sigc::mem_fun(*this, &PendingTab::on_button_press),
                                                    false);
    m_tree_view.signal_button_release_event().connect(sigc::mem_fun(*this, &PendingTab::on_button_release),
                                                      false);
    m_tree_view.signal_key_press_event().connect(sigc::mem_fun(*this, &PendingTab::on_key_press), false);
}

std::unique_ptr<TabPage> build_pending_tab(const LoginInfo& login, const app::AppSender& app_sender,
                                           std::shared_ptr<desktop::Desktop> desktop) {
    // The login and sender are copied into the tab, which keeps its own copies.
    return std::make_unique<PendingTab>(login, app_sender, std::move(desktop));
}

} // namespace hvui::ui::tabs::pending
