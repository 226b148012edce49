/*
 * Drives one login from the login window to its end. do_login trims and checks the typed texts,
 * records the default when asked, picks up any stored ticket and starts request_login, which runs
 * exchange_login on a worker and hands the reply back on the main thread. judge_login_reply then
 * decides whether the login goes out on the window's channel, a password prompt opens, or
 * show_failure shows one error dialog. The prompt's Enter runs confirm_password, which repeats the
 * request with the typed password and, on success, stores the reply's text as the new ticket. Each
 * attempt's handle is kept, so a second press while one runs starts nothing.
 */
#include "hvui/src/ui/login/login_attempt.hpp"

#include "hvui/src/accessible.hpp"
#include "hvui/src/handler_keep.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"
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
    // The ends are walked inward one character at a time, since ustring iterators step by code
    // point. For example "  host:9 " gives "host:9", and an all-space text gives an empty string,
    // which do_login treats as missing.
    auto begin = text.begin();
    auto end = text.end();
    while (begin != end && g_unichar_isspace(*begin))
        ++begin;
    // This loop stops at begin, so an all-space text never makes the two iterators cross.
    while (end != begin && g_unichar_isspace(*std::prev(end)))
        --end;
    return Glib::ustring(begin, end).raw();
}

// On top of the window the user logs in from.
void show_login_error(std::string_view text, std::string_view secondary, Gtk::Window* parent) {
    // The title is always the "login_error" text: `text` is the main line and `secondary` the
    // smaller one below it.
    dialog::show_error_message(tr("login_error"), text, secondary, parent);
}

// Failures of the stores never stop a login.
void record_history(std::string_view server, std::string_view user, std::string_view workspace) {
    // A store that cannot be opened, or a row that cannot be added, is skipped without a word.
    if (auto store = hvlib::db::login::open_login_history())
        (void)add_login_history(*store, server, user, workspace);
}

// The row is added first so that query_login_history_id can find its id, which set_default_login
// then takes. A failure at any step leaves the default as it was.
void record_default(std::string_view server, std::string_view user, std::string_view workspace) {
    auto store = hvlib::db::login::open_login_history();
    if (!store) return;
    (void)add_login_history(*store, server, user, workspace);
    if (auto id = query_login_history_id(*store, server, user, workspace))
        (void)hvlib::db::login::set_default_login(*store, *id);
}

// Gives the unsealed ticket of this server and user. When the store cannot be opened or holds no
// readable row it gives an empty string, and that empty uid goes into the request.
std::string stored_ticket(std::string_view server, std::string_view user) {
    auto store = hvlib::db::login::open_login_ticket();
    if (!store) return {};
    auto row = query_login_ticket(*store, server, user);
    return row ? std::move(row->uid) : std::string();
}

// A store that cannot be opened or written leaves the old ticket in place.
void store_ticket(std::string_view server, std::string_view user, std::string_view ticket) {
    if (auto store = hvlib::db::login::open_login_ticket())
        (void)save_login_ticket(*store, server, user, ticket);
}

// The one dialog of a failed attempt: the server's text, or the failure on
// the way with the step that failed as its secondary text.
void show_failure(const LoginReply& reply, const std::string& address, Gtk::Window* parent) {
    // The step picks the secondary line that goes with the failure text. Connect has none, and
    // Replied has none either, because its main text is the server's own.
    switch (reply.step) {
    case LoginStep::HostName:
        show_login_error(reply.msg.detail, tr("failed_to_get_hostname"), parent);
        break;
    case LoginStep::Send:
        // The server text the user typed fills the "port" placeholder of the message.
        show_login_error(reply.msg.detail, tr("failed_to_connect_", {{"port", address}}), parent);
        break;
    case LoginStep::Receive:
        show_login_error(reply.msg.detail, tr("failed_to_receive_message_from_", {{"port", address}}),
                         parent);
        break;
    case LoginStep::Connect:
    case LoginStep::Replied:
        show_login_error(reply.msg.detail, "", parent);
        break;
    }
}

// This is the same test as the Accepted verdict of judge_login_reply.
bool accepted(const LoginReply& reply) {
    return reply.from_server() && reply.msg.mf == hvlib::proto::MsgFlag::Ok;
}

} // namespace

// This runs for every LoginCall that goes, including the argument left behind in request_login
// after the move.
LoginCall::~LoginCall() {
    // The whole buffer: a short text lives inside the string object itself.
    OPENSSL_cleanse(password.data(), password.capacity());
}

request::Handle request_login(Gtk::Widget& owner, LoginCall call, request::BusySigns busy,
                              std::function<void(LoginReply)> then) {
    // One shared, const copy lives as long as the worker's closure needs it. Its destructor, and
    // with it the wipe, runs when the last holder drops it.
    auto shared = std::make_shared<const LoginCall>(std::move(call));
    // The reply bound is read once here on the main thread, then copied into the worker's closure.
    const LoginTimeouts timeouts{request::k_connect_bound, request::reply_bound()};
    return request::start<LoginReply>(
        owner,
        [shared, timeouts]() -> hvlib::Result<LoginReply> {
            // exchange_login always returns a LoginReply. Local failures come back with a step
            // other than Replied, so they reach `then` the same way a server answer does.
            return exchange_login(shared->server, shared->user, shared->uid, shared->password, timeouts);
        },
        [then = std::move(then)](hvlib::Result<LoginReply> answer) {
            // A worker that could not run counts as a connection that could not be made.
            then(answer ? std::move(*answer)
                        : LoginReply{LoginStep::Connect, hvlib::proto::HvMsg{hvlib::proto::MsgFlag::Error,
                                                                             answer.error().detail}});
        },
        std::move(busy));
}

