/*
 * Opens a progress window titled with the translated "sync_files" text, shows it, then hands it
 * the sync of the given file specs.
 */
#include "hvui/src/ui/tabs/sync_start.hpp"

#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ui/dialog/progress_dialog.hpp"

namespace hvui::ui::tabs {

void start_file_sync(FileSync sync, const app::AppSender& sender) {
    namespace progress = dialog::progress;
    auto progress_dialog = progress::build_progress_dialog(sync.login, i18n::tr("sync_files"), sender);
    progress_dialog.window->show_all();
    // Only paths go in, with no change numbers, so the specs and the pattern are moved out of
    // `sync`, which is taken by value.
    progress::run_sync(progress_dialog, {.change_list = {},
                                         .path_list = std::move(sync.specs),
                                         .force = sync.force,
                                         .rgx = std::move(sync.rgx),
                                         .extra_window = nullptr});
}

} // namespace hvui::ui::tabs
