/*
 * Asks the user for a folder and writes the choice into a root-folder entry that is held only
 * weakly. The picker is a parameter, so any FolderPicker can take the place of the desktop
 * chooser.
 */
#include "hvui/src/ui/tabs/workspace/root_folder.hpp"

#include "hvui/src/i18n/message_catalogue.hpp"

#include <gtkmm/dialog.h>
#include <gtkmm/filechoosernative.h>

namespace hvui::ui::tabs::workspace {

std::optional<std::filesystem::path> pick_folder_natively() {
    auto chooser =
        Gtk::FileChooserNative::create(i18n::tr("select_folder"), Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                       i18n::tr("Ok"), i18n::tr("cancel"));
    chooser->set_modal(false);
    std::optional<std::filesystem::path> chosen;
    if (chooser->run() == Gtk::RESPONSE_ACCEPT) {
        const std::string folder = chooser->get_filename();
        // An accepted chooser that returns an empty filename counts as no choice.
        if (!folder.empty()) chosen = folder;
    }
    // The native dialog is destroyed whether it was accepted or cancelled.
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser->gobj()));
    return chosen;
}

void choose_root_folder(const std::weak_ptr<Gtk::Entry>& entry, const FolderPicker& pick) {
    // An entry that is already gone opens no chooser at all.
    if (entry.expired()) {
        g_debug("Failed to upgrade root entry");
        return;
    }
    auto chosen = pick();
    if (!chosen) return;
    // The entry may have gone while the chooser was open.
    if (auto alive = entry.lock()) {
        alive->set_text(chosen->string());
    } else {
        g_debug("Failed to upgrade root entry");
    }
}

} // namespace hvui::ui::tabs::workspace
