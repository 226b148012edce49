/*
 * Builds the left panel: a header with the workspace entry and two toggles, above a notebook. It
 * reads the workspace record on a worker and, once that arrives, adds an arc page and a workspace
 * page, each holding a FileTree. Trees sit in a map keyed by page name, and the current page's
 * name is read back from its tab label's widget name, so reordered tabs still find the right tree.
 * Each page switch refreshes the tree shown, and the shell's operations go to that tree. Callbacks
 * hold a weak pointer, so a reply or signal arriving after the panel is gone does nothing.
 */
#include "hvui/src/ui/treeview/tree_notebook.hpp"

#include "hvlib/src/log.hpp"
#include "hvui/src/func/outcome.hpp"
#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/notebook_page.hpp"

#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <iostream>

namespace hvui::ui::treeview {

namespace {

constexpr std::string_view k_target = "hvui::ui::treeview";

// A refresh that failed: its workspace lookup's wrapper has logged why.
void log_refresh_failure(const hvlib::HvError& error) {
    hvui::func::outcome::log_unlogged(k_target, error);
}

// This name is also the tab label's widget name and the map key; any kind other than Arc gives
// "workspace".
std::string_view page_name_of(TreeKind kind) {
    return kind == TreeKind::Arc ? "arc" : "workspace";
}

} // namespace

// Construction and start are split because start calls weak_from_this, which is empty until a
// shared_ptr owns the object; the private constructor forces every caller through here.
std::shared_ptr<TreeNotebook> TreeNotebook::build(TreePanelContext context, TreeDialogs dialogs) {
    std::shared_ptr<TreeNotebook> panel(new TreeNotebook(std::move(context), std::move(dialogs)));
    panel->start();
    return panel;
}

TreeNotebook::TreeNotebook(TreePanelContext context, TreeDialogs dialogs)
    : m_context(std::move(context)), m_dialogs(std::move(dialogs)) {
    m_workspace_entry->property_primary_icon_pixbuf() = global::icon_pixbuf("workspace");
    m_workspace_entry->property_primary_icon_sensitive() = true;
    m_workspace_entry->set_placeholder_text(i18n::tr("type_workspace_and_press_enter"));
    m_workspace_entry->set_text(m_context.login.workspace);
    m_workspace_entry->set_tooltip_text(i18n::tr("choose_workspace"));
    m_workspace_entry->set_hexpand(true);
    m_sort_des->set_image(*Gtk::manage(new Gtk::Image(global::icon_pixbuf("sort_des"))));
    m_sort_des->set_tooltip_markup(i18n::tr("list_path_in_descending_order"));
    m_show_deleted->set_image(*Gtk::manage(new Gtk::Image(global::icon_pixbuf("show_deleted"))));
    m_show_deleted->set_tooltip_text(i18n::tr("show_deleted_files"));
    // The entry fills the row; both toggles are packed from the end, so sort_des sits rightmost
    // with show_deleted to its left.
    m_header.add(*m_workspace_entry);
    m_header.pack_end(*m_sort_des, false, false, 0);
    m_header.pack_end(*m_show_deleted, false, false, 0);
    m_notebook.set_show_tabs(true);
    m_load_label.set_line_wrap(true);
    m_load_label.set_selectable(true);
    m_load_label.set_xalign(0);
    m_load_state.pack_start(m_load_spinner, false, false, 0);
    m_load_state.pack_start(m_load_label, true, true, 0);
    // no_show_all keeps the later show_all on the panel from revealing this box; only load_trees
    // and its reply show or hide it. The spinner and label are shown once here so they appear
    // whenever the box does.
    m_load_state.set_no_show_all(true);
    m_load_spinner.show();
    m_load_label.show();
    m_panel.add(m_header);
    m_panel.add(m_load_state);
    m_panel.pack_start(m_notebook, true, true, 0);
}

TreeNotebook::~TreeNotebook() {
    // The pages leave the notebook before their trees go with the map; the
    // page switches that brings find this object gone and do nothing.
    while (m_notebook.get_n_pages() > 0)
        remove_page_quietly(m_notebook, -1);
}

void TreeNotebook::start() {
    const std::weak_ptr<TreeNotebook> weak = weak_from_this();
    m_notebook.signal_switch_page().connect([weak](Gtk::Widget*, guint index) {
        auto self = weak.lock();
        if (!self) return;
        const auto names = self->page_names();
        // An index with no name is ignored, and a name without a tree yet refreshes nothing.
        if (index >= names.size()) return;
        if (auto tree = self->tree(names[index])) tree->refresh(log_refresh_failure);
    });
    // Connected before any tree connects its own: each click prints first.
    m_show_deleted->signal_toggled().connect([toggle = m_show_deleted.get()] {
        std::cout << toggle_debug_line(HeaderToggle::ShowDeleted, toggle->get_active()) << std::endl;
    });
    m_sort_des->signal_toggled().connect([toggle = m_sort_des.get()] {
        std::cout << toggle_debug_line(HeaderToggle::SortDescending, toggle->get_active()) << std::endl;
    });
    load_trees();
}

void TreeNotebook::load_trees() {
    // While this is set, refresh_current_tree starts no second load.
    m_loading = true;
    m_load_label.set_text(i18n::tr("loading"));
    m_load_spinner.start();
    m_load_state.show();
    const std::weak_ptr<TreeNotebook> weak = weak_from_this();
    // The worker captures a copy of the login, so it never touches the panel; only the reply
    // reaches the panel, through the weak pointer.
    request::start<hvlib::proto::WorkspaceItem>(
        m_panel, [login = m_context.login] { return fetch_workspace(login); },
        [weak](hvlib::Result<hvlib::proto::WorkspaceItem> workspace) {
            auto self = weak.lock();
            if (!self) return;
            self->m_loading = false;
            self->m_load_spinner.stop();
            // On failure both tabs are logged with the same detail and no page is added. m_trees
            // stays empty, so the next refresh_current_tree calls load_trees again.
            if (!workspace) {
                hvlib::log::error(k_target, "failed to create arc tab, error:" + workspace.error().detail);
                hvlib::log::error(k_target,
                                  "failed to create workspace tab, error:" + workspace.error().detail);
                // The panel keeps saying why it is empty until a refresh succeeds.
                self->m_load_label.set_text(workspace.error().detail);
                return;
            }
            // Both pages get the same workspace record, and the arc page is appended first.
            self->m_load_state.hide();
            self->add_tree_tab(TreeKind::Arc, *workspace);
            self->add_tree_tab(TreeKind::Workspace, *workspace);
            self->m_panel.show_all();
        });
}

// The tab label is a box named after the page; page_names reads that name back to map a page index
// to its tree.
void TreeNotebook::add_tree_tab(TreeKind kind, const hvlib::proto::WorkspaceItem& workspace) {
    const std::string name(page_name_of(kind));
    auto* label = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    label->set_name(name);
    label->add(*Gtk::manage(
        new Gtk::Image(global::icon_pixbuf(kind == TreeKind::Arc ? "arc" : "workspace_tree_tab"))));
    label->pack_start(*Gtk::manage(new Gtk::Label(i18n::tr(name))), false, false, 5);
    label->show_all();

    // The tree shares the panel's two toggles and the main window's entry and label through shared
    // pointers, so it sees the same widgets the header shows.
    auto tree = FileTree::create(kind,
                                 TreeContext{m_context.login, m_context.path_entry, m_sort_des,
                                             m_show_deleted, m_context.status_label, m_context.desktop,
                                             m_context.app_sender, m_dialogs},
                                 workspace);
    // Shown and appended before it is known by name: the first page becomes
    // current at once, and its "switch-page" finds no tree and refreshes
    // nothing, since the tree has just loaded. (A page appended hidden would
    // become current only when shown, and refresh the tree a second time.)
    tree->page().show_all();
    m_notebook.append_page(tree->page(), *label);
    m_notebook.set_tab_reorderable(tree->page(), true);
    // If the name is already in the map, emplace keeps the tree stored first.
    m_trees.emplace(name, tree);
}

// A page with no tab label gives an empty name, so positions still match page numbers; after the
// user drags the workspace tab first, this gives {"workspace", "arc"}.
std::vector<std::string> TreeNotebook::page_names() const {
    std::vector<std::string> names;
    for (int i = 0; i < m_notebook.get_n_pages(); ++i) {
        const auto* page = m_notebook.get_nth_page(i);
        const auto* label =
            page != nullptr ? m_notebook.get_tab_label(const_cast<Gtk::Widget&>(*page)) : nullptr;
        names.push_back(label != nullptr ? std::string(label->get_name()) : std::string());
    }
    return names;
}

std::optional<std::string> TreeNotebook::current_page_name() const {
    const int current = m_notebook.get_current_page();
    const auto names = page_names();
    // No current page (-1) or an index past the names gives no name.
    if (current < 0 || static_cast<std::size_t>(current) >= names.size()) return std::nullopt;
    return names[static_cast<std::size_t>(current)];
}

// Setting the page emits switch-page, which refreshes its tree; the early return keeps an already
// current page from being refreshed here.
void TreeNotebook::switch_to_page(std::string_view name) {
    if (current_page_name() == name) return;
    const auto names = page_names();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) m_notebook.set_current_page(static_cast<int>(i));
}

