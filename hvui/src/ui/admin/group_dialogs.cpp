/*
 * Builds the windows that create or change a group and runs their OK. The constructor fills the
 * entries from an optional server record, and for an edit it makes the name read-only. on_ok
 * checks the form locally first. It then starts a request that reads the server's groups, refuses
 * a parent list that closes a ring, and otherwise adds or edits the group. Back on the window, the
 * answer shows a failure or the problem, or it sends RefreshGroups through the admin sender and
 * hides the window. The two show functions hand a new window to keep_until_closed and show it.
 */
#include "hvui/src/ui/admin/group_dialogs.hpp"

#include "hvui/src/func/group.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request_bounds.hpp"
#include "hvui/src/ui/admin/group_hierarchy.hpp"
#include "hvui/src/ui/admin/select_groups.hpp"

#include <variant>

namespace hvui::ui::admin {

using hvlib::proto::GroupQueryItem;
using i18n::tr;

namespace {

// What came of an OK: sent, or refused because the parents close a ring.
struct GroupSave {
    // Set only when the new parents would put the group below itself. When it is empty, the add or
    // edit went through; a server failure travels as the Result's error instead.
    std::optional<InputProblem> refused;
};

} // namespace

GroupFormWindow::GroupFormWindow(GroupFormKind kind, LoginInfo login, AdminSender sender,
                                 const GroupQueryItem* item)
    : ok_button(tr("ok")), m_kind(kind), m_login(std::move(login)), m_sender(std::move(sender)) {
    set_title(tr(kind == GroupFormKind::NewGroup ? "new_group" : "edit_group"));
    set_default_size(390, 300);
    set_icon(table_icon("admin_group"));
    for (Gtk::Entry* entry : {&name, &email, &group})
        setup_form_entry(*entry);
    group.set_icon_from_pixbuf(table_icon("admin_group_list"), Gtk::ENTRY_ICON_SECONDARY);
    group.set_icon_sensitive(Gtk::ENTRY_ICON_SECONDARY, true);
    // The list icon of the parents entry opens the group chooser for that entry, with the window's
    // login.
    group.signal_icon_press().connect(
        [this](Gtk::EntryIconPosition, const GdkEventButton*) { open_select_groups_dialog(group, m_login); });
    // item is null for a new group. For an edit the name is shown but cannot be changed, so the
    // edit goes to the group the record was loaded from.
    if (item != nullptr) {
        name.set_text(item->name);
        name.set_editable(false);
        email.set_text(item->email);
        group.set_text(item->group);
        description.get_buffer()->set_text(item->desc);
    }
    auto* grid = Gtk::manage(new FormGrid());
    grid->add_row("name", name);
    grid->add_row("email", email);
    grid->add_row("group", group);
    grid->add_row("description", scrolled_text(description, true), description, true);
    grid->add_last(ok_button);
    add(*grid);
    ok_button.signal_clicked().connect([this] { on_ok(); });
}

GroupForm GroupFormWindow::read_form() const {
    return read_group_form(name.get_text().raw(), email.get_text().raw(), text_of(description),
                           group.get_text().raw());
}

void GroupFormWindow::on_ok() {
    const bool adding = m_kind == GroupFormKind::NewGroup;
    const std::string failure_key = adding ? "failed_to_add_group" : "failed_to_edit_group";
    const std::string error_title = adding ? "group_error" : "edit_group_error";
    const GroupForm form = read_form();
    // The local check runs before any request, so a refused form starts nothing.
    if (auto problem = check_group_form(form, m_kind)) {
        show_problem(*problem, failure_key, this);
        return;
    }
    request::start<GroupSave>(
        *this,
        [login = m_login, form, adding]() -> hvlib::Result<GroupSave> {
            // The server's groups are read inside the request, so the ring check sees the
            // hierarchy as it is at send time rather than the pane's copy.
            auto groups =
                func::group::list_groups(login.server, login.user, login.uid, request::reply_bound());
            if (!groups) return std::unexpected(groups.error());
            // For example, editing qa with parents "dev", while the server's dev lists qa as its
            // parent, returns dev; the refusal comes back as a value and nothing is sent.
            if (auto parent = parent_closing_ring(*groups, form.name, parse_group_list(form.groups)))
                return GroupSave{ring_problem(form.name, *parent)};
            auto sent =
                adding ? func::group::add_group(login.server, login.user, login.uid, form.name, form.email,
                                                form.description, form.groups, request::reply_bound())
                       : func::group::edit_group(login.server, login.user, login.uid, form.name, form.email,
                                                 form.description, form.groups, request::reply_bound());
            // A failed add or edit is the Result's error, not a refusal.
            if (!sent) return std::unexpected(sent.error());
            return GroupSave{};
        },
        [this, failure_key, error_title](hvlib::Result<GroupSave> saved) {
            if (!saved) {
                log_error(saved.error());
                show_failure(error_title, saved.error().detail, failure_key, this);
                return;
            }
            if (saved->refused) {
                show_problem(*saved->refused, failure_key, this);
                return;
            }
            // The reload goes through the admin window's channel; the window hides only after a
            // successful save, so a failed one stays open for another try.
            m_sender.send_or_log(AdminMessage::RefreshGroups);
            hide();
        },
        {.window = this, .controls = {&ok_button}, .spinner = nullptr});
}

GroupFormWindow& show_new_group_dialog(const LoginInfo& login, const AdminSender& sender) {
    auto& window =
        keep_until_closed(std::make_unique<GroupFormWindow>(GroupFormKind::NewGroup, login, sender, nullptr));
    window.show_all();
    return window;
}

GroupFormWindow& show_edit_group_dialog(const LoginInfo& login, const AdminSender& sender,
                                        const GroupQueryItem& item) {
    auto& window =
        keep_until_closed(std::make_unique<GroupFormWindow>(GroupFormKind::EditGroup, login, sender, &item));
    window.show_all();
    return window;
}

} // namespace hvui::ui::admin
