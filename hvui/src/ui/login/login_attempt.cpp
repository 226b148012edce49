#include "hvui/src/ui/login/login_attempt.hpp"

#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
#include "hvui/src/ui/login/handler_keep.hpp"
#include "hvui/src/ui/login/login_store.hpp"

#include <glibmm/ustring.h>
#include <gtkmm/box.h>
#include <openssl/crypto.h>
#include <utility>

namespace hvui::ui::login {

namespace {

using i18n::tr;

// Unicode white space trimmed at both ends.
std::string trimmed(const Glib::ustring& text) {
    auto begin = text.begin();
    auto end = text.end();
    while (begin != end && g_unichar_isspace(*begin))
        ++begin;
    while (end != begin && g_unichar_isspace(*std::prev(end)))
        --end;
    return Glib::ustring(begin, end).raw();
}

void show_login_error(std::string_view text, std::string_view secondary) {
    dialog::show_error_message(tr("login_error"), text, secondary);
}

// Failures of the stores never stop a login.
void record_history(std::string_view server, std::string_view user, std::string_view workspace) {
    if (auto store = hvlib::db::login::open_login_history())
        (void)add_login_history(*store, server, user, workspace);
}

void record_default(std::string_view server, std::string_view user, std::string_view workspace) {
    auto store = hvlib::db::login::open_login_history();
    if (!store) return;
    (void)add_login_history(*store, server, user, workspace);
    if (auto id = query_login_history_id(*store, server, user, workspace))
        (void)hvlib::db::login::set_default_login(*store, *id);
}

std::string stored_ticket(std::string_view server, std::string_view user) {
    auto store = hvlib::db::login::open_login_ticket();
    if (!store) return {};
    auto row = query_login_ticket(*store, server, user);
    return row ? std::move(row->uid) : std::string();
}

void store_ticket(std::string_view server, std::string_view user, std::string_view ticket) {
    if (auto store = hvlib::db::login::open_login_ticket())
        (void)save_login_ticket(*store, server, user, ticket);
}

} // namespace

LoginReply request_login(std::string_view server, std::string_view user, std::string_view uid,
                         std::string_view password) {
    auto reply = exchange_login(server, user, uid, password);
    const std::string address(server);
    switch (reply.step) {
    case LoginStep::HostName:
        show_login_error(reply.msg.detail, tr("failed_to_get_hostname"));
        break;
    case LoginStep::Send:
        show_login_error(reply.msg.detail, tr("failed_to_connect_", {{"port", address}}));
        break;
    case LoginStep::Receive:
        show_login_error(reply.msg.detail, tr("failed_to_receive_message_from_", {{"port", address}}));
        break;
    case LoginStep::Connect:
    case LoginStep::Replied:
        break;
    }
    return reply;
}

void do_login(const LoginWindow& window, std::string kind) {
    const std::string server = trimmed(window.port_entry->get_text());
    const std::string user = trimmed(window.user_entry->get_text());
    const std::string workspace = trimmed(window.workspace_entry->get_text());
    if (server.empty()) {
        show_login_error(tr("missing_server"), tr("fill_in_server"));
        return;
    }
    if (user.empty()) {
        show_login_error(tr("missing_user"), tr("fill_in_user"));
        return;
    }
    if (window.set_default_btn->get_active()) record_default(server, user, workspace);

    std::string uid = stored_ticket(server, user);
    auto reply = request_login(server, user, uid, "");
    switch (judge_login_reply(reply)) {
    case LoginVerdict::Accepted:
        record_history(server, user, workspace);
        (void)window.sender.send(
            LoginMsg{std::move(kind), LoginInfo{server, user, workspace, std::move(uid)}});
        break;
    case LoginVerdict::AskPassword:
        (void)open_password_prompt(
            PasswordPrompt{server, user, std::move(uid), workspace, std::move(kind), nullptr, window.sender});
        break;
    case LoginVerdict::Refused:
        show_login_error(reply.msg.detail, "");
        break;
    }
}

std::shared_ptr<Gtk::Window> open_password_prompt(PasswordPrompt prompt) {
    auto window = std::make_shared<Gtk::Window>();
    window->set_modal(true);
    window->set_resizable(false);
    window->set_title(tr("login_password"));
    window->set_size_request(300, -1);
    window->set_position(Gtk::WIN_POS_CENTER);

    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    auto* entry = Gtk::manage(new Gtk::Entry());
    entry->set_placeholder_text(tr("type_password_and_press_enter"));
    entry->set_tooltip_text(tr("type_password_and_press_enter"));
    entry->set_visibility(false);
    entry->property_caps_lock_warning() = false;
    box->pack_start(*entry, true, true, 10);
    window->add(*box);

    prompt.window = window;
    auto keep = std::make_shared<HandlerKeep>();
    keep->push_back(entry->signal_activate().connect(
        [entry, prompt = std::move(prompt), keep] { confirm_password(*entry, prompt); }));
    release_handlers_on_hide(*window, keep);
    window->show_all();
    return window;
}

void confirm_password(Gtk::Entry& entry, const PasswordPrompt& prompt) {
    std::string password = entry.get_text().raw();
    auto reply = request_login(prompt.server, prompt.user, prompt.uid, password);
    OPENSSL_cleanse(password.data(), password.size());
    entry.set_text("");
    if (reply.from_server() && reply.msg.mf == hvlib::proto::MsgFlag::Ok) {
        prompt.window->close();
        record_history(prompt.server, prompt.user, prompt.workspace);
        store_ticket(prompt.server, prompt.user, reply.msg.detail);
        (void)prompt.sender.send(
            LoginMsg{prompt.kind, LoginInfo{prompt.server, prompt.user, prompt.workspace, reply.msg.detail}});
        return;
    }
    prompt.window->close();
    show_login_error(reply.msg.detail, "");
}

} // namespace hvui::ui::login
