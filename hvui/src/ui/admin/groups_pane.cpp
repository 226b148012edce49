/*
 * The groups pane: a tree store sorted by name and brought into line with the server's list
 * through StoreRows and reconcile_group_tree, plus the actions on selected rows. Every server call
 * goes through the context's request queue, and each answer runs back on the pane. Viewing and
 * editing fetch the first selected group again before they open a window. Deleting removes groups,
 * and deleting a hierarchy rewrites the parent lists of the selected nested rows. A failed action
 * shows its message and reloads the groups; a successful change reloads them too.
 */
#include "hvui/src/ui/admin/groups_pane.hpp"

#include "hvlib/src/path.hpp"
#include "hvui/src/func/group.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request_bounds.hpp"
#include "hvui/src/ui/admin/group_dialogs.hpp"
#include "hvui/src/ui/admin/group_list.hpp"

namespace hvui::ui::admin {

using hvlib::proto::GroupQueryItem;
using i18n::tr;

namespace {

// The tree store as the group tree's reconciliation sees it.
struct StoreRows {
    using Row = Gtk::TreeModel::iterator;
    // The fields refer to the pane's store and columns, and they are used only during one
    // apply_groups call.
    Glib::RefPtr<Gtk::TreeStore> store;
    const Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>>& icon;
    const Gtk::TreeModelColumn<Glib::ustring>& name_column;

