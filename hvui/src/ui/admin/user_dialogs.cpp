/*
 * Builds and sends the user form in three kinds: a new user, an edit of another user, and the
 * user's own account. The window lays out and locks its entries by kind, read_form collects their
 * text, and send_form turns it into request values, checks them, and runs add_user or edit_user on
 * the server through request::start. The free functions wire OK to send_form with handlers that on
 * success ask the admin window to reload its users and hide the form, and on failure log and show
 * the error.
 */
#include "hvui/src/ui/admin/user_dialogs.hpp"

#include "hvui/src/func/user.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request_bounds.hpp"
#include "hvui/src/ui/admin/password_entries.hpp"
#include "hvui/src/ui/admin/select_groups.hpp"

namespace hvui::ui::admin {

using i18n::tr;

UserFormWindow::UserFormWindow(UserFormKind kind, LoginInfo login)
    : ok_button(tr("ok")), m_kind(kind), m_login(std::move(login)) {
    set_title(tr(kind == UserFormKind::NewUser ? "new_user" : "edit_user"));
    set_default_size(390, 300);
    set_icon(table_icon("admin_user"));

    // The four plain text entries share one setup; the three password entries are set up on their
    // own.
    for (Gtk::Entry* entry : {&name, &fullname, &email, &group})
        setup_form_entry(*entry);
    setup_password_entry(password);
    // The confirm entry is set up together with the password entry it has to match.
    setup_confirm_entry(password, confirm_password);
    setup_hidden_entry(old_password);
    // The name cannot be changed once the user exists.
    if (kind != UserFormKind::NewUser) name.set_editable(false);
    // On one's own account fullname and group are read-only, and the group entry gets no picker
    // icon; new and edit forms both get it.
    if (kind == UserFormKind::OwnAccount) {
        fullname.set_editable(false);
        group.set_editable(false);
    } else {
        group.set_icon_from_pixbuf(table_icon("admin_group_list"), Gtk::ENTRY_ICON_SECONDARY);
        group.set_icon_sensitive(Gtk::ENTRY_ICON_SECONDARY, true);
        group.signal_icon_press().connect([this](Gtk::EntryIconPosition, const GdkEventButton*) {
            open_select_groups_dialog(group, m_login);
        });
    }
    auto* grid = Gtk::manage(new FormGrid());
    grid->add_row("name", name);
    grid->add_row("fullname", fullname);
    // Only existing users have an old-password row.
    if (kind != UserFormKind::NewUser) grid->add_row("old_password", old_password);
    grid->add_row("password", password);
    grid->add_row("confirm_password", confirm_password);
    grid->add_row("email", email);
    grid->add_row("group", group);
    grid->add_row("description", scrolled_text(description, true), description, true);
    grid->add_last(ok_button);
    add(*grid);
}

void UserFormWindow::fill(const hvlib::proto::UserQueryItem& item) {
    name.set_text(item.name);
    fullname.set_text(item.fullname);
    email.set_text(item.email);
    group.set_text(item.group);
    description.get_buffer()->set_text(item.desc);
}

UserForm UserFormWindow::read_form() const {
    // The values are given positionally, so their order has to follow UserForm's declaration.
    return {name.get_text(),
            fullname.get_text(),
            old_password.get_text(),
            password.get_text(),
            confirm_password.get_text(),
            email.get_text(),
            text_of(description),
            group.get_text()};
}

void UserFormWindow::send_form(std::string_view failure_key, std::function<void()> saved,
                               std::function<void(const hvlib::HvError&)> failed) {
    const UserForm form = read_form();
    UserRequestValues values = user_request_values(form, m_kind);
    // The last argument tells whether the form names the logged-in user; a problem is shown and no
    // request is sent.
    if (auto problem = check_user_form(form, m_kind, values.username == m_login.user)) {
        show_problem(*problem, failure_key, this);
        return;
    }
    // The kind is copied so the request does not read the window.
    const UserFormKind kind = m_kind;
    request::start<void>(
        *this,
        [login = m_login, values = std::move(values), kind]() {
            // A new user is added with one password, while an edit sends both passwd and
            // new_passwd.
            if (kind == UserFormKind::NewUser) {
                return func::user::add_user(login.server, login.user, login.uid, values.username,
                                            values.fullname, values.passwd, values.groups, values.email,
                                            values.desc, request::reply_bound());
            }
            return func::user::edit_user(login.server, login.user, login.uid, values.username,
                                         values.fullname, values.passwd, values.new_passwd, values.groups,
                                         values.email, values.desc, request::reply_bound());
        },
        [saved = std::move(saved), failed = std::move(failed)](hvlib::Result<void> sent) {
            // Which of `saved` or `failed` runs depends only on the server's reply.
            if (sent) {
                saved();
            } else {
                failed(sent.error());
            }
        },
        {.window = this, .controls = {&ok_button}, .spinner = nullptr});
}

namespace {

void send_admin_form(UserFormWindow& window, const AdminSender& sender, std::string_view error_title,
                     std::string_view failure_key) {
    window.send_form(
        failure_key,
        [&window, sender] {
            sender.send_or_log(AdminMessage::RefreshUsers);
            // Users are refreshed first, then the form is hidden; after a failure it stays open
            // with its values.
            window.hide();
        },
        [&window, error_title = std::string(error_title),
         failure_key = std::string(failure_key)](const hvlib::HvError& e) {
            log_error(e);
            show_failure(error_title, e.detail, failure_key, &window);
        });
}

UserFormWindow& show_user_dialog(UserFormKind kind, const LoginInfo& login, const AdminSender& sender,
                                 const hvlib::proto::UserQueryItem* item) {
    // keep_until_closed owns the window; the returned reference is used to fill, wire and show it.
    auto& window = keep_until_closed(std::make_unique<UserFormWindow>(kind, login));
    if (item != nullptr) window.fill(*item);
    window.ok_button.signal_clicked().connect([&window, sender] {
        // The kind is checked when OK is clicked, to choose between add_user and edit_user.
        if (window.kind() == UserFormKind::NewUser) {
            add_user(window, sender);
        } else {
            edit_user(window, sender);
        }
    });
    window.show_all();
    return window;
}

} // namespace

void add_user(UserFormWindow& window, const AdminSender& sender) {
    // add_user and edit_user differ only in their dialog title and failure message keys.
    send_admin_form(window, sender, "user_error", "failed_to_add_user");
}

void edit_user(UserFormWindow& window, const AdminSender& sender) {
    send_admin_form(window, sender, "edit_user_error", "failed_to_edit_user");
}

UserFormWindow& show_new_user_dialog(const LoginInfo& login, const AdminSender& sender) {
    // A new user has no record, so the form starts empty.
    return show_user_dialog(UserFormKind::NewUser, login, sender, nullptr);
}

UserFormWindow& show_edit_user_dialog(const LoginInfo& login, const AdminSender& sender,
                                      const hvlib::proto::UserQueryItem& item) {
    // The record's values fill the form before it is shown.
    return show_user_dialog(UserFormKind::EditUser, login, sender, &item);
}

} // namespace hvui::ui::admin
