#pragma once

#include "hvlib/src/error.hpp"
#include "hvui/src/app_msg.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/idle_slices.hpp"
#include "hvui/src/ui/tabs/history/history_row.hpp"
#include "hvui/src/ui/tabs/tab_page.hpp"

#include <cstdint>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/menu.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/treeview.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The history tab: the versions of the file whose path it shows, and a sync
// of that file to one of them.
namespace hvui::ui::tabs::history {

struct HistoryColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<gint64> version;
    Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> icon;
    Gtk::TreeModelColumn<Glib::ustring> change;
    Gtk::TreeModelColumn<Glib::ustring> user;
    Gtk::TreeModelColumn<Glib::ustring> host;
    Gtk::TreeModelColumn<Glib::ustring> workspace;
    Gtk::TreeModelColumn<Glib::ustring> size;
    Gtk::TreeModelColumn<Glib::ustring> description;
    Gtk::TreeModelColumn<Glib::ustring> time;
    Gtk::TreeModelColumn<Glib::ustring> op; // the icon column sorts by it
    HistoryColumns() {
        add(version);
        add(icon);
        add(change);
        add(user);
        add(host);
        add(workspace);
        add(size);
        add(description);
        add(time);
        add(op);
    }
};
[[nodiscard]] const HistoryColumns& history_columns();

// The versions of one file as the worker hands them over.
[[nodiscard]] hvlib::Result<std::vector<HistoryRow>> query_history(const LoginInfo& login,
                                                                   const std::string& path,
                                                                   std::int64_t max_number,
                                                                   std::int64_t offset, bool descending);

class HistoryTab final : public TabPage {
  public:
    HistoryTab(LoginInfo login, app::AppSender sender);

    Gtk::Widget& root() override { return m_page; }
    // Starts the query of the shown file's history; a maximum or offset that
    // is no number is shown in an error dialog instead. No path, no query.
    hvlib::Result<void> refresh() override;
    void set_history_path(const std::string& path) override;

    // Replaces every row: the old ones at once, the new ones a slice at a time.
    void fill_history_rows(std::vector<HistoryRow> rows);
    // The versions of the selected rows, in list order.
    [[nodiscard]] std::vector<std::int64_t> selected_history_rows();
    // Syncs the shown file to that version behind the progress dialog.
    void sync_history_version(std::int64_t version);

    Gtk::Label& path_label() { return m_path_label; }
    Gtk::Entry& max_display() { return m_max_display; }
    Gtk::Entry& offset() { return m_offset; }
    Gtk::RadioButton& sort_asc() { return m_sort_asc; }
    Gtk::RadioButton& sort_des() { return m_sort_des; }
    Gtk::TreeView& list_view() { return m_list_view; }
    Gtk::Menu* context_menu() { return m_menu.get(); }
    Gtk::Spinner& spinner() { return m_spinner; }

  private:
    hvlib::Result<void> start_history_query();
    bool on_history_button_press(GdkEventButton* event);
    void on_history_received(std::uint64_t generation, hvlib::Result<std::vector<HistoryRow>> rows);

    LoginInfo m_login;
    app::AppSender m_sender;
    std::uint64_t m_generation = 0;
    // The query under way, if any.
    request::Handle m_query;

    Gtk::Box m_page{Gtk::ORIENTATION_VERTICAL, 5};
    Gtk::Label m_path_label;
    // Spins while the tab waits for the server.
    Gtk::Spinner m_spinner;
    Gtk::Entry m_max_display;
    Gtk::Entry m_offset;
    Gtk::RadioButton m_sort_asc;
    Gtk::RadioButton m_sort_des;
    Gtk::ScrolledWindow m_scroll;
    Glib::RefPtr<Gtk::ListStore> m_store;
    Gtk::TreeView m_list_view;
    std::unique_ptr<Gtk::Menu> m_menu;
    // The order the user chose while rows go in unsorted.
    std::optional<std::pair<int, GtkSortType>> m_paused_sort;
    // Declared after the view: destroyed first, so no slice runs on a view that is gone.
    ui::IdleSlices m_slices{m_list_view};
};

[[nodiscard]] std::unique_ptr<TabPage> build_history_tab(const LoginInfo& login,
                                                         const app::AppSender& sender);

} // namespace hvui::ui::tabs::history
