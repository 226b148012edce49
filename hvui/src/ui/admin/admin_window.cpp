/*
 * Builds and drives the administration window: the user, group and permission panes, a refresh
 * button and an assign button, all served by one RequestQueue and the window's own channel. The
 * channel's receiver holds only a weak pointer to a shared cell that points at the window, and the
 * destructor gives that cell up, so messages arriving later are dropped. Refresh messages become
 * loads on the panes. The relation buttons and the assignment first read the full user list or
 * edit users on a worker, then act on the main thread. connect_admin_window wires the buttons and
 * closing after build_admin_window.
 */
#include "hvui/src/ui/admin/admin_window.hpp"

#include "hvclib/src/user.hpp"
#include "hvui/src/func/user.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request_bounds.hpp"
#include "hvui/src/ui/admin/group_list.hpp"
#include "hvui/src/ui/admin/membership.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"

#include <gtkmm/box.h>

namespace hvui::ui::admin {

using hvlib::proto::UserQueryItem;
using i18n::tr;

namespace {

channel::Sender<AdminMessage> attach_receiver(const std::shared_ptr<AdminWindow*>& self) {
    auto [sender, receiver] = channel::make_channel<AdminMessage>();
    std::weak_ptr<AdminWindow*> weak = self;
    std::move(receiver).attach([weak](AdminMessage message) {
        // Once the destructor has reset the only owner, lock yields nothing and the message is
        // ignored.
        auto alive = weak.lock();
        if (!alive) return;
        (*alive)->on_admin_message(message);
    });
    return sender;
}

} // namespace

// Members are built in declaration order. The queue shows busy through the paned, the two buttons
// and the spinner, the context's sender shares the closed flag, and the permissions pane also gets
// the groups pane.
AdminWindow::AdminWindow(LoginInfo login)
    : m_self(std::make_shared<AdminWindow*>(this)), m_channel(attach_receiver(m_self)),
      m_requests(*this, {.window = this,
                         .controls = {&outer_paned, &refresh_button, &add_to_groups_button},
                         .spinner = &spinner}),
      m_context{std::move(login), AdminSender(m_channel, m_closed), m_requests, *this}, users(m_context),
      groups(m_context), permissions(m_context, groups) {
    build_layout();
    // The users and groups, then every list as a refresh loads them: queued
    // at once, so that a server that is silent or says no stops them all at
    // the first failure and is reported once.
    users.refresh_users();
    groups.refresh_groups();
    // Together with the two calls above, users and groups are queued twice.
    reload(AdminMessage::RefreshAll, LoadFailure::Shown);
}

AdminWindow::~AdminWindow() {
    *m_self = nullptr;
    // The weak pointer in the receiver expires here; setting the flag makes every AdminSender copy
    // fail from now on.
    m_self.reset();
    *m_closed = true;
}

void AdminWindow::build_layout() {
    set_title(tr("admin"));
    set_border_width(5);
    set_size_request(860, 650);
    set_position(Gtk::WIN_POS_CENTER);
    set_resizable(true);

    header_bar.set_title(tr("admin"));
    header_bar.set_show_close_button(true);
    auto* header_box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 5));
    setup_themed_button(refresh_button, "view-refresh-symbolic");
    set_accessible_name(refresh_button, "refresh");
    header_box->pack_start(refresh_button, false, false);
    header_box->pack_start(spinner, false, false);
    header_bar.pack_start(*header_box);
    set_titlebar(header_bar);

    left_paned.pack1(users.container, true, false);
    left_paned.pack2(groups.container, true, false);
    right_paned.pack2(permissions.container, true, false);
    outer_paned.pack1(left_paned, true, false);
    outer_paned.pack2(right_paned, true, false);

    add_to_groups_button.set_label(tr("add_selected_users_to_selected_groups"));
    auto* body = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10));
    auto* bottom = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
    bottom->pack_start(add_to_groups_button, false, false);
    body->pack_start(outer_paned, true, true);
    body->pack_start(*bottom, false, false);
    add(*body);
}

void AdminWindow::on_admin_message(AdminMessage message) {
    // Close only marks the window stopped and traces once. The messages that follow are ignored.
    if (message == AdminMessage::Close) {
        if (!m_stopped) trace("admin close");
        m_stopped = true;
        return;
    }
    // Refreshes still in the channel after closing are dropped.
    if (m_stopped || *m_closed) return;
    reload(message, LoadFailure::Shown);
}

void AdminWindow::reload(AdminMessage lists, LoadFailure failure) {
    // RefreshAll refreshes all three lists; Close never reaches this point.
    const bool all = lists == AdminMessage::RefreshAll;
    if (all || lists == AdminMessage::RefreshUsers) users.refresh_users({}, failure);
    if (all || lists == AdminMessage::RefreshGroups) groups.refresh_groups({}, failure);
    if (all || lists == AdminMessage::RefreshPermissions) permissions.refresh_permissions({}, failure);
}

void AdminWindow::on_admin_window_closed() {
    // Hiding may happen more than once. The flag is set before the send, so AdminSender copies
    // fail from here on, while this direct channel send still goes through.
    if (*m_closed) return;
    *m_closed = true;
    if (auto sent = m_channel.send(AdminMessage::Close); !sent) log_error("sending on a closed channel");
}

void AdminWindow::show_permissions_of_selected_groups() {
    // If the toggle is already on, switching it on would emit no toggled signal, so this branch
    // refreshes explicitly.
    if (permissions.selected_groups_only.get_active()) {
        permissions.refresh_permissions();
    } else {
        permissions.selected_groups_only.set_active(true);
    }
}

