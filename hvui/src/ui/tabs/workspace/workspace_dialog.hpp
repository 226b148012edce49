#pragma once

#include "hvlib/src/proto/change_records.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/tabs/workspace/root_folder.hpp"
#include "hvui/src/ui/tabs/workspace/workspace_tab.hpp"

#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>

// The windows of the workspace tab: the one that creates or edits a
// workspace, and the read-only details of one.
namespace hvui::ui::tabs::workspace {

// One workspace window. Apply sends its texts as they are and keeps the
// window; Apply And Close closes it once the server took them, and keeps it
// with what was typed when it did not. After a rename the name field holds
// the new name, so that the next Apply names the workspace that exists.
class WorkspaceDialog : public std::enable_shared_from_this<WorkspaceDialog> {
  public:
    enum class Mode { New, Edit };

    // Built, not shown; call connect() once it is held by a shared pointer.
    WorkspaceDialog(LoginInfo login, Mode mode, WorkspaceTab::Handle tab, FolderPicker pick_folder);
    void connect();

    // Fills the fields from the server's record of the workspace.
    void fill(const hvlib::proto::WorkspaceItem& item);

    void on_apply_clicked();
    void on_apply_and_close_clicked();

    [[nodiscard]] Mode mode() const { return m_mode; }
    Gtk::Window& window() { return *m_window; }
    std::shared_ptr<Gtk::Window> window_ptr() { return m_window; }
    Gtk::Entry& name() { return *m_name; }
    Gtk::Entry& new_name() { return *m_new_name; }
    Gtk::Entry& root() { return *m_root; }
    Gtk::TextView& mapping() { return m_mapping; }
    Gtk::TextView& description() { return m_description; }
    Gtk::Button& apply() { return m_apply; }
    Gtk::Button& apply_and_close() { return m_apply_and_close; }
    Gtk::Button& folder_button() { return m_folder; }

  private:
    enum class Then { Stay, Close };
    void send(Then then);

    LoginInfo m_login;
    Mode m_mode;
    WorkspaceTab::Handle m_tab;
    FolderPicker m_pick_folder;
    std::shared_ptr<Gtk::Window> m_window = std::make_shared<Gtk::Window>();
    std::shared_ptr<Gtk::Entry> m_name = std::make_shared<Gtk::Entry>();
    std::shared_ptr<Gtk::Entry> m_new_name = std::make_shared<Gtk::Entry>();
    std::shared_ptr<Gtk::Entry> m_root = std::make_shared<Gtk::Entry>();
    Gtk::TextView m_mapping;
    Gtk::TextView m_description;
    Gtk::Button m_apply;
    Gtk::Button m_apply_and_close;
    Gtk::Button m_folder;
};

// The read-only window with every field of one workspace.
struct WorkspaceDetails {
    std::shared_ptr<Gtk::Window> window;
    Gtk::Label* name = nullptr;
    Gtk::Label* root = nullptr;
    Gtk::TextView* mapping = nullptr;
    Gtk::TextView* description = nullptr;
    Gtk::CheckButton* lock = nullptr;
    Gtk::Label* user = nullptr;
    Gtk::Label* host = nullptr;
    Gtk::Label* time = nullptr;
};

// Builds the details window, not shown.
[[nodiscard]] WorkspaceDetails show_workspace_details(const hvlib::proto::WorkspaceItem& item);

} // namespace hvui::ui::tabs::workspace
