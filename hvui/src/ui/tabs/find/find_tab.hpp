#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/file_records.hpp"
#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/tabs/tab_page.hpp"

#include <cstdint>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/liststore.h>
#include <gtkmm/menu.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/treeview.h>
#include <memory>
#include <vector>

// The find tab: files on the server found by path and keyword, and the found
// path shown in the arc tree. It is searched, never refreshed.
namespace hvui::ui::tabs::find {

struct FindColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> icon;
    Gtk::TreeModelColumn<Glib::ustring> path;
    FindColumns() {
        add(icon);
        add(path);
    }
};
[[nodiscard]] const FindColumns& find_columns();

class FindTab final : public TabPage {
  public:
    FindTab(LoginInfo login, app::AppSender sender);

    Gtk::Widget& root() override { return m_page; }
    // The find tab keeps its results until the next search.
    hvlib::Result<void> refresh() override { return {}; }

    // Checks the path and the keyword (a complaint goes to an error dialog)
    // and starts the search; its answer replaces the results when it is the
    // answer of the latest search.
    hvlib::Result<void> run_find();

    // The widgets a user works with.
    Gtk::Entry& path_entry() { return m_path_entry; }
    Gtk::Entry& name_entry() { return m_name_entry; }
    Gtk::Button& find_button() { return m_find_button; }
    Gtk::Spinner& spinner() { return m_spinner; }
    Gtk::CheckButton& include_deleted() { return m_include_deleted; }
    Gtk::Entry& max_display() { return m_max_display; }
    Gtk::RadioButton& sort_asc() { return m_sort_asc; }
    Gtk::RadioButton& sort_des() { return m_sort_des; }
    Gtk::TreeView& result_view() { return m_result_view; }
    // The context menu last popped up, if any.
    Gtk::Menu* context_menu() { return m_menu.get(); }

  private:
    void connect();
    void on_find_clicked();
    bool on_results_button_press(GdkEventButton* event);
    void on_find_results_received(std::uint64_t generation,
                                  hvlib::Result<std::vector<hvlib::proto::FindItem>> items);
    void fill_find_results(const std::vector<hvlib::proto::FindItem>& items);
    void show_in_arc();

    LoginInfo m_login;
    app::AppSender m_sender;
    std::uint64_t m_generation = 0;

    Gtk::Box m_page{Gtk::ORIENTATION_VERTICAL, 5};
    Gtk::Entry m_path_entry;
    Gtk::Entry m_name_entry;
    Gtk::Button m_find_button;
    Gtk::Spinner m_spinner;
    Gtk::CheckButton m_include_deleted;
    Gtk::Entry m_max_display;
    Gtk::RadioButton m_sort_asc;
    Gtk::RadioButton m_sort_des;
    Gtk::ScrolledWindow m_scroll;
    Glib::RefPtr<Gtk::ListStore> m_store;
    Gtk::TreeView m_result_view;
    std::unique_ptr<Gtk::Menu> m_menu;
};

[[nodiscard]] std::unique_ptr<TabPage> build_find_tab(const LoginInfo& login, const app::AppSender& sender);

} // namespace hvui::ui::tabs::find
