#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"
#include "hvui/src/app_msg.hpp"
#include "hvui/src/desktop.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/idle_slices.hpp"
#include "hvui/src/ui/tabs/change_query.hpp"
#include "hvui/src/ui/tabs/submit/change_rows.hpp"
#include "hvui/src/ui/tabs/tab_page.hpp"
#include "hvui/src/ui/tabs/tab_support.hpp"

#include <cstdint>
#include <functional>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/menu.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/treestore.h>
#include <gtkmm/treeview.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The submitted-changes tab: the changes that match its filter, each with its
// files once expanded, and the actions on them (sync to them, view one, edit
// their description, show a file in the arc tree or the file manager).
namespace hvui::ui::tabs::submit {

// The model columns: 0 kind, 1 icon, 2 label, 3 version, 4 user, 5 host,
// 6 workspace, 7 time text, 8 description on one line, 9 operation, 10 change
// number, 11 time in milliseconds, 12 the description as written.
inline constexpr int k_kind_column = 0;
inline constexpr int k_label_column = 2;
inline constexpr int k_change_column = 10;

// The submitted changes that match the query, as the list worker fetches them.
[[nodiscard]] hvlib::Result<std::vector<hvlib::proto::ChangeInfo>>
query_submitted_changes(const LoginInfo& login, const TabQuery& query);

// The files of one change; a reply without it fails with
// "failed to query change <number>".
[[nodiscard]] hvlib::Result<hvlib::proto::ChangeFileInfo> query_change_files(const LoginInfo& login,
                                                                             std::int64_t change);

class SubmitTab final : public TabPage {
  public:
    // Without a desktop, a file is never shown in the file manager.
    SubmitTab(LoginInfo login, app::AppSender sender, std::shared_ptr<desktop::Desktop> desktop);

    Gtk::Widget& root() override { return m_page; }
    // Starts the query of the changes (unless the maximum or offset is no
    // number, which an error dialog says) and of the files of the expanded
    // changes.
    hvlib::Result<void> refresh() override;

    // The selected Change and File rows, in tree order.
    [[nodiscard]] std::vector<ChangeRow> selected_rows(LabelText label = LabelText::Trimmed);
    // Every row below `parent` (the top level when none), in model order.
    [[nodiscard]] std::vector<ChangeRow> child_rows(const std::optional<Gtk::TreeModel::Path>& parent);

    // The context menu's actions; each works on the selection as it is when it runs.
    void sync_selected_changes(bool force);
    void show_in_arc_action();
    void open_path_action();
    void view_selected_changes();
    void show_edit_change_dialog();

    Gtk::ComboBoxText& filter_kind() { return m_filter_kind; }
    Gtk::Entry& filter_text() { return m_filter_text; }
    Gtk::Entry& max_display() { return m_max_display; }
    Gtk::Entry& offset() { return m_offset; }
    Gtk::RadioButton& sort_asc() { return m_sort_asc; }
    Gtk::RadioButton& sort_des() { return m_sort_des; }
    Gtk::Button& refresh_button() { return m_refresh_button; }
    Gtk::Spinner& spinner() { return m_spinner; }
    Gtk::TreeView& view() { return m_view; }
    Glib::RefPtr<Gtk::TreeStore> store() { return m_store; }
    Gtk::Menu* context_menu() { return m_menu.get(); }
    // Whether rows of an answer are still going in.
    [[nodiscard]] bool filling() const { return m_slices.busy(); }

  private:
    using FileEntries = std::vector<hvlib::proto::ChangeFileItem>;

    void connect();
    void on_sort_toggled();
    bool show_change_menu(GdkEventButton* event);
    void on_changes_received(std::uint64_t generation, hvlib::Result<std::vector<ChangeRow>> rows);
    void on_change_files_received(std::uint64_t generation, std::int64_t max_display,
                                  hvlib::Result<std::vector<hvlib::proto::ChangeFileInfo>> infos);
    // The file records of the selection: the files of the selected changes
    // (one query), then the selected file rows, their labels read as `label`
    // says; handed to `then`.
    void collect_file_entries(std::function<void(FileEntries)> then, LabelText label = LabelText::Trimmed);
    [[nodiscard]] std::vector<std::int64_t> expanded_change_numbers();

    void install_sort(bool ascending);
    ChangeRow read_row(const Gtk::TreeModel::iterator& iter, LabelText label = LabelText::Trimmed);
    // The kind and the label of a row, all its order needs.
    SortKey read_key(const Gtk::TreeModel::iterator& iter);
    void write_row(const Gtk::TreeModel::iterator& iter, const ChangeRow& row);
    // Inserts a row among the parent's children (the top level without one); -1 is the end.
    Gtk::TreeModel::iterator insert_row(const std::optional<Gtk::TreeModel::iterator>& parent,
                                        const ChangeRow& row, int position);
    // Answers go into the rows a slice at a time.
    struct LevelFill;
    ui::IdleSlices::Step fill_step(LevelFill& fill);
    void finish_file_level(const Gtk::TreeModel::iterator& parent, const FileListUpdate& update);
    void remove_children(const Gtk::TreeModel::iterator& parent, ChangeRowKind kind);
    [[nodiscard]] Glib::RefPtr<Gdk::Pixbuf> icon_of(const RowIcon& icon);
    // What shows that a request of the tab's own actions runs.
    [[nodiscard]] request::BusySigns busy();

    LoginInfo m_login;
    app::AppSender m_sender;
    std::shared_ptr<desktop::Desktop> m_desktop;
    std::uint64_t m_list_generation = 0;
    std::uint64_t m_files_generation = 0;
    bool m_label_ascending = false; // the label column's sort function, before the store reverses it
    std::map<std::string, Glib::RefPtr<Gdk::Pixbuf>> m_icons;

    Gtk::Box m_page{Gtk::ORIENTATION_VERTICAL, 5};
    Gtk::ComboBoxText m_filter_kind{false};
    Gtk::Entry m_filter_text;
    Gtk::Entry m_max_display;
    Gtk::Entry m_offset;
    Gtk::RadioButton m_sort_asc;
    Gtk::RadioButton m_sort_des;
    Gtk::Spinner m_spinner;
    Gtk::Button m_refresh_button;
    Gtk::ScrolledWindow m_scroll;
    Glib::RefPtr<Gtk::TreeStore> m_store;
    Gtk::TreeView m_view;
    std::unique_ptr<Gtk::Menu> m_menu;
    // Declared after the view: destroyed first, so no slice runs on a view that is gone.
    ui::IdleSlices m_slices{m_view};
};

[[nodiscard]] std::unique_ptr<TabPage> build_submit_tab(const LoginInfo& login, const app::AppSender& sender,
                                                        std::shared_ptr<desktop::Desktop> desktop);

} // namespace hvui::ui::tabs::submit
