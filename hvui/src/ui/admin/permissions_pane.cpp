/*
 * Shows the server's permission entries in a GTK list store and sends in-place edits, deletions
 * and new entries through the admin context's request queue. A reload goes through
 * refresh_permissions, which reads the groups pane's selection when its turn comes and fills the
 * store from permission_forms. Edits are worked out by the model helpers from rows(), sent, and on
 * success written back into the matching rows by id with write_row. After a failed edit or any
 * delete the whole list is loaded again, so the store follows the server. The hidden id column is
 * what ties a row to its server entry.
 */
#include "hvui/src/ui/admin/permissions_pane.hpp"

#include "hvui/src/func/privilege.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/modifier_keys.hpp"
#include "hvui/src/request_bounds.hpp"
#include "hvui/src/ui/admin/group_list.hpp"
#include "hvui/src/ui/admin/groups_pane.hpp"
#include "hvui/src/ui/admin/new_permission.hpp"

namespace hvui::ui::admin {

using hvlib::proto::PrivilegeQueryItem;
using i18n::tr;

PermissionsPane::PermissionsPane(AdminContext& context, GroupsPane& groups)
    : PaneSkeleton(context), selected_groups_only(tr("show_permissions_for_selected_groups_only")),
      m_groups(groups) {
    selected_groups_only.set_tooltip_text(tr("unchecked_to_list_all_permissions"));
    // The store also holds the id column, which no view column shows; rows() and write_row find
    // entries by it.
    m_store = Gtk::ListStore::create(m_columns);
    tree_view.set_model(m_store);
    tree_view.set_grid_lines(Gtk::TREE_VIEW_GRID_LINES_HORIZONTAL);

    // The combo offers the level names in the order of k_permission_levels; text column 0 is the
    // record's only column, and with has_entry false no other text can be typed.
    auto levels = Gtk::ListStore::create(m_level_columns);
    for (std::string_view level : k_permission_levels)
        (*levels->append())[m_level_columns.name] = Glib::ustring(std::string(level));
    level_cell.property_model() = levels;
    level_cell.property_text_column() = 0;
    level_cell.property_has_entry() = false;
    level_cell.property_editable() = true;
    path_cell.property_editable() = true;
    comment_cell.property_editable() = true;

    auto* group_text = Gtk::manage(new Gtk::CellRendererText());
    // Each column sorts by the text it shows; fixed columns share spare width, can be resized and
    // keep at least 50 pixels, while the autosized level column fits its content.
    auto add_column = [this](std::string_view key, Gtk::CellRenderer& cell,
                             const Gtk::TreeModelColumn<Glib::ustring>& shown, bool fixed) {
        auto* column = Gtk::manage(new Gtk::TreeViewColumn(tr(key)));
        column->pack_start(cell, true);
        column->add_attribute(cell, "text", shown);
        column->set_sort_column(shown);
        if (fixed) {
            column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
            column->set_min_width(50);
            column->set_expand(true);
            column->set_resizable(true);
        } else {
            column->set_sizing(Gtk::TREE_VIEW_COLUMN_AUTOSIZE);
        }
        tree_view.append_column(*column);
        return column;
    };
    add_column("group", *group_text, m_columns.group, true);
    // Only the level column is kept, because the button-press handler compares the clicked column
    // with it.
    m_level_column = add_column("permission", level_cell, m_columns.permission, false);
    add_column("path", path_cell, m_columns.path, true);
    add_column("comment", comment_cell, m_columns.comment, true);

    assemble({&selected_groups_only}, {&add_button, &remove_button});
    set_accessible_name(add_button, "new_permission");
    set_accessible_name(remove_button, "delete");

    // Each edited signal brings the row's path text and the new text; the model itself is not
    // changed until a reply comes back.
    level_cell.signal_edited().connect([this](const Glib::ustring& path, const Glib::ustring& text) {
        on_permission_level_edited(path, text);
    });
    path_cell.signal_edited().connect([this](const Glib::ustring& path, const Glib::ustring& text) {
        on_permission_path_edited(path, text);
    });
    comment_cell.signal_edited().connect([this](const Glib::ustring& path, const Glib::ustring& text) {
        on_permission_comment_edited(path, text);
    });
    add_button.signal_clicked().connect([this] { show_new_permission_dialog(); });
    remove_button.signal_clicked().connect([this] { confirm_delete_permissions(); });
    selected_groups_only.signal_toggled().connect([this] { refresh_permissions(); });
    // Connected ahead of the default handler (the false argument), so a press is seen before GTK
    // changes the selection.
    tree_view.signal_button_press_event().connect(
        [this](GdkEventButton* e) { return on_permissions_button_press(e); }, false);
    // Every key press on the list leaves this trace, the Delete key included.
    tree_view.signal_key_press_event().connect(
        [](GdkEventKey*) {
            trace("---> delete");
            return false;
        },
        false);
    // The Delete key leads to the same confirmation as the remove button.
    on_delete_key([this] { confirm_delete_permissions(); });
}

void PermissionsPane::refresh_permissions(Reloaded done, LoadFailure failure) {
    using Items = std::vector<PrivilegeQueryItem>;
    using Work = std::function<hvlib::Result<Items>()>;
    // Shared by both closures: the first sets the group filter, the second applies it; it stays
    // empty, meaning no filter, while the check box is off.
    auto only = std::make_shared<std::optional<std::vector<std::string>>>();
    // The group selection is read when the reload's turn comes, not when it
    // is asked for: a reload of the groups queued before it may change it.
    m_context.requests.push_load_when_due<Items>(
        [this, only, done, login = m_context.login]() -> std::optional<Work> {
            if (selected_groups_only.get_active()) {
                *only = distinct_names(m_groups.selected_group_names());
                // With the check box on but no group selected, the list is emptied at once and
                // `done` hears of success without any request being sent.
                if ((*only)->empty()) {
                    m_store->clear();
                    if (done) done({});
                    return std::nullopt;
                }
            }
            // Only the copied login goes into the request itself.
            return Work([login] {
                return func::privilege::list_privileges(login.server, login.user, login.uid,
                                                        request::reply_bound());
            });
        },
        [this, only, done](hvlib::Result<Items> items) {
            hvlib::Result<void> outcome;
            if (items) {
                // The filter works on the client, over the full list the server returned.
                fill(permission_forms(*items, *only));
            } else {
                // On failure the old rows stay in the store.
                outcome = std::unexpected(items.error());
            }
            if (done) done(outcome);
        },
        failure);
}

void PermissionsPane::fill(const std::vector<PermissionForm>& forms) {
    // Cleared first, so the new forms replace the list rather than adding to it.
    m_store->clear();
    for (const PermissionForm& form : forms) {
        auto row = *m_store->append();
        row[m_columns.id] = form.id;
        row[m_columns.group] = form.group;
        row[m_columns.permission] = form.permission;
        row[m_columns.path] = form.path;
        row[m_columns.comment] = form.comment;
    }
}

std::vector<PermissionRow> PermissionsPane::rows() const {
    std::vector<PermissionRow> rows;
    // get_selection is not const in gtkmm, hence the cast; the view is only read.
    auto selection = const_cast<Gtk::TreeView&>(tree_view).get_selection();
    for (const auto& row : m_store->children()) {
        PermissionForm form{Glib::ustring(row[m_columns.group]), Glib::ustring(row[m_columns.permission]),
                            Glib::ustring(row[m_columns.path]), Glib::ustring(row[m_columns.comment]),
                            row[m_columns.id]};
        // The vector index equals the row's position in the store, which the edit handlers rely on
        // when they index rows() with row_index.
        rows.push_back({std::move(form), selection->is_selected(row)});
    }
    return rows;
}

void PermissionsPane::write_row(std::int64_t id, const PermissionForm& form) {
    for (auto& row : m_store->children()) {
        // Every row with this id is updated; the group and the id itself are never rewritten here.
        if (row[m_columns.id] != id) continue;
        row[m_columns.permission] = form.permission;
        row[m_columns.path] = form.path;
        row[m_columns.comment] = form.comment;
    }
}

namespace {

// The index of a row's path text in a flat list, if it names a row.
std::optional<std::size_t> row_index(const Glib::RefPtr<Gtk::ListStore>& store, const Glib::ustring& path) {
    Gtk::TreeModel::Path tree_path(path);
    // The path must be one level deep and name an existing row; e.g. "3" in a five-row store gives
    // 3, while "3:0" or "7" gives none.
    if (tree_path.size() != 1 || !store->get_iter(tree_path)) return std::nullopt;
    return static_cast<std::size_t>(tree_path[0]);
}

} // namespace

void PermissionsPane::send_edit(const PermissionForm& edited) {
    const LoginInfo login = m_context.login;
    m_context.requests.push<void>(
        [login, edited] {
            return func::privilege::edit_privilege(login.server, login.user, login.uid, edited.id,
                                                   edited.group, edited.permission, edited.path,
                                                   edited.comment, request::reply_bound());
        },
        [this, edited](hvlib::Result<void> sent) {
            if (sent) {
                // The cell goes on showing its old value until this point, since the store changes
                // only once the server has accepted the edit.
                write_row(edited.id, edited);
                return;
            }
            show_failure("edit_permission_error", sent.error().detail, "failed_to_edit_permisson",
                         &m_context.window);
            // The failure was already shown, so the reload is asked to only log its own failure.
            refresh_permissions({}, LoadFailure::Logged);
        });
}

void PermissionsPane::on_permission_comment_edited(const Glib::ustring& path, const Glib::ustring& text) {
    auto index = row_index(m_store, path);
    if (!index) return;
    // Nothing is sent when comment_edit finds the text unchanged.
    if (auto edited = comment_edit(rows()[*index].form, text.raw())) send_edit(*edited);
}

void PermissionsPane::on_permission_path_edited(const Glib::ustring& path, const Glib::ustring& text) {
    auto index = row_index(m_store, path);
    if (!index) return;
    if (auto edited = path_edit(rows()[*index].form, text.raw())) send_edit(*edited);
}

void PermissionsPane::on_permission_level_edited(const Glib::ustring& path, const Glib::ustring& text) {
    trace("combo connect edited -- text -- " + text.raw());
    auto index = row_index(m_store, path);
    if (!index) return;
    // rows() is read now, so the selection at the moment of the edit decides which entries get the
    // new level.
    const auto edits = level_change_edits(rows(), *index, text.raw());
    if (edits.empty()) return;
    const LoginInfo login = m_context.login;
    m_context.requests.push<StepsOutcome>(
        [login, edits] {
            return run_steps(edits, [&login](const PermissionForm& e) {
                return func::privilege::edit_privilege(login.server, login.user, login.uid, e.id, e.group,
                                                       e.permission, e.path, e.comment,
                                                       request::reply_bound());
            });
        },
        [this, edits](hvlib::Result<StepsOutcome> outcome) {
            // Only the first steps_succeeded edits, matched by index, are written back; e.g. if it
            // reports 1 out of 3, only edits[0] reaches the store before the failure's reload.
            for (std::size_t i = 0; i < steps_succeeded(outcome); ++i)
                write_row(edits[i].id, edits[i]);
            if (auto failed = step_failure(outcome)) {
                show_failure("edit_permission_error", failed->error.detail, "failed_to_edit_permisson",
                             &m_context.window);
                refresh_permissions({}, LoadFailure::Logged);
            }
        });
}

void PermissionsPane::show_new_permission_dialog() {
    // The groups selected in the groups pane are handed to the dialog.
    admin::show_new_permission_dialog(m_context.login, m_context.sender, m_groups.selected_group_names());
}

void PermissionsPane::confirm_delete_permissions() {
    std::vector<PermissionForm> chosen;
    for (PermissionRow& row : rows()) {
        if (row.selected) chosen.push_back(std::move(row.form));
    }
    // With nothing selected an error dialog is shown and no request is made.
    if (chosen.empty()) {
        show_failure("delete_permission_error", tr("nothing_selected"), "", &m_context.window);
        return;
    }
    if (!ask_yes_no("delete_permission_confirm", "do_you_want_to_delete_selected_permissions", "",
                    &m_context.window))
        return;
    const LoginInfo login = m_context.login;
    m_context.requests.push<StepsOutcome>(
        [login, chosen] {
            // One delete request is made for each chosen id, in list order.
            return run_steps(chosen, [&login](const PermissionForm& form) {
                return func::privilege::delete_privileges(login.server, login.user, login.uid, form.id,
                                                          request::reply_bound());
            });
        },
        [this](hvlib::Result<StepsOutcome> outcome) {
            auto failed = step_failure(outcome);
            if (failed) {
                // A delete failure is both logged and shown.
                log_error(failed->error);
                show_failure("delete_permission_error", failed->error.detail, "failed_to_delete_permisson",
                             &m_context.window);
            }
            // The list is reloaded after every batch, even a partly failed one; after a failure
            // already shown, a reload failure is only logged.
            refresh_permissions({}, failed ? LoadFailure::Logged : LoadFailure::Shown);
        });
}

bool PermissionsPane::on_permissions_button_press(GdkEventButton* event) {
    // Only single presses are handled; double presses and releases go on to GTK unchanged.
    if (event->type != GDK_BUTTON_PRESS) return false;
    // A plain left click with no modifier key held.
    if (event->button == 1 && modifier::of_state(event->state) == 0) {
        Gtk::TreeModel::Path path;
        Gtk::TreeViewColumn* column = nullptr;
        int cell_x = 0;
        int cell_y = 0;
        if (!tree_view.get_path_at_pos(static_cast<int>(event->x), static_cast<int>(event->y), path, column,
                                       cell_x, cell_y)) {
            trace("click blank area ---");
            // A click on empty space clears the selection and still lets the default handler run.
            tree_view.get_selection()->unselect_all();
            return false;
        }
        auto selection = tree_view.get_selection();
        // GTK's own press handling would narrow the selection to the clicked row before the combo
        // opens, and level_change_edits would then see only that row.
        if (column == m_level_column && selection->is_selected(path)) {
            // Open the level choice without losing the other selected rows,
            // so the chosen level goes to all of them.
            const auto remembered = selection->get_selected_rows();
            tree_view.set_cursor(path, *column, level_cell, true);
            for (const auto& kept : remembered)
                selection->select(kept);
            // Returning true keeps the default handler from undoing the restored selection.
            return true;
        }
        return false;
    }
    if (event->button == 3) {
        // A right click first adjusts the selection, and the menu then depends on how many rows
        // are selected.
        select_for_context_menu(event);
        const int count = selected_count();
        auto add = [this] { show_new_permission_dialog(); };
        auto remove = [this] { confirm_delete_permissions(); };
        auto reload = [this] { refresh_permissions(); };
        std::vector<MenuEntry> entries;
        // With nothing selected the menu offers only adding and reloading; delete appears once one
        // or more rows are selected.
        if (count == 0) {
            entries = {{"new_permission", add}, {"refresh", reload}};
        } else if (count == 1) {
            entries = {{"view", [] { trace("view privilege action"); }},
                       {"", {}},
                       {"new_permission", add},
                       {"delete", remove},
                       {"refresh", reload}};
        } else {
            entries = {{"new_permission", add}, {"", {}}, {"delete", remove}, {"refresh", reload}};
        }
        popup_menu(entries, event);
        return true;
    }
    return false;
}

} // namespace hvui::ui::admin
