/*
 * Runs the users pane: a list of account names sorted by name, with view, edit, delete and
 * new-user actions on buttons, the Delete key and a right-click menu. `refresh_users` queues a
 * list request on the administration window's request queue. Its reply goes through
 * `apply_user_names`, which removes only the rows that are gone and appends only the new ones.
 * Each action reads the current selection, copies the login into its request, and handles the
 * reply in a callback. A failed view, edit or delete reloads the list with `LoadFailure::Logged`.
 * The "view selected" toggle reloads the list and then cuts it down to the rows that were selected
 * before.
 */
#include "hvui/src/ui/admin/users_pane.hpp"

#include "hvclib/src/user.hpp"
#include "hvlib/src/path.hpp"
#include "hvui/src/func/user.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request_bounds.hpp"
#include "hvui/src/ui/admin/group_list.hpp"
#include "hvui/src/ui/admin/user_dialogs.hpp"

namespace hvui::ui::admin {

using hvlib::proto::UserQueryItem;
using i18n::tr;

UsersPane::UsersPane(AdminContext& context) : PaneSkeleton(context) {
    setup_icon_button(view_selected_toggle, "admin_view_selected", "only_view_selected_items");
    setup_icon_button(view_relative_button, "admin_view_relative",
                      "select_groups_containing_selected_users_show_permission_of_groups");
    setup_icon_button(edit_button, "admin_edit_user", "");

    // The sort column makes appended rows fall into name order by themselves.
    m_store = Gtk::ListStore::create(m_columns);
    m_store->set_sort_column(m_columns.name, Gtk::SORT_ASCENDING);
    tree_view.set_model(m_store);
    // A column with no title that holds only the user icon.
    auto* icon_column = Gtk::manage(new Gtk::TreeViewColumn());
    icon_column->set_sizing(Gtk::TREE_VIEW_COLUMN_AUTOSIZE);
    icon_column->pack_start(m_columns.icon, true);
    tree_view.append_column(*icon_column);
    auto* name_column = Gtk::manage(new Gtk::TreeViewColumn(tr("user")));
    name_column->set_min_width(50);
    name_column->set_expand(true);
    name_column->set_resizable(true);
    // Fixed sizing with expand lets this column take the rest of the width, and it never goes
    // below 50 pixels.
    name_column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
    name_column->pack_start(m_columns.name, true);
    name_column->set_sort_column(m_columns.name);
    tree_view.append_column(*name_column);

    // The two view buttons form the first group; add, edit and remove form the second.
    assemble({&view_selected_toggle, &view_relative_button}, {&add_button, &edit_button, &remove_button});
    set_accessible_name(add_button, "new_user");
    set_accessible_name(edit_button, "edit_user");
    set_accessible_name(remove_button, "delete_user");

    add_button.signal_clicked().connect([this] { show_new_user_dialog(); });
    remove_button.signal_clicked().connect([this] { confirm_delete_users(); });
    edit_button.signal_clicked().connect([this] { show_edit_user_dialog(); });
    view_selected_toggle.signal_toggled().connect([this] { on_users_view_selected_toggled(); });
    tree_view.signal_button_press_event().connect(
        [this](GdkEventButton* e) { return on_users_button_press(e); }, false);
    on_delete_key([this] { confirm_delete_users(); });
}

void UsersPane::refresh_users(Reloaded done, LoadFailure failure) {
    // Copied by value so the request closure does not read `m_context` when it runs.
    const LoginInfo login = m_context.login;
    m_context.requests.push_load<std::vector<UserQueryItem>>(
        [login] {
            return hvclib::user::list_users(login.server, login.user, login.uid, request::reply_bound());
        },
        [this, done = std::move(done)](hvlib::Result<std::vector<UserQueryItem>> users) {
            // A default-constructed outcome means success; only the error branch replaces it.
            hvlib::Result<void> outcome;
            if (users) {
                std::vector<std::string> names;
                for (const UserQueryItem& user : *users)
                    names.push_back(user.name);
                apply_user_names(names);
                trace("refresh");
            } else {
                outcome = std::unexpected(users.error());
            }
            // `done` runs on success and on failure, and after the rows are updated. The failure
            // itself is reported through `failure`, which is handed to `push_load`.
            if (done) done(outcome);
        },
        failure);
}

void UsersPane::apply_user_names(const std::vector<std::string>& names) {
    // If the rows are a and b and the server lists b and c, then a is removed, c is appended, and
    // row b with its selection is left alone.
    const NameDiff diff = diff_names(all_user_names(), names);
    if (!diff.removed.empty()) remove_user_rows(diff.removed);
    for (const std::string& name : diff.added) {
        auto row = *m_store->append();
        row[m_columns.icon] = table_icon("admin_user");
        row[m_columns.name] = name;
    }
}

std::vector<std::string> UsersPane::all_user_names() const {
    std::vector<std::string> names;
    for (const auto& row : m_store->children())
        names.emplace_back(Glib::ustring(row[m_columns.name]));
    return names;
}

std::vector<std::string> UsersPane::selected_user_names() const {
    return selected_names(tree_view, m_columns.name);
}

void UsersPane::remove_user_rows(const std::vector<std::string>& names) {
    // `erase` returns the next row, so the loop moves on only when nothing was erased; this way no
    // row is skipped.
    for (auto it = m_store->children().begin(); it != m_store->children().end();) {
        // Every row whose name is in `names` is removed, duplicates included.
        if (contains_name(names, std::string(Glib::ustring((*it)[m_columns.name])))) {
            it = m_store->erase(it);
        } else {
            ++it;
        }
    }
}

void UsersPane::select_users_named(const std::vector<std::string>& names) {
    select_rows_named(tree_view, m_columns.name, names);
}

void UsersPane::show_new_user_dialog() {
    admin::show_new_user_dialog(m_context.login, m_context.sender);
}

void UsersPane::show_edit_user_dialog() {
    // With several rows selected, only the first name is fetched and edited.
    const auto names = selected_user_names();
    if (names.empty()) return;
    // Copies for the reply callback, so it opens the window with the login and sender as they were
    // when the request was made.
    const LoginInfo login = m_context.login;
    const AdminSender sender = m_context.sender;
    m_context.requests.push<UserQueryItem>(
        [login, name = names.front()] {
            return hvclib::user::get_user(login.server, login.user, login.uid, name, request::reply_bound());
        },
        [this, login, sender](hvlib::Result<UserQueryItem> user) {
            // The error is shown over the administration window, and the list reloads in place of
            // opening the editor.
            if (!user) {
                show_failure("edit_user_error", user.error().detail, "failed_to_edit_user",
                             &m_context.window);
                refresh_users({}, LoadFailure::Logged);
                return;
            }
            admin::show_edit_user_dialog(login, sender, *user);
        });
}

void UsersPane::view_selected_user(LogFailure log) {
    const auto names = selected_user_names();
    if (names.empty()) return;
    const LoginInfo login = m_context.login;
    m_context.requests.push<UserQueryItem>(
        [login, name = names.front()] {
            return hvclib::user::get_user(login.server, login.user, login.uid, name, request::reply_bound());
        },
        [this, log](hvlib::Result<UserQueryItem> user) {
            if (!user) {
                // Only the double-click path passes `LogFailure::Yes`; the context menu uses the
                // default, which skips the log.
                if (log == LogFailure::Yes) log_error(user.error());
                show_failure("user_error", user.error().detail, "", &m_context.window);
                refresh_users({}, LoadFailure::Logged);
                return;
            }
            auto window = build_view_window("view_user", "admin_user",
                                            {{"name", user->name},
                                             {"fullname", user->fullname},
                                             {"email", user->email, true},
                                             {"group", user->group},
                                             {"editeduser", user->user},
                                             {"editedhost", user->host},
                                             {"editedtime", hvlib::path::format_local_time(user->time)}},
                                            user->desc);
            // Kept alive until the user closes it, so the local window handle can go out of scope
            // here.
            keep_until_closed(std::move(window)).show_all();
        });
}

void UsersPane::confirm_delete_users() {
    const auto names = selected_user_names();
    if (names.empty()) return;
    // The question lists the names one per line; answering No sends nothing.
    if (!ask_yes_no("login_warning", "do_you_want_to_delete_users_below", join_names(names, "\n"),
                    &m_context.window))
        return;
    const LoginInfo login = m_context.login;
    m_context.requests.push<StepsOutcome>(
        [login, names] {
            // One delete request per name. The reply's `failed->index` picks from `names` the
            // account whose delete failed.
            return run_steps(names, [&login](const std::string& name) {
                return func::user::delete_users(login.server, login.user, login.uid, name,
                                                request::reply_bound());
            });
        },
        [this, names](hvlib::Result<StepsOutcome> outcome) {
            auto failed = step_failure(outcome);
            if (failed) {
                show_failure_of("delete_user_error", failed->error.detail, "failed_to_delete_",
                                names[failed->index], &m_context.window);
            }
            // The list reloads even after a failure, because the steps before the failing one may
            // already have deleted accounts.
            refresh_users({}, failed ? LoadFailure::Logged : LoadFailure::Shown);
        });
}

void UsersPane::on_users_view_selected_toggled() {
    // The selection is taken before the reload, because the pruning below runs after the reload's
    // reply.
    const auto selected = selected_user_names();
    // The result is ignored, so pruning also runs when the reload failed.
    refresh_users([this, selected](const hvlib::Result<void>&) {
        // When the toggle was turned off, the reload has already brought the full list back.
        if (!view_selected_toggle.get_active()) return;
        std::vector<std::string> others;
        for (const std::string& name : all_user_names()) {
            if (!contains_name(selected, name)) others.push_back(name);
        }
        // For example, with rows a, b and c and only b selected, rows a and c are removed.
        remove_user_rows(others);
    });
}

bool UsersPane::on_users_button_press(GdkEventButton* event) {
    if (is_double_click(event)) {
        auto path = row_at(event);
        // A double click on an unselected row or on empty space does nothing.
        if (path && tree_view.get_selection()->is_selected(*path)) view_selected_user(LogFailure::Yes);
        // False lets the tree view handle the double click as well.
        return false;
    }
    // Any press other than a single one, such as the second event of a triple click, goes to the
    // view untouched.
    if (event->type != GDK_BUTTON_PRESS) return false;
    if (event->button == 3) {
        // The row under the pointer is selected first, so the count below covers the right-clicked
        // row.
        select_for_context_menu(event);
        const int count = selected_count();
        std::vector<MenuEntry> entries;
        auto add = [this] { show_new_user_dialog(); };
        auto reload = [this] { refresh_users(); };
        auto remove = [this] { confirm_delete_users(); };
        if (count == 0) {
            entries = {{"new_user", add}, {"refresh", reload}};
        } else if (count == 1) {
            // The entry with an empty label and no action sits between viewing and the editing
            // actions.
            entries = {{"view_user", [this] { view_selected_user(); }},
                       {"", {}},
                       {"new_user", add},
                       {"edit_user", [this] { show_edit_user_dialog(); }},
                       {"delete_user", remove},
                       {"refresh", reload}};
        } else {
            entries = {{"new_user", add}, {"", {}}, {"delete", remove}, {"refresh", reload}};
        }
        popup_menu(entries, event);
        // Consumed, so the tree view does not change the selection after the menu opens.
        return true;
    }
    // A left click below the last row clears the selection.
    if (event->button == 1 && !row_at(event)) tree_view.get_selection()->unselect_all();
    return false;
}

} // namespace hvui::ui::admin
