/*
 * Builds the sync dialog and syncs its paths when the button is pressed. The method is chosen in a
 * popover: picking "@" or "#" copies that item's text into the menu button's label, and the press
 * reads the method back from that label. On a press, the version text and the path list are
 * checked first, with a refusal logged under the opener's target. They are then turned into file
 * specs and handed, with the force flag and the filter text, to the progress window's sync.
 */
#include "hvui/src/ui/dialog/sync_dialog.hpp"

#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ops/path_list.hpp"
#include "hvui/src/ops/sync_targets.hpp"
#include "hvui/src/ui/dialog/operation_progress.hpp"

#include <gtkmm/box.h>
#include <gtkmm/popover.h>
#include <gtkmm/radiobutton.h>
#include <iostream>

namespace hvui::ui::dialog::sync {

namespace {

using i18n::tr;

// The workspace tree's dialog logs under that tree's target, and every other opener logs under the
// dialog's own.
std::string_view log_target(Opener opener) {
    return opener == Opener::WorkspaceTree ? "hvui::ui::treeview::workspace" : "hvui::ui::dialog::sync";
}

// The popover under the method button: "@" and "#", one of them chosen.
void add_method_popover(Gtk::MenuButton& menu_button) {
    // Each widget here is managed, so the container that holds it owns it; the popover is attached
    // to the menu button and lives as long as it.
    auto* popover = Gtk::manage(new Gtk::Popover(menu_button));
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    // Sharing the group makes the two items exclusive; "#" starts active to match the button's
    // first label.
    Gtk::RadioButton::Group group;
    auto* at_item = Gtk::manage(new Gtk::RadioButton(group, "@"));
    auto* hash_item = Gtk::manage(new Gtk::RadioButton(group, "#"));
    box->pack_start(*at_item, false, false, 0);
    box->pack_start(*hash_item, false, false, 0);
    hash_item->set_active(true);
    // The items live inside the popover, which lives as long as the button.
    for (auto* item : {at_item, hash_item}) {
        item->signal_clicked().connect([item, popover, button = &menu_button] {
            // Only the item that has just become active sets the label and closes the popover.
            if (!item->get_active()) return;
            button->set_label(item->get_label());
            popover->popdown();
        });
    }
    popover->signal_closed().connect([] { std::cout << "popover close..." << std::endl; });
    box->show_all();
    popover->add(*box);
    menu_button.set_popover(*popover);
}

SyncDialog build_sync_dialog(const LoginInfo& login, const std::vector<std::string>& paths,
                             app::AppSender sender, Opener opener) {
    // Rows: the path list across three columns, then method button, version entry and force check,
    // then the filter entry, then the sync button in the last column.
    auto window = new_dialog_window(tr("sync_files__"), {.width = 500, .height = 420});
    auto& grid = add_dialog_grid(*window);
    attach_label(grid, "sync_list", 0, 0);
    auto list_view = attach_text_view(grid, ops::join_path_list(paths), false, 1, 0, 3);
    auto method_button = std::make_shared<Gtk::MenuButton>();
    method_button->set_label("#");
    add_method_popover(*method_button);
    grid.attach(*method_button, 0, 1, 1, 1);
    // The version entry starts with "max".
    auto version_entry = expanding_entry("max");
    grid.attach(*version_entry, 1, 1, 2, 1);
    auto force_check = std::make_shared<Gtk::CheckButton>(tr("force"));
    grid.attach(*force_check, 3, 1, 1, 1);
    attach_label(grid, "regex", 0, 2);
    auto regex_entry = expanding_entry();
    attach_beside_label(grid, *regex_entry, 1, 2, 3);
    auto sync_button = std::make_shared<Gtk::Button>(tr("sync"));
    grid.attach(*sync_button, 3, 3, 1, 1);
    auto keep = keep_handlers_until_closed(*window);
    return SyncDialog{.login = login,
                      .window = std::move(window),
                      .sync_list_view = std::move(list_view),
                      .sync_method_menu_button = std::move(method_button),
                      .version_entry = std::move(version_entry),
                      .force_check = std::move(force_check),
                      .regex_entry = std::move(regex_entry),
                      .sync_button = std::move(sync_button),
                      .sender = std::move(sender),
                      .opener = opener,
                      .keep = std::move(keep)};
}

void sync_clicked(const SyncDialog& dialog) {
    const auto target = log_target(dialog.opener);
    auto paths = ops::read_path_list(text_of(*dialog.sync_list_view));
    const bool force = dialog.force_check->get_active();
    std::string rgx = dialog.regex_entry->get_text().raw();
    // The method is whatever label the popover last set, "#" unless the user picked "@".
    const std::string method = dialog.sync_method_menu_button->get_label().raw();
    auto version = ops::read_sync_version(dialog.version_entry->get_text().raw());
    // A version that does not parse is refused before the paths are looked at; only `refuse` runs,
    // and the dialog stays open.
    if (!version) {
        refuse(target, version.error().detail);
        return;
    }
    if (paths.empty()) {
        refuse(target, "no path to sync");
        return;
    }
    // Each path is combined with the method and the parsed version.
    auto specs = ops::file_specs(paths, method, *version);
    // Only the workspace tree's dialog prints; an empty version optional prints as "max".
    if (dialog.opener == Opener::WorkspaceTree) {
        std::cout << "force --> " << (force ? "true" : "false") << '\n'
                  << "rgx -->" << rgx << "<--" << '\n'
                  << "sync method --> " << method << '\n'
                  << "sync_suffix --> " << version->value_or("max") << std::endl;
    }
    start_long_operation(dialog.login, "sync_files", dialog.sender, *dialog.sync_button,
                         [&](progress::ProgressDialog& progress_dialog) {
                             // The change list is left empty; the paths travel as the specs built
                             // above.
                             progress::run_sync(progress_dialog,
                                                progress::SyncArgs{.change_list = {},
                                                                   .path_list = std::move(specs),
                                                                   .force = force,
                                                                   .rgx = std::move(rgx),
                                                                   .extra_window = dialog.window});
                         });
}

void connect_sync_dialog(const SyncDialog& dialog) {
    // The handler holds a copy of the record, so the widgets stay alive while it is connected.
    dialog.keep->push_back(dialog.sync_button->signal_clicked().connect([dialog] { sync_clicked(dialog); }));
}

} // namespace

SyncDialog open_sync_dialog(const LoginInfo& login, const std::vector<std::string>& paths,
                            app::AppSender sender, Opener opener) {
    // Order: build the widgets, connect the button, then show the window and all its children.
    SyncDialog dialog = build_sync_dialog(login, paths, std::move(sender), opener);
    connect_sync_dialog(dialog);
    dialog.window->show_all();
    return dialog;
}

} // namespace hvui::ui::dialog::sync