// Returns at once while window.keep->attempt still runs, so a click and an icon press share one
// attempt.
void do_login(const LoginWindow& window, std::string kind) {
    if (window.keep->attempt.running()) return;
    const std::string server = trimmed(window.port_entry->get_text());
    const std::string user = trimmed(window.user_entry->get_text());
    const std::string workspace = trimmed(window.workspace_entry->get_text());
    // The server is checked before the user, so with both empty only the missing server is
    // reported.
    if (server.empty()) {
        show_login_error(tr("missing_server"), tr("fill_in_server"), window.app_win.get());
        return;
    }
    if (user.empty()) {
        show_login_error(tr("missing_user"), tr("fill_in_user"), window.app_win.get());
        return;
    }
    // The default is recorded before the request starts, so it is stored even when the login then
    // fails.
    if (window.set_default_btn->get_active()) record_default(server, user, workspace);

    // The first request carries no password, only this stored ticket, or an empty uid when there
    // is none.
    std::string uid = stored_ticket(server, user);
    // Both ways of logging in wait for this attempt.
    window.workspace_entry->set_icon_sensitive(Gtk::ENTRY_ICON_SECONDARY, false);
    // The new handle replaces the old one in keep. While it runs, the busy signs mark the login
    // window, its button and the spinner as waiting.
    window.keep->attempt = request_login(
        *window.app_win, LoginCall{server, user, uid, ""},
        {.window = window.app_win.get(),
         .controls = {window.login_btn.get()},
         .spinner = window.spinner.get()},
        [window, kind = std::move(kind), server, user, uid, workspace](LoginReply reply) {
            // The icon is made sensitive again before any dialog or prompt opens.
            window.workspace_entry->set_icon_sensitive(Gtk::ENTRY_ICON_SECONDARY, true);
            switch (judge_login_reply(reply)) {
            case LoginVerdict::Accepted:
                record_history(server, user, workspace);
                (void)window.sender.send(LoginMsg{kind, LoginInfo{server, user, workspace, uid}});
                break;
            case LoginVerdict::AskPassword: {
                // The fields go in declaration order. The window and the spinner are null here,
                // and open_password_prompt fills them; each prompt gets a fresh attempt handle.
                PasswordPrompt prompt{server, user, uid, workspace, kind, nullptr, window.sender, nullptr};
                // opener is weak, so the prompt does not keep the login window alive.
                prompt.opener = window.app_win;
                (void)open_password_prompt(std::move(prompt));
                break;
            }
            case LoginVerdict::Refused:
                show_failure(reply, server, window.app_win.get());
                break;
            }
        });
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
    accessible::set_name(*entry, "password");
    box->pack_start(*entry, true, true, 10);
    // The spinner is kept in the prompt so that confirm_password's busy signs can show on it.
    prompt.spinner = accessible::busy_spinner();
    box->pack_start(*prompt.spinner, false, false, 0);
    prompt.spinner->set_margin_end(10);
    window->add(*box);

    // The handler below holds this prompt and so a hold on the window. That is why the window
    // lives until release_handlers_on_hide lets the handlers go.
    prompt.window = window;
    auto keep = std::make_shared<HandlerKeep>();
    keep->push_back(entry->signal_activate().connect(
        [entry, prompt = std::move(prompt), keep] { confirm_password(*entry, prompt); }));
    release_handlers_on_hide(*window, keep);
    window->show_all();
    return window;
}

void confirm_password(Gtk::Entry& entry, const PasswordPrompt& prompt) {
    // A second Enter while the request runs starts nothing.
    if (prompt.attempt->running()) return;
    // The typed password is copied into the call, whose copies wipe it as they go. The entry keeps
    // its own text until the reply clears it.
    LoginCall call{prompt.server, prompt.user, prompt.uid, entry.get_text().raw()};
    // NOTE: the answer comes only while the prompt is open, and so its entry.
    *prompt.attempt = request_login(
        *prompt.window, std::move(call),
        {.window = prompt.window.get(), .controls = {&entry}, .spinner = prompt.spinner.get()},
        [prompt, entry = &entry](LoginReply reply) {
            // The field is emptied on every outcome, so a password never stays typed in it.
            entry->set_text("");
            if (accepted(reply)) {
                prompt.window->close();
                record_history(prompt.server, prompt.user, prompt.workspace);
                // The reply's detail is the new ticket, stored sealed for the next login of this
                // server and user.
                store_ticket(prompt.server, prompt.user, reply.msg.detail);
                (void)prompt.sender.send(LoginMsg{
                    prompt.kind, LoginInfo{prompt.server, prompt.user, prompt.workspace, reply.msg.detail}});
                return;
            }
            if (!reply.from_server()) {
                // No answer to try another password on: the attempt ends.
                // Hidden at once (a close would only be queued), so the error
                // is not shown over a prompt that is about to go.
                prompt.window->hide();
                // The error shows over the login window, or with no parent once that window is
                // gone.
                show_failure(reply, prompt.server, prompt.opener.lock().get());
                return;
            }
            // A refused password: the prompt stays for the next one, and
            // what the user types next goes into it.
            show_failure(reply, prompt.server, prompt.window.get());
            // The dialog may return after the prompt was closed, so the entry takes the focus only
            // while the prompt is still visible.
            if (prompt.window->get_visible()) entry->grab_focus();
        });
}

} // namespace hvui::ui::login