    std::vector<Row> children(std::optional<Row> parent) {
        std::vector<Row> rows;
        auto list = parent ? (*parent)->children() : store->children();
        // Tree store iterators stay valid when other rows are erased, so the list can be gathered
        // first and its rows removed one by one during reconciliation.
        for (auto it = list.begin(); it != list.end(); ++it)
            rows.push_back(it);
        return rows;
    }
    std::string name(Row row) { return Glib::ustring((*row)[name_column]); }
    void remove(Row row) { store->erase(row); }
    void append(std::optional<Row> parent, const std::string& text) {
        auto row = parent ? store->append((*parent)->children()) : store->append();
        (*row)[icon] = table_icon("admin_group");
        (*row)[name_column] = text;
    }
};

} // namespace

GroupsPane::GroupsPane(AdminContext& context) : PaneSkeleton(context) {
    setup_icon_button(view_selected_toggle, "admin_view_selected", "only_view_selected_items");
    setup_icon_button(view_relative_button, "admin_view_relative",
                      "select_users_in_selected_groups_show_permission_of_groups");
    setup_icon_button(edit_button, "admin_edit_user", "");

    m_store = Gtk::TreeStore::create(m_columns);
    // The store sorts by name, so appended rows take their place in name order whatever order the
    // server gives.
    m_store->set_sort_column(m_columns.name, Gtk::SORT_ASCENDING);
    tree_view.set_model(m_store);
    auto* column = Gtk::manage(new Gtk::TreeViewColumn(tr("group")));
    column->set_resizable(true);
    column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
    column->pack_start(m_columns.icon, false);
    column->pack_start(m_columns.name, false);
    column->set_sort_column(m_columns.name);
    tree_view.append_column(*column);

    assemble({&view_selected_toggle, &view_relative_button}, {&add_button, &edit_button, &remove_button});
    set_accessible_name(add_button, "new_group");
    set_accessible_name(edit_button, "edit_group");
    set_accessible_name(remove_button, "delete");

    view_selected_toggle.signal_toggled().connect([this] { on_groups_view_selected_toggled(); });
    add_button.signal_clicked().connect([this] { show_new_group_dialog(); });
    remove_button.signal_clicked().connect([this] { on_groups_remove_clicked(); });
    edit_button.signal_clicked().connect([this] { show_edit_group_dialog(); });
    // false connects before the tree view's own handler, so the pane sees presses before the view
    // changes the selection.
    tree_view.signal_button_press_event().connect(
        [this](GdkEventButton* e) { return on_groups_button_press(e); }, false);
    // The Delete key takes the same route as the remove button.
    on_delete_key([this] { on_groups_remove_clicked(); });
}

void GroupsPane::refresh_groups(Reloaded done, LoadFailure failure) {
    const LoginInfo login = m_context.login;
    m_context.requests.push_load<std::vector<GroupQueryItem>>(
        [login] {
            return func::group::list_groups(login.server, login.user, login.uid, request::reply_bound());
        },
        [this, done = std::move(done)](hvlib::Result<std::vector<GroupQueryItem>> groups) {
            // The result starts as success and becomes the load's error only when the load fails.
            hvlib::Result<void> outcome;
            if (groups) {
                // The tree is changed in place, so rows that stay keep their selection and
                // expansion.
                apply_groups(*groups);
            } else {
                outcome = std::unexpected(groups.error());
            }
            // done runs on failure too, so the view-selected filter still applies after a failed
            // reload.
            if (done) done(outcome);
        },
        failure);
}

void GroupsPane::apply_groups(const std::vector<GroupQueryItem>& groups) {
    StoreRows rows{m_store, m_columns.icon, m_columns.name};
    reconcile_group_tree(rows, GroupHierarchy(groups));
}

std::vector<std::string> GroupsPane::selected_group_names() const {
    return selected_names(tree_view, m_columns.name);
}

std::vector<std::string> GroupsPane::all_group_names() const {
    std::vector<std::string> names;
    // Visits rows at every depth; a group nested under several parents appears once, and returning
    // false keeps the walk going.
    m_store->foreach_iter([&](const Gtk::TreeModel::iterator& it) {
        std::string name = Glib::ustring((*it)[m_columns.name]);
        if (!contains_name(names, name)) names.push_back(std::move(name));
        return false;
    });
    return names;
}

std::vector<std::string> GroupsPane::child_group_names(std::optional<Gtk::TreeModel::iterator> row) const {
    std::vector<std::string> names;
    auto list = row ? (*row)->children() : m_store->children();
    for (const auto& child : list)
        names.emplace_back(Glib::ustring(child[m_columns.name]));
    return names;
}

bool GroupsPane::selected_rows_all_nested() const {
    std::vector<bool> nested;
    auto selection = const_cast<Gtk::TreeView&>(tree_view).get_selection();
    m_store->foreach_iter([&](const Gtk::TreeModel::iterator& it) {
        // Top-level rows count as not nested. With nothing selected the list is empty, which
        // counts as all nested.
        if (selection->is_selected(it)) nested.push_back(bool(it->parent()));
        return false;
    });
    return all_nested(nested);
}

std::vector<HierarchyLink> GroupsPane::selected_links() const {
    std::vector<HierarchyLink> links;
    auto selection = const_cast<Gtk::TreeView&>(tree_view).get_selection();
    m_store->foreach_iter([&](const Gtk::TreeModel::iterator& it) {
        // Only nested rows give links: the row is the child and its parent row the parent.
        if (selection->is_selected(it) && it->parent()) {
            links.push_back({std::string(Glib::ustring((*it)[m_columns.name])),
                             std::string(Glib::ustring((*it->parent())[m_columns.name]))});
        }
        return false;
    });
    // The same child under the same parent can sit in several branches; it is asked about and sent
    // once.
    return distinct_links(links);
}

void GroupsPane::select_groups_named(const std::vector<std::string>& names) {
    select_rows_named(tree_view, m_columns.name, names);
}

void GroupsPane::show_new_group_dialog() {
    admin::show_new_group_dialog(m_context.login, m_context.sender);
}

// The record is fetched again from the server; only the first selected name is edited.
void GroupsPane::show_edit_group_dialog() {
    const auto names = selected_group_names();
    if (names.empty()) return;
    const LoginInfo login = m_context.login;
    const AdminSender sender = m_context.sender;
    m_context.requests.push<GroupQueryItem>(
        [login, name = names.front()] {
            return func::group::get_group(login.server, login.user, login.uid, name, request::reply_bound());
        },
        [this, login, sender](hvlib::Result<GroupQueryItem> group) {
            if (!group) {
                show_failure("edit_group_error", group.error().detail, "failed_to_edit_group",
                             &m_context.window);
                // The group may no longer exist, so a failed fetch reloads the tree.
                refresh_groups({}, LoadFailure::Logged);
                return;
            }
            admin::show_edit_group_dialog(login, sender, *group);
        });
}

void GroupsPane::view_selected_group(LogFailure log) {
    const auto names = selected_group_names();
    trace("view action --> " + quoted_list(names));
    if (names.empty()) return;
    trace("view grp --> " + names.front());
    const LoginInfo login = m_context.login;
    m_context.requests.push<GroupQueryItem>(
        [login, name = names.front()] {
            return func::group::get_group(login.server, login.user, login.uid, name, request::reply_bound());
        },
        [this, log](hvlib::Result<GroupQueryItem> group) {
            if (!group) {
                // The double-click route passes Yes.
                if (log == LogFailure::Yes) log_error(group.error());
                show_failure("group_error", group.error().detail, "failed_to_get_groups", &m_context.window);
                refresh_groups({}, LoadFailure::Logged);
                return;
            }
            keep_until_closed(build_view_window("view_group", "admin_group",
                                                {{"name", group->name},
                                                 {"email", group->email, true},
                                                 {"group", group->group},
                                                 {"editeduser", group->user},
                                                 {"editedhost", group->host},
                                                 {"editedtime", hvlib::path::format_local_time(group->time)}},
                                                group->desc))
                .show_all();
        });
}

void GroupsPane::on_groups_remove_clicked() {
    // For example, a selection holding a top-level row goes to plain delete. An empty selection
    // takes the hierarchy route, finds no links and returns without asking.
    if (selected_rows_all_nested()) {
        confirm_delete_group_hierarchy();
    } else {
        confirm_delete_groups();
    }
}

void GroupsPane::confirm_delete_groups() {
    // One group can be selected in several branches; it is asked about and deleted once.
    const auto names = distinct_names(selected_group_names());
    if (names.empty()) return;
    if (!ask_yes_no("delete_group_confirm", "do_you_want_to_delete_groups_below", join_names(names, "\n"),
                    &m_context.window))
        return;
    const LoginInfo login = m_context.login;
    m_context.requests.push<StepsOutcome>(
        [login, names] {
            return run_steps(names, [&login](const std::string& name) {
                return func::group::delete_groups(login.server, login.user, login.uid, name,
                                                  request::reply_bound());
            });
        },
        [this, names](hvlib::Result<StepsOutcome> outcome) {
            // The failure's index points into names, so the message names the group that failed.
            auto failed = step_failure(outcome);
            if (failed) {
                show_failure_of("delete_group_error", failed->error.detail, "failed_to_delete_",
                                names[failed->index], &m_context.window);
            }
            // Either way the tree reloads: Logged after a failure was shown, Shown otherwise.
            refresh_groups({}, failed ? LoadFailure::Logged : LoadFailure::Shown);
        });
}

void GroupsPane::confirm_delete_group_hierarchy() {
    trace(" --> delete group hierarchy");
    // The links are taken from the selection at the moment of the click, before the list is read.
    const auto links = selected_links();
    const LoginInfo login = m_context.login;
    // The current list is read so that the new parent lists rest on the server's present values.
    m_context.requests.push<std::vector<GroupQueryItem>>(
        [login] {
            return func::group::list_groups(login.server, login.user, login.uid, request::reply_bound());
        },
        [this, links, login](hvlib::Result<std::vector<GroupQueryItem>> groups) {
            if (!groups) {
                show_failure("delete_group_hierarchy_error", groups.error().detail, "failed_to_get_groups",
                             &m_context.window);
                refresh_groups({}, LoadFailure::Logged);
                return;
            }
            auto affected = affected_groups(*groups, links);
            // With no link whose child the server lists, there is nothing to ask or send.
            if (affected.empty()) return;
            if (!ask_yes_no("delete_group_hierarchy_confirm", "do_you_want_to_delete_group_hierarchy_below",
                            hierarchy_links_text(links, tr("up_level")), &m_context.window))
                return;
            // The edits are queued from inside the first answer, so they run after the read.
            m_context.requests.push<StepsOutcome>(
                [login, affected] {
                    return run_steps(affected, [&login](const AffectedGroup& group) {
                        // Only the parent list is given; email and description are passed as
                        // nullopt.
                        return func::group::edit_group(login.server, login.user, login.uid, group.name,
                                                       std::nullopt, std::nullopt, group.new_parents,
                                                       request::reply_bound());
                    });
                },
                [this, affected](hvlib::Result<StepsOutcome> outcome) {
                    auto failed = step_failure(outcome);
                    if (failed) {
                        show_failure_of("delete_group_hierarchy_error", failed->error.detail,
                                        "failed_to_update_", affected[failed->index].name, &m_context.window);
                    }
                    refresh_groups({}, failed ? LoadFailure::Logged : LoadFailure::Shown);
                });
        });
}

// Reloads first and, when the toggle is on, keeps only the top-level rows that were selected
// before. For example, with dev selected and top rows dev, ops and qa, only dev stays, with its
// children. Turning the toggle off reloads, and reconciliation brings the other rows back.
void GroupsPane::on_groups_view_selected_toggled() {
    const auto selected = selected_group_names();
    refresh_groups([this, selected](const hvlib::Result<void>&) {
        if (!view_selected_toggle.get_active()) return;
        // erase returns the next row, and children() is read again on each pass because rows are
        // being erased.
        for (auto it = m_store->children().begin(); it != m_store->children().end();) {
            if (contains_name(selected, std::string(Glib::ustring((*it)[m_columns.name])))) {
                ++it;
            } else {
                it = m_store->erase(it);
            }
        }
    });
}

bool GroupsPane::on_groups_button_press(GdkEventButton* event) {
    // A double click opens the group only when the row under the pointer is selected; false lets
    // the view handle the click as well.
    if (is_double_click(event)) {
        auto path = row_at(event);
        if (path && tree_view.get_selection()->is_selected(*path)) view_selected_group(LogFailure::Yes);
        return false;
    }
    // Only single presses go on to the menu and selection handling below.
    if (event->type != GDK_BUTTON_PRESS) return false;
    if (event->button == 3) {
        select_for_context_menu(event);
        const int count = selected_count();
        const bool nested = selected_rows_all_nested();
        auto add = [this] { show_new_group_dialog(); };
        auto reload = [this] { refresh_groups(); };
        std::vector<MenuEntry> entries;
        // No selection: new and refresh. One row: view, then new, edit, the optional hierarchy
        // delete, delete and refresh. Two or more rows: new, then the optional hierarchy delete,
        // delete and refresh.
        if (count == 0) {
            entries = {{"new_group", add}, {"refresh", reload}};
        } else {
            if (count == 1) entries.push_back({"view", [this] { view_selected_group(); }});
            if (count == 1) entries.push_back({"", {}});
            entries.push_back({"new_group", add});
            if (count == 1) entries.push_back({"edit", [this] { show_edit_group_dialog(); }});
            if (count >= 2) entries.push_back({"", {}});
            // Offered only when every selected row sits below another row.
            if (nested) entries.push_back({"delete_hierarchy", [this] { confirm_delete_group_hierarchy(); }});
            entries.push_back({"delete", [this] { confirm_delete_groups(); }});
            entries.push_back({"refresh", reload});
        }
        popup_menu(entries, event);
        // true stops the tree view's own handling of the right press.
        return true;
    }
    // A left press on empty space clears the selection; false still lets the view handle the
    // press.
    if (event->button == 1 && !row_at(event)) tree_view.get_selection()->unselect_all();
    return false;
}

} // namespace hvui::ui::admin
