/*
 * Handles the pending tab tree view's mouse, keyboard, expansion and drag-and-drop events. A left
 * press records whether it fell on an already selected row and may swallow the press so that a
 * multi-row selection survives to be dragged. The release then settles the selection, unless a
 * drag began in between. Drag begin asks the server for the selection's paths into a shared slot
 * that drag-data-get later reads. A drop has its coordinates corrected for the window position and
 * is mapped to a row. Its paths are then resolved against the workspace root and either moved into
 * that row's pending or passed to the shelve dialog.
 */
#include "hvlib/src/log.hpp"
#include "hvui/src/filetree/drag_paths.hpp"
#include "hvui/src/func/change.hpp"
#include "hvui/src/func/workspace.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/modifier_keys.hpp"
#include "hvui/src/ui/dialog/shelve_dialog.hpp"
#include "hvui/src/ui/tabs/pending/pending_tab.hpp"
#include "hvui/src/ui/tabs/pending/pending_tab_parts.hpp"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>

namespace hvui::ui::tabs::pending {

using namespace parts;

namespace {

using i18n::tr;

// Copies the selection's URI list into owned strings and frees the toolkit's array; a selection
// without URIs gives an empty vector.
std::vector<std::string> uri_list_of(const Gtk::SelectionData& data) {
    std::vector<std::string> uris;
    gchar** list = gtk_selection_data_get_uris(data.gobj());
    if (list == nullptr) return uris;
    for (gchar** at = list; *at != nullptr; ++at)
        uris.emplace_back(*at);
    g_strfreev(list);
    return uris;
}

} // namespace

// --- events --------------------------------------------------------------------

bool PendingTab::on_button_press(GdkEventButton* event) {
    const int x = static_cast<int>(event->x);
    const int y = static_cast<int>(event->y);
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    int cell_x = 0;
    int cell_y = 0;
    std::optional<Gtk::TreeModel::Path> clicked;
    // clicked stays empty when the pointer is over no row, and each branch below depends on that.
    if (m_tree_view.get_path_at_pos(x, y, path, column, cell_x, cell_y)) clicked = path;
    auto selection = m_tree_view.get_selection();

    // The press is consumed so the view does no selection of its own; show_pending_menu adjusts
    // the selection itself.
    if (event->type == GDK_BUTTON_PRESS && event->button == 3) {
        show_pending_menu(event, clicked);
        return true;
    }
    // A double click toggles expansion only on Pending and Bookshelf rows; returning false still
    // lets the view handle the click.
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
    // On empty space a left press clears the selection.
    if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
        if (!clicked) {
            selection->unselect_all();
            return false;
        }
        // Returning true when the press lands on a selected row while two or more rows are
        // selected stops the view from reducing the selection to that row. The whole selection can
        // then be dragged, and the release picks the single row if no drag started.
        m_press_was_on_selected = selection->is_selected(*clicked);
        return m_press_was_on_selected && selection->count_selected_rows() >= 2;
    }
    return false;
}

bool PendingTab::on_button_release(GdkEventButton* event) {
    // Num Lock, Caps Lock and the buttons held change nothing of a click.
    const unsigned modifiers = modifier::of_state(event->state);
    const bool left = event->button == 1;
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    int cell_x = 0;
    int cell_y = 0;
    const bool on_row = m_tree_view.get_path_at_pos(static_cast<int>(event->x), static_cast<int>(event->y),
                                                    path, column, cell_x, cell_y);
    auto selection = m_tree_view.get_selection();
    // A ctrl-click on a row that was already selected at press time unselects it on release; the
    // event is consumed either way.
    if (left && modifiers == modifier::control) {
        print_line("ctrl release");
        if (on_row && m_press_was_on_selected && selection->is_selected(path)) selection->unselect(path);
        return true;
    }
    if (left && modifiers == modifier::shift) {
        print_line("shift release");
        return true;
    }
    // After a plain click without a drag, the selection becomes just the row under the pointer,
    // completing what the press held back. The flag is reset for the next click.
    if (!m_drag_begun && on_row) {
        selection->unselect_all();
        selection->select(path);
    }
    m_drag_begun = false;
    return false;
}

bool PendingTab::on_key_press(GdkEventKey* event) {
    // With nothing selected, Delete is ignored; the key event always returns false so the view
    // still handles the key.
    if (m_tree_view.get_selection()->count_selected_rows() == 0) return false;
    const gchar* name = gdk_keyval_name(event->keyval);
    if (name != nullptr && std::string_view(name) == "Delete") delete_pending_action();
    return false;
}

