/*
 * Opens the logged-in user's own-account window in two steps. build_user_window creates the window
 * hidden and reads the account on a request bound to it. On success it fills the window and moves
 * ownership into the opened callback; on failure it shows an error over busy_over and calls
 * nothing. connect_user_window hands the window to admin::keep_until_closed, wires OK to send the
 * form and shows it. open_user_window chains the two, using busy_over both as the busy window and
 * as the opener.
 */
#include "hvui/src/ui/user/user_window.hpp"

#include "hvclib/src/user.hpp"
#include "hvui/src/func/outcome.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/dialog/message_dialogs.hpp"

namespace hvui::ui::user {

using hvlib::proto::UserQueryItem;
using i18n::tr;

namespace {

// The notice of a saved account comes after the own window has closed: it
// goes on top of the window the own window was opened from, while that lives.
void update_own_account(UserWindow& window, const std::shared_ptr<const request::WidgetWatch>& opener) {
    // On success the window is hidden before the notice is shown, so the notice sits on the opener
    // instead; a null watch gives it no parent.
    window.send_form(
        "failed_to_edit_user",
        [&window, opener] {
            window.hide();
            dialog::show_info_message(tr("change_user"), tr("user_has_been_updated"), tr("please_relogin"),
                                      opener ? dynamic_cast<Gtk::Window*>(opener->get()) : nullptr);
        },
        [&window](const hvlib::HvError& error) {
            // The window stays open under the error, so a wrong old password can be retyped and
            // sent again.
            func::outcome::log_unlogged("hvui::ui::user", error);
            admin::show_failure("user_error", error.detail, "failed_to_change_user", &window);
        });
}

} // namespace

void build_user_window(const LoginInfo& login, std::function<void(std::unique_ptr<UserWindow>)> opened,
                       Gtk::Window* busy_over) {
    // The window, built but not shown, owns the request: nothing is shown
    // until the account has arrived.
    auto window = std::make_shared<std::unique_ptr<UserWindow>>(
        std::make_unique<UserWindow>(admin::UserFormKind::OwnAccount, login));
    // The window sits in a shared_ptr to a unique_ptr so that the result lambda stays copyable, as
    // std::function needs, and can still move ownership out.
    request::start<UserQueryItem>(
        **window,
        [login] {
            return hvclib::user::get_user(login.server, login.user, login.uid, login.user,
                                          request::reply_bound());
        },
        [window, busy_over, opened = std::move(opened)](hvlib::Result<UserQueryItem> account) {
            if (!account) {
                admin::show_failure("edit_user_error", account.error().detail, "failed_to_edit_user",
                                    busy_over);
                return;
            }
            (*window)->fill(*account);
            // From here *window is null and the window belongs to whatever opened keeps.
            opened(std::move(*window));
        },
        {.window = busy_over, .controls = {}, .spinner = nullptr});
}

UserWindow& connect_user_window(std::unique_ptr<UserWindow> owned, Gtk::Window* opener) {
    UserWindow& window = admin::keep_until_closed(std::move(owned));
    // With a null opener no watch is made, so a saved-account notice then has no parent window.
    auto watch = opener != nullptr ? std::make_shared<const request::WidgetWatch>(*opener) : nullptr;
    window.ok_button.signal_clicked().connect([&window, watch] { update_own_account(window, watch); });
    window.show_all();
    return window;
}

void open_user_window(const LoginInfo& login, Gtk::Window* busy_over) {
    build_user_window(
        login,
        [busy_over](std::unique_ptr<UserWindow> window) {
            connect_user_window(std::move(window), busy_over);
        },
        busy_over);
}

} // namespace hvui::ui::user
