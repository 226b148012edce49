#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/tabs/tab_page.hpp"
#include "hvui/src/ui/tabs/workspace/root_folder.hpp"
#include "hvui/src/ui/tabs/workspace/workspace_rows.hpp"

#include <cstdint>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/liststore.h>
#include <gtkmm/menu.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/treeview.h>
#include <memory>
#include <string>
#include <vector>

// The workspace tab: the server's workspaces page by page, merged by name,
// and the windows that create, edit, show and delete them.
namespace hvui::ui::tabs::workspace {

struct WorkspaceColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> icon;
    Gtk::TreeModelColumn<Glib::ustring> name;
    Gtk::TreeModelColumn<Glib::ustring> user;
    Gtk::TreeModelColumn<Glib::ustring> host;
    Gtk::TreeModelColumn<Glib::ustring> desc;
    Gtk::TreeModelColumn<Glib::ustring> time;
    Gtk::TreeModelColumn<gint64> time_order;
    WorkspaceColumns() {
        add(icon);
        add(name);
        add(user);
        add(host);
        add(desc);
        add(time);
        add(time_order);
    }
};
[[nodiscard]] const WorkspaceColumns& workspace_columns();

class WorkspaceTab final : public TabPage {
  public:
    // Who may still reach the tab: windows opened from it hold this weakly.
    using Handle = std::weak_ptr<WorkspaceTab*>;

    explicit WorkspaceTab(LoginInfo login, FolderPicker pick_folder = pick_folder_natively);

    Gtk::Widget& root() override { return m_page; }
    // Starts the query of one page of workspaces; a maximum or offset that is
    // no number is shown in an error dialog instead.
    hvlib::Result<void> refresh() override;

    [[nodiscard]] Handle handle() const { return m_self; }
    [[nodiscard]] const LoginInfo& login() const { return m_login; }

    // The rows, all or the selected ones, in list order.
    [[nodiscard]] std::vector<HWorkspaceItem> all_workspace_items();
    [[nodiscard]] std::vector<HWorkspaceItem> selected_workspace_items();

    // The context menu's actions.
    void open_new_workspace_dialog();
    void open_edit_workspace_dialog();
    void view_workspace();
    void confirm_delete_workspace();

    Gtk::Entry& max_display_entry() { return m_max_display_entry; }
    Gtk::Entry& offset_entry() { return m_offset_entry; }
    Gtk::RadioButton& sort_asc_radio() { return m_sort_asc_radio; }
    Gtk::RadioButton& sort_des_radio() { return m_sort_des_radio; }
    Gtk::TreeView& list_view() { return m_list_view; }
    Gtk::Menu* context_menu() { return m_menu.get(); }

  private:
    void connect();
    bool on_list_button_press(GdkEventButton* event);
    bool on_workspace_key_press(GdkEventKey* event);
    void on_workspaces_received(std::uint64_t generation,
                                hvlib::Result<std::vector<hvlib::proto::WorkspaceItem>> items);
    void write_row(const Gtk::TreeModel::Row& row, const HWorkspaceItem& item);
    void delete_workspaces(std::vector<std::string> names, std::size_t next);
    void show_workspace_menu();

    LoginInfo m_login;
    FolderPicker m_pick_folder;
    std::uint64_t m_generation = 0;
    std::shared_ptr<WorkspaceTab*> m_self = std::make_shared<WorkspaceTab*>(this);

    Gtk::Box m_page{Gtk::ORIENTATION_VERTICAL, 5};
    Gtk::Entry m_max_display_entry;
    Gtk::Entry m_offset_entry;
    Gtk::RadioButton m_sort_asc_radio;
    Gtk::RadioButton m_sort_des_radio;
    Gtk::ScrolledWindow m_scroll;
    Glib::RefPtr<Gtk::ListStore> m_store;
    Glib::RefPtr<Gdk::Pixbuf> m_icon;
    Gtk::TreeView m_list_view;
    std::unique_ptr<Gtk::Menu> m_menu;
};

[[nodiscard]] std::unique_ptr<TabPage> build_workspace_tab(const LoginInfo& login);

} // namespace hvui::ui::tabs::workspace