void PendingTab::on_row_expanded(const Gtk::TreeModel::iterator& iter, const Gtk::TreeModel::Path&) {
    // Only Pending rows trigger a refresh, and only when no idle refresh is waiting. Returning
    // false from the idle handler disconnects it, so connected() is false again once it has run.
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
        // Right-clicking an unselected row makes it the only selection; right-clicking a selected
        // row keeps the selection as it is.
        if (!selection->is_selected(*clicked)) {
            selection->unselect_all();
            selection->select(*clicked);
        }
        const PendingRow clicked_row = read_row(m_store->get_iter(*clicked));
        const auto rows = selected_rows();
        // selected_rows keeps only Pending, File and ShelvedFile rows, so a clicked row of another
        // kind, such as Bookshelf, is counted here once. Without a clicked row, kinds stays empty.
        if (std::ranges::find(rows, clicked_row) == rows.end()) kinds.push_back(clicked_row.kind);
        for (const auto& row : rows)
            kinds.push_back(row.kind);
    }
    // A menu still shown is closed before its owner replaces and destroys it.
    if (m_menu) m_menu->popdown();
    m_menu = std::make_unique<Gtk::Menu>();
    for (const MenuEntry& entry : menu_entries(choose_pending_menu(clicked.has_value(), kinds))) {
        if (entry.action == PendingAction::Separator) {
            m_menu->append(*Gtk::manage(new Gtk::SeparatorMenuItem()));
            continue;
        }
        auto* item = Gtk::manage(new Gtk::MenuItem(tr(entry.key)));
        // Each item captures its own action by value, so every item runs the action it was built
        // for.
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
        [ready = m_drag_paths](std::vector<std::string> paths) { *ready = std::move(paths); }, Report::Log);
}

void PendingTab::on_drag_data_get(const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint,
                                  guint) {
    // Not known yet (the server has not answered): the drag carries nothing.
    if (!*m_drag_paths) return;
    // The array of C strings points into uris and ends with a null entry; uris outlives the call
    // that copies them.
    const auto uris = treeview::encode_drag_paths(**m_drag_paths);
    std::vector<const gchar*> list;
    for (const auto& uri : uris)
        list.push_back(uri.c_str());
    list.push_back(nullptr);
    gtk_selection_data_set_uris(data.gobj(), const_cast<gchar**>(list.data()));
}

void PendingTab::on_drag_data_received(const Glib::RefPtr<Gdk::DragContext>&, int x, int y,
                                       const Gtk::SelectionData& data, guint, guint) {
    const auto [dx, dy] = drop_point_correction();
    drop_uris(uri_list_of(data), x + dx, y + dy);
}

std::pair<int, int> PendingTab::drop_point_correction() {
    // NOTE: the toolkit places a drop at the pointer's screen position less
    // where it believes the window stands. A window manager that put the
    // window in its frame and placed it without telling it (until the user
    // first moves it) leaves that belief behind the truth, and drops land
    // that far off. The display knows where the window truly is.
    auto* top = m_tree_view.get_toplevel();
    // Without a realized toplevel window no correction is applied.
    if (top == nullptr || !top->get_is_toplevel() || !top->get_window()) return {0, 0};
    GdkWindow* window = top->get_window()->gobj();
    int believed_x = 0;
    int believed_y = 0;
    gdk_window_get_position(window, &believed_x, &believed_y);
    int true_x = 0;
    int true_y = 0;
    gdk_window_get_origin(window, &true_x, &true_y);
    // Example: if the toolkit believes the window is at (100, 50) but the display reports (110,
    // 80), the correction is (-10, -30), added to the drop point.
    return {believed_x - true_x, believed_y - true_y};
}

void PendingTab::drop_uris(const std::vector<std::string>& uris, int x, int y) {
    // When decoding the URIs with either "/" or "" as the root yields nothing, the drop is ignored
    // without asking the server.
    if (treeview::decode_drag_paths(uris, "/").empty() && treeview::decode_drag_paths(uris, "").empty())
        return;
    print_line("drop position --> " + std::to_string(x) + ", " + std::to_string(y));
    auto iter = row_at_drop_position(x, y);
    if (!iter) return;
    const auto action = drop_action(read_row(*iter).kind);
    if (action == DropAction::Nothing) return;
    // pending_of_iter walks up to the enclosing Pending row, so a drop on one of its child rows
    // targets that pending.
    auto pending = pending_of_iter(*iter);
    if (!pending) return;
    const bool move = action == DropAction::Move;
    print_line(std::string(move ? "debug1" : "debug2") + " -- pending ------------" +
               std::to_string(*pending));
    // Only paths of the server's tree or of this workspace are taken: the
    // workspace's folder is asked for before anything is moved.
    start_request<std::vector<std::string>>(
        [login = m_login, uris]() -> hvlib::Result<std::vector<std::string>> {
            auto workspace = func::workspace::get_workspace(login.server, login.user, login.uid,
                                                            login.workspace, request::reply_bound());
            // A failed workspace lookup reaches the reply callback, which reports it.
            if (!workspace) return std::unexpected(workspace.error());
            return treeview::decode_drag_paths(uris, workspace->root);
        },
        [this, move, target = *pending](hvlib::Result<std::vector<std::string>> paths) {
            if (!paths) {
                report_failure("pending", paths.error());
                return;
            }
            if (paths->empty()) return; // nothing of ours was dropped
            // A drop that is not a move opens the shelve dialog for the target pending. A move
            // runs move_to_pending and then asks the app to refresh the pending tab.
            if (!move) {
                dialog::shelve::open_shelve_dialog(m_login, target, *paths, m_app_sender);
                return;
            }
            dialog::short_op::run_void(
                m_tree_view,
                [login = m_login, paths = std::move(*paths), target] {
                    return func::pending::move_to_pending(login.server, login.user, login.uid,
                                                          login.workspace, paths, {}, target, "",
                                                          request::reply_bound());
                },
                ending("pending", app::msg::RefreshTab{std::string("pending")}));
        });
}

} // namespace hvui::ui::tabs::pending