// The transparent std::less<> lets a string_view look up the map without building a string.
std::shared_ptr<FileTree> TreeNotebook::tree(std::string_view name) const {
    const auto found = m_trees.find(name);
    return found != m_trees.end() ? found->second : nullptr;
}

std::shared_ptr<FileTree> TreeNotebook::current_tree() const {
    const auto name = current_page_name();
    return name ? tree(*name) : nullptr;
}

void TreeNotebook::refresh_current_tree() {
    // Without trees (their first load failed) a refresh tries that load again.
    if (m_trees.empty()) {
        if (!m_loading) load_trees();
        return;
    }
    // With trees present but no current page, or a current page without a tree, nothing happens.
    if (auto tree = current_tree()) tree->refresh(log_refresh_failure);
}

std::vector<std::string> TreeNotebook::selected_paths() {
    const auto tree = current_tree();
    return tree ? tree->selected_paths() : std::vector<std::string>{};
}

// Every selection operation of the shell comes through here; with no current tree it does nothing.
void TreeNotebook::run_on_current(TreeOp op) {
    if (auto tree = current_tree()) tree->run(op);
}

void TreeNotebook::open_selected_in_folder() {
    run_on_current(TreeOp::ShowInFolder);
}
void TreeNotebook::copy_selected_paths() {
    run_on_current(TreeOp::CopyPath);
}
void TreeNotebook::add_selected() {
    run_on_current(TreeOp::Add);
}
void TreeNotebook::edit_selected() {
    run_on_current(TreeOp::Edit);
}
void TreeNotebook::delete_selected() {
    run_on_current(TreeOp::Delete);
}
void TreeNotebook::submit_selected() {
    run_on_current(TreeOp::Submit);
}
void TreeNotebook::sync_latest_selected() {
    run_on_current(TreeOp::SyncLatest);
}

void TreeNotebook::show_in(std::string_view name, const std::string& path) {
    // The page is switched first, so its switch-page refresh is started before show_path loads the
    // folders down to the path.
    switch_to_page(name);
    if (auto tree = this->tree(name)) tree->show_path(path);
}

void TreeNotebook::show_in_arc(const std::string& path) {
    show_in("arc", path);
}
void TreeNotebook::show_in_workspace(const std::string& path) {
    show_in("workspace", path);
}

std::shared_ptr<TreePanel> build_file_tree_panel(TreePanelContext context) {
    // The main window's panel uses the program's own dialogs; build itself accepts any
    // TreeDialogs.
    return TreeNotebook::build(std::move(context), program_tree_dialogs());
}

} // namespace hvui::ui::treeview
