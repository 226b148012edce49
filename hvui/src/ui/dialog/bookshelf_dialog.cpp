/*
 * Runs the jump-to-bookshelf dialog: one window with a pending-number entry and an OK button. The
 * widgets live in shared pointers inside a `BookshelfDialog` record, and each signal handler holds
 * its own copy. Enter and OK both parse the number and start a shelved-list request through
 * `request::start`. The reply either opens the get-shelved dialog for the first result or shows
 * the failure, and the window then closes either way.
 */
#include "hvui/src/ui/dialog/bookshelf_dialog.hpp"

#include "hvclib/src/integer.hpp"
#include "hvclib/src/shelve.hpp"
#include "hvlib/src/log.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/dialog/get_shelved_dialog.hpp"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

namespace hvui::ui::dialog::shelve {

namespace {

using i18n::tr;
using ShelvedLists = std::vector<hvclib::shelve::ShelvedTexts>;

constexpr std::string_view k_log_target = "hvui::ui::dialog::shelve";

BookshelfDialog build_bookshelf_dialog(const LoginInfo& login, app::AppSender sender) {
    auto window = new_dialog_window(tr("jump_to_bookshelf"), {.centred = true});
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 5));
    // Shared pointers let every copy of the record, and so every handler, reach the same widgets.
    auto pending_entry = std::make_shared<Gtk::Entry>();
    auto ok_button = std::make_shared<Gtk::Button>(tr("ok"));
    box->add(*Gtk::manage(new Gtk::Label(tr("pending"))));
    box->add(*pending_entry);
    box->add(*ok_button);
    window->add(*box);
    // Holds the signal connections that `connect_bookshelf_dialog` pushes, and lives as long as
    // the window.
    auto keep = keep_handlers_until_closed(*window);
    return BookshelfDialog{.login = login,
                           .window = std::move(window),
                           .pending_entry = std::move(pending_entry),
                           .ok_button = std::move(ok_button),
                           .sender = std::move(sender),
                           .keep = std::move(keep)};
}

// The first pending's files open the get-shelved dialog; an empty shelf is
// only logged.
void show_shelf(const BookshelfDialog& dialog, const ShelvedLists& shelves) {
    // Only the first listed pending is used; any others are ignored.
    if (shelves.empty()) return;
    const auto& [pending, files] = shelves.front();
    if (files.empty()) {
        hvlib::log::warn(k_log_target, "no shelved files in pending " + std::to_string(pending));
        return;
    }
    open_get_shelved_dialog(dialog.login, pending, files, dialog.sender);
}

void open_get_shelved(const BookshelfDialog& dialog) {
    // Text that `parse_i64` rejects is refused and logged, and the window closes without sending a
    // request.
    auto pending = hvclib::integer::parse_i64(dialog.pending_entry->get_text().raw());
    if (!pending) {
        refuse(k_log_target, pending.error().detail);
        dialog.window->close();
        return;
    }
    request::start<ShelvedLists>(
        *dialog.window,
        [login = dialog.login, pending = *pending] {
            return hvclib::shelve::list_shelved(login.server, login.user, login.uid, login.workspace,
                                                {pending}, "", request::reply_bound());
        },
        [dialog](hvlib::Result<ShelvedLists> shelves) {
            if (shelves) {
                show_shelf(dialog, *shelves);
            } else {
                hvlib::log::error(k_log_target, shelves.error().detail);
                // On top of the dialog, which closes once it is read.
                show_failure("failed_to_list_shelved_files", shelves.error().detail, dialog.window.get());
            }
            // Closes after a success or a failure alike, so one lookup is all a dialog does.
            dialog.window->close();
        },
        {.window = dialog.window.get(),
         .controls = {dialog.pending_entry.get(), dialog.ok_button.get()},
         .spinner = nullptr});
}

void connect_bookshelf_dialog(const BookshelfDialog& dialog) {
    auto& keep = *dialog.keep;
    // Enter in the entry does the same as OK.
    keep.push_back(dialog.pending_entry->signal_activate().connect([dialog] { open_get_shelved(dialog); }));
    keep.push_back(dialog.ok_button->signal_clicked().connect([dialog] { open_get_shelved(dialog); }));
}

} // namespace

// The handlers are connected before the window is shown, so no input arrives unhandled.
BookshelfDialog open_bookshelf_dialog(const LoginInfo& login, app::AppSender sender) {
    BookshelfDialog dialog = build_bookshelf_dialog(login, std::move(sender));
    connect_bookshelf_dialog(dialog);
    dialog.window->show_all();
    return dialog;
}

} // namespace hvui::ui::dialog::shelve
