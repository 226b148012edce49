#pragma once

#include "hvlib/src/error.hpp"
#include "hvui/src/handler_keep.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/tabs/workspace/root_folder.hpp"

#include <functional>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/liststore.h>
#include <gtkmm/menu.h>
#include <gtkmm/spinner.h>
#include <gtkmm/textview.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>
#include <memory>
#include <optional>
#include <string>

// After a login of kind "workspace": the list of the user's workspaces, whose
// chosen name goes into the login window's workspace entry, and the window
// that creates a new workspace on the server. The handlers run on the main
// thread; each request runs on a worker while its window shows that it waits.
namespace hvui::ui::login {

// The one string column of the chooser's list: the workspace name.
struct WorkspaceColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<Glib::ustring> name;
    WorkspaceColumns() { add(name); }
};
[[nodiscard]] const WorkspaceColumns& workspace_columns();

// What the chooser keeps besides its widgets: its handlers, released once the
// window is closed, the context menu last popped up, and the loading of the
// list while it waits for the server.
struct ChooserKeep {
    HandlerKeep connections;
    std::unique_ptr<Gtk::Menu> context_menu;
    request::Handle loading;
};

// The chooser's record. Copies share every widget; handlers hold copies.
struct WorkspaceChooser {
    std::string server;
    std::string user;
    std::string workspace;
    std::string uid;
    std::shared_ptr<Gtk::Window> window;
    std::shared_ptr<Gtk::Button> refresh_button;
    std::shared_ptr<Gtk::Button> ok_button;
    std::shared_ptr<Gtk::TreeView> list_view;
    Glib::RefPtr<Gtk::TreeModel> list_model;
    Glib::RefPtr<Gtk::ListStore> list_store;
    std::shared_ptr<Gtk::Entry> login_workspace_entry;
    // Spins while the list loads.
    std::shared_ptr<Gtk::Spinner> spinner;
    std::shared_ptr<ChooserKeep> keep;
};

// One new-workspace window.
struct WorkspaceEditor {
    std::string server;
    std::string user;
    std::string workspace;
    std::string uid;
    std::shared_ptr<WorkspaceChooser> chooser;
    std::shared_ptr<Gtk::Window> window;
    std::shared_ptr<Gtk::Entry> name_entry;
    std::shared_ptr<Gtk::Entry> root_entry;
    std::shared_ptr<Gtk::TextView> mapping_view;
    std::shared_ptr<Gtk::TextView> description_view;
    std::shared_ptr<Gtk::Button> apply_button;
    std::shared_ptr<Gtk::Button> apply_and_close_button;
    // Spins while the server creates the workspace and the list reloads.
    std::shared_ptr<Gtk::Spinner> spinner;
    // The creation, while it runs.
    std::shared_ptr<request::Handle> creating = std::make_shared<request::Handle>();
};

// Builds and wires a chooser and starts loading its list; the chooser is
// shown only once the list loaded. Until then, `opening` shows that the
// program waits (the chooser itself is not on screen yet).
WorkspaceChooser open_workspace_chooser(const LoginInfo& login,
                                        const std::shared_ptr<Gtk::Entry>& workspace_entry,
                                        request::BusySigns opening = {});

// The chooser's window and widgets, not shown and not wired.
[[nodiscard]] WorkspaceChooser build_workspace_chooser(const LoginInfo& login,
                                                       const std::shared_ptr<Gtk::Entry>& workspace_entry);

// What happens once the list was loaded, or could not be.
using ListLoaded = std::function<void(const hvlib::Result<void>&)>;

// Asks the server for the workspaces and replaces the list with their names.
// On failure an error dialog is shown, the chooser closes and the list stays.
// The request belongs to `owner`: once that is closed, nothing more happens.
// Returns the load, which the chooser also keeps.
request::Handle refresh_workspace_list(const WorkspaceChooser& chooser, Gtk::Widget& owner,
                                       request::BusySigns busy, ListLoaded loaded = {});

// The refresh button's load: the chooser shows that it waits. While a load of
// the chooser runs, a further press starts nothing.
void refresh_workspace_list(const WorkspaceChooser& chooser);

// The first selected row's name goes into the login window's workspace entry.
void select_workspace(const WorkspaceChooser& chooser);

// "button-press-event" of the list: double click to choose, right click for
// the context menu, a click outside the rows clears the selection. Returns
// whether the event is consumed.
bool on_workspace_list_button_press(Gtk::TreeView& view, const GdkEventButton& event,
                                    const WorkspaceChooser& chooser);

// Opens a new-workspace window over the chooser. Returns it (tests drive it);
// it lives until it is closed.
WorkspaceEditor
show_workspace_editor(const WorkspaceChooser& chooser,
                      tabs::workspace::FolderPicker pick_folder = tabs::workspace::pick_folder_natively);

// Sends the editor's texts as a new workspace; on success the chooser's list
// reloads, on failure an error dialog is shown. The editor keeps its texts.
// `finished` runs once all of it is over (not when the editor was closed
// first). While a creation of the editor runs, a further one starts nothing.
void create_workspace(const WorkspaceEditor& editor, std::function<void()> finished = {});

} // namespace hvui::ui::login
