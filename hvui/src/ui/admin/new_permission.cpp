/*
 * Builds and runs the new-permission window. The constructor fills the form, preselecting the
 * distinct groups passed in and the first of k_permission_levels, and OK runs add_permission. That
 * method reads and checks the form, then runs one add_privilege step per group through run_steps
 * in a request. On success it asks the administration window to reload permissions and hides the
 * form; on failure it trims the group entry to the groups still to add. The window stays alive
 * through keep_until_closed.
 */
#include "hvui/src/ui/admin/new_permission.hpp"

#include "hvui/src/func/privilege.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request_bounds.hpp"
#include "hvui/src/ui/admin/group_list.hpp"
#include "hvui/src/ui/admin/permission_model.hpp"
#include "hvui/src/ui/admin/select_groups.hpp"

namespace hvui::ui::admin {

using i18n::tr;

NewPermissionWindow::NewPermissionWindow(LoginInfo login, AdminSender sender,
                                         const std::vector<std::string>& selected_groups)
    : permission(false), ok_button(tr("ok")), m_login(std::move(login)), m_sender(std::move(sender)) {
    set_title(tr("new_permission"));
    set_default_size(390, 300);
    set_icon(table_icon("admin_group"));
    setup_form_entry(group);
    setup_form_entry(path);
    // Each selected group appears once in the entry, even when it was selected in more than one
    // row.
    group.set_text(join_names(distinct_names(selected_groups), ","));
    group.set_icon_from_pixbuf(table_icon("admin_group_list"), Gtk::ENTRY_ICON_SECONDARY);
    group.set_icon_sensitive(Gtk::ENTRY_ICON_SECONDARY, true);
    // The list icon hands this same entry to the group picker, which is where add_permission later
    // reads the groups.
    group.signal_icon_press().connect(
        [this](Gtk::EntryIconPosition, const GdkEventButton*) { open_select_groups_dialog(group, m_login); });
    for (std::string_view level : k_permission_levels)
        permission.append(std::string(level), std::string(level));
    permission.set_active_id(std::string(k_permission_levels.front()));

    auto* grid = Gtk::manage(new FormGrid());
    grid->add_row("group", group);
    grid->add_row("permission", permission);
    grid->add_row("path", path);
    grid->add_row("comment", scrolled_text(comment, true), comment, true);
    grid->add_last(ok_button);
    add(*grid);
    ok_button.signal_clicked().connect([this] { add_permission(); });
}

void NewPermissionWindow::add_permission() {
    NewPermission values = read_new_permission(group.get_text().raw(), permission.get_active_id().raw(),
                                               path.get_text().raw(), text_of(comment));
    // A form problem stops here, before any request, and its dialog is shown over this window.
    if (auto problem = check_new_permission(values)) {
        show_problem(*problem, "failed_to_add_permisson", this);
        return;
    }
    request::start<StepsOutcome>(
        *this,
        [login = m_login, values] {
            // login and values are captured by value, so the steps never read the form. Each group
            // name is one step, run in the order listed.
            return run_steps(values.groups, [&](const std::string& name) {
                return func::privilege::add_privilege(login.server, login.user, login.uid, name, values.level,
                                                      values.path, values.comment, request::reply_bound());
            });
        },
        [this, groups = values.groups](hvlib::Result<StepsOutcome> outcome) {
            auto failed = step_failure(outcome);
            if (!failed) {
                m_sender.send_or_log(AdminMessage::RefreshPermissions);
                hide();
                return;
            }
            // failed->index marks the failing group; with groups a, b, c and b failing, a already
            // has its entry and no longer stays in the entry.
            group.set_text(groups_left_to_add(groups, failed->index));
            log_error(failed->error);
            show_failure("add_permission_error", failed->error.detail, "failed_to_add_permisson", this);
            // Permissions reload even after a failure, because the groups before the failing one
            // were already added.
            m_sender.send_or_log(AdminMessage::RefreshPermissions);
        },
        {.window = this, .controls = {&ok_button}, .spinner = nullptr});
}

NewPermissionWindow& show_new_permission_dialog(const LoginInfo& login, const AdminSender& sender,
                                                const std::vector<std::string>& selected_groups) {
    // keep_until_closed owns the window, so the returned reference stays usable only while the
    // window is open.
    auto& window = keep_until_closed(std::make_unique<NewPermissionWindow>(login, sender, selected_groups));
    window.show_all();
    return window;
}

} // namespace hvui::ui::admin