void AdminWindow::show_list_failure(const hvlib::HvError& error) {
    // Every list is reloaded with Logged, so a further failure is logged but not shown a second
    // time.
    show_failure("user_error", error.detail, "", this);
    reload(AdminMessage::RefreshAll, LoadFailure::Logged);
}

void AdminWindow::select_groups_of_selected_users() {
    // The login is copied into the work, because the work runs on a worker thread.
    const LoginInfo login = m_context.login;
    m_requests.push<std::vector<UserQueryItem>>(
        [login] {
            return hvclib::user::list_users(login.server, login.user, login.uid, request::reply_bound());
        },
        [this](hvlib::Result<std::vector<UserQueryItem>> all) {
            if (!all) {
                show_list_failure(all.error());
                return;
            }
            // The names are taken from the fresh user list before the groups are reloaded. The
            // selection is applied only once the reload has succeeded.
            auto names = group_names_of_users(*all, users.selected_user_names());
            // A reload that failed has been shown; nothing more is asked.
            groups.refresh_groups([this, names](const hvlib::Result<void>& reloaded) {
                if (!reloaded) return;
                groups.select_groups_named(names);
                show_permissions_of_selected_groups();
            });
        });
}

void AdminWindow::select_users_of_selected_groups() {
    const LoginInfo login = m_context.login;
    m_requests.push<std::vector<UserQueryItem>>(
        [login] {
            return hvclib::user::list_users(login.server, login.user, login.uid, request::reply_bound());
        },
        [this](hvlib::Result<std::vector<UserQueryItem>> all) {
            if (!all) {
                show_list_failure(all.error());
                return;
            }
            auto names = user_names_in_groups(*all, groups.selected_group_names());
            // The user pane is reloaded first, so the users to select come from the server's
            // current list.
            users.refresh_users([this, names](const hvlib::Result<void>& reloaded) {
                if (!reloaded) return;
                users.select_users_named(names);
                show_permissions_of_selected_groups();
            });
        });
}

void AdminWindow::add_selected_users_to_groups() {
    const auto user_names = users.selected_user_names();
    // Both selections are checked before any request is queued.
    if (user_names.empty()) {
        show_failure("error", tr("add_selected_users_to_selected_groups_error"), "none_of_users_are_selected",
                     this);
        return;
    }
    // Duplicate group names are removed, while user names are used as selected.
    const auto group_names = distinct_names(groups.selected_group_names());
    if (group_names.empty()) {
        show_failure("error", tr("add_selected_users_to_selected_groups_error"),
                     "none_of_groups_are_selected", this);
        return;
    }
    const std::string value = add_to_groups_value(group_names);
    std::string pairs;
    for (const std::string& name : user_names)
        pairs += std::string(pairs.empty() ? "" : ", ") + "(\"" + name + "\", \"" + value + "\")";
    trace("--> [" + pairs + "]");
    const LoginInfo login = m_context.login;
    m_requests.push<StepsOutcome>(
        [login, user_names, value] {
            // The run stops at the first failing user, and the users edited before it stay
            // changed.
            return run_steps(user_names, [&](const std::string& name) {
                return func::user::edit_user(login.server, login.user, login.uid, name, std::nullopt,
                                             std::nullopt, std::nullopt, value, std::nullopt, std::nullopt,
                                             request::reply_bound());
            });
        },
        [this, group_names](hvlib::Result<StepsOutcome> outcome) {
            // Each user that went through sends two refreshes, so three successes send six
            // messages. Each message returns through on_admin_message as a reload.
            for (std::size_t i = 0; i < steps_succeeded(outcome); ++i) {
                m_context.sender.send_or_log(AdminMessage::RefreshUsers);
                m_context.sender.send_or_log(AdminMessage::RefreshGroups);
            }
            if (auto failed = step_failure(outcome)) {
                log_error(failed->error);
                show_failure("user_error", failed->error.detail, "failed_to_edit_user", this);
                // The lists show what the server kept of the assignment.
                reload(AdminMessage::RefreshUsers, LoadFailure::Logged);
                reload(AdminMessage::RefreshGroups, LoadFailure::Logged);
                return;
            }
            // This dialog appears only when every user went through, and it lists the groups one
            // per line.
            dialog::show_info_message(tr("update_group"), tr("groups_listed_below_are_updated"),
                                      join_names(group_names, "\n"));
        });
}

std::unique_ptr<AdminWindow> build_admin_window(LoginInfo login) {
    // The window is neither shown nor connected yet.
    return std::make_unique<AdminWindow>(std::move(login));
}

void connect_admin_window(AdminWindow& window) {
    // The handlers capture the window by reference and sit on its own widgets and signals.
    window.users.view_relative_button.signal_clicked().connect(
        [&window] { window.select_groups_of_selected_users(); });
    window.groups.view_relative_button.signal_clicked().connect(
        [&window] { window.select_users_of_selected_groups(); });
    window.add_to_groups_button.signal_clicked().connect(
        [&window] { window.add_selected_users_to_groups(); });
    window.refresh_button.signal_clicked().connect(
        [&window] { window.sender().send_or_log(AdminMessage::RefreshAll); });
    // Hiding the window counts as closing it: the flag is set and Close is sent.
    window.signal_hide().connect([&window] { window.on_admin_window_closed(); });
}

} // namespace hvui::ui::admin
