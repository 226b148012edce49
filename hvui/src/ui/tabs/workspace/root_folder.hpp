#pragma once

#include <filesystem>
#include <functional>
#include <gtkmm/entry.h>
#include <memory>
#include <optional>

// Choosing a workspace's root folder into a text entry, for every window that
// edits a workspace.
namespace hvui::ui::tabs::workspace {

// Asks the user for a folder; nothing when he cancels or picks none.
using FolderPicker = std::function<std::optional<std::filesystem::path>()>;

// The desktop's own folder chooser, titled `select_folder`, with the accept
// label `Ok` and the cancel label `cancel`; no parent, not modal. It is
// destroyed once it has answered.
[[nodiscard]] std::optional<std::filesystem::path> pick_folder_natively();

// "clicked" handler of a folder button: the chosen folder's path becomes the
// entry's text; a cancelled choice leaves the entry as it was. An entry that
// is gone only gets a debug line in the GLib log.
void choose_root_folder(const std::weak_ptr<Gtk::Entry>& entry,
                        const FolderPicker& pick = pick_folder_natively);

} // namespace hvui::ui::tabs::workspace
