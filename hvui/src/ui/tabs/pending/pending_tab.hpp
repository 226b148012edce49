#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"
#include "hvui/src/app_msg.hpp"
#include "hvui/src/desktop.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/dialog/short_operation.hpp"
#include "hvui/src/ui/idle_slices.hpp"
#include "hvui/src/ui/row_inserts.hpp"
#include "hvui/src/ui/tabs/pending/pending_rows.hpp"
#include "hvui/src/ui/tabs/tab_page.hpp"
#include "hvui/src/ui/tabs/tab_support.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <gdkmm/pixbuf.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/menu.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/treerowreference.h>
#include <gtkmm/treestore.h>
#include <gtkmm/treeview.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The pending tab: the pendings of the chosen filter as a tree, each with its
// files, a count of them and a bookshelf of its shelved files; the actions
// of its context menu, its keys and drag and drop. Main thread only; every
// request to the server runs on a worker and its answer comes back to the
// main loop, where it is dropped once the tab is gone.
namespace hvui::ui::tabs::pending {

// The store's eleven columns, one PendingRow field each.
struct PendingColumns : Gtk::TreeModelColumnRecord {
    PendingColumns();
    Gtk::TreeModelColumn<guint> kind;
    Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> icon;
    Gtk::TreeModelColumn<Glib::ustring> label;
    Gtk::TreeModelColumn<Glib::ustring> version;
    Gtk::TreeModelColumn<Glib::ustring> user;
    Gtk::TreeModelColumn<Glib::ustring> host;
    Gtk::TreeModelColumn<Glib::ustring> workspace;
    Gtk::TreeModelColumn<Glib::ustring> time_text;
    Gtk::TreeModelColumn<Glib::ustring> description;
    Gtk::TreeModelColumn<gint64> pending;
    Gtk::TreeModelColumn<gint64> time;
};
[[nodiscard]] const PendingColumns& pending_columns();

// The rows the files query of a refresh brings for the expanded pendings.
using PendingFileRows = std::vector<PendingFiles>;

class PendingTab final : public TabPage {
  public:
    PendingTab(LoginInfo login, app::AppSender app_sender, std::shared_ptr<desktop::Desktop> desktop);
    ~PendingTab() override;
    PendingTab(const PendingTab&) = delete;
    PendingTab& operator=(const PendingTab&) = delete;

    [[nodiscard]] Gtk::Widget& root() override { return m_root; }
    // Reads the filter and the numbers and starts the three queries; fails
    // with the parser's text when the max display number or the offset is no
    // number (the file and shelf queries run all the same).
    [[nodiscard]] hvlib::Result<void> refresh() override;

    // --- rows ---
    [[nodiscard]] PendingRow read_row(const Gtk::TreeModel::iterator& iter,
                                      LabelText label = LabelText::Trimmed) const;
    void write_row(const Gtk::TreeModel::iterator& iter, const PendingRow& row);
    [[nodiscard]] std::vector<PendingRow> read_top_level_rows() const;
    [[nodiscard]] std::vector<PendingRow> read_child_rows(const Gtk::TreeModel::iterator& parent) const;
    // Without a parent: top-level rows, each with its Loading, FileCount and
    // Bookshelf children.
    void append_pending_rows(const std::optional<Gtk::TreeModel::iterator>& parent,
                             std::vector<PendingRow> rows);
    void append_shelved_rows(const Gtk::TreeModel::iterator& parent, std::vector<PendingRow> rows);
    void update_count_row(const Gtk::TreeModel::iterator& parent, PendingRowKind kind, std::uint64_t count);
    void rewrite_rows(const std::optional<Gtk::TreeModel::iterator>& parent, std::vector<PendingRow> rows);
    void remove_rows(const std::optional<Gtk::TreeModel::iterator>& parent,
                     const std::vector<std::string>& labels);
    [[nodiscard]] std::optional<Gtk::TreeModel::iterator> find_pending_iter(std::int64_t pending) const;
    [[nodiscard]] std::optional<Gtk::TreeModel::iterator> find_bookshelf_iter(std::int64_t pending) const;

    // --- the answers of a refresh ---
    void on_pendings_received(std::vector<hvlib::proto::ChangeInfo> infos,
                              const std::optional<std::string>& local_host);
    void on_pending_files_received(PendingFileRows batch);
    void on_shelved_files_received(std::vector<ShelvedGroup> groups);

    // --- readings of the tree ---
    [[nodiscard]] std::vector<std::int64_t> expanded_pendings() const;
    // The selected Pending, File and ShelvedFile rows, in tree order.
    [[nodiscard]] std::vector<PendingRow> selected_rows(LabelText label = LabelText::Trimmed) const;
    [[nodiscard]] hvlib::Result<std::int64_t> pending_of_iter(const Gtk::TreeModel::iterator& iter) const;
    // The row under a point of the view (widget coordinates), as GTK finds
    // the destination row of a drop.
    [[nodiscard]] std::optional<Gtk::TreeModel::iterator> row_at_drop_position(int x, int y);

    // --- actions of the context menu and the keys ---
    void run_action(PendingAction action);
    void revert_action(bool unchanged_only);
    void delete_pending_action();
    void lock_action(bool lock);
    void show_in_arc_action();
    void open_path_action();
    void submit_action();
    void new_pending_action();
    void edit_pending_action();
    void view_pending_action();
    void shelve_pending_action();
    void shelve_files_action();
    void unshelve_pending_action();
    void unshelve_files_action();
    void get_pending_action();
    void get_files_action();

    // A drop of URI-list entries at a point of the view (widget coordinates).
    void drop_uris(const std::vector<std::string>& uris, int x, int y);

    // --- for the tests and the notebook ---
    [[nodiscard]] Gtk::TreeView& tree_view() { return m_tree_view; }
    [[nodiscard]] const Glib::RefPtr<Gtk::TreeStore>& tree_store() const { return m_store; }
    // Whether rows of an answer are still going in.
    [[nodiscard]] bool filling() const { return m_slices.busy(); }
    [[nodiscard]] Gtk::ComboBoxText& filter_combo() { return m_filter_combo; }
    [[nodiscard]] Gtk::Entry& filter_entry() { return m_filter_entry; }
    [[nodiscard]] Gtk::Entry& max_display_entry() { return m_max_display_entry; }
    [[nodiscard]] Gtk::Entry& offset_entry() { return m_offset_entry; }
    [[nodiscard]] Gtk::RadioButton& sort_asc() { return m_sort_asc; }
    [[nodiscard]] Gtk::RadioButton& sort_des() { return m_sort_des; }
    [[nodiscard]] Gtk::Button& refresh_button() { return m_refresh_button; }
    [[nodiscard]] Gtk::Spinner& spinner() { return m_spinner; }
    // The context menu last popped up, if any.
    [[nodiscard]] Gtk::Menu* context_menu() { return m_menu.get(); }
    // The pixbuf a row icon is shown with; the same object for equal icons.
    [[nodiscard]] Glib::RefPtr<Gdk::Pixbuf> icon_pixbuf(const PendingIcon& icon);

  private:
    class RowValues;

    struct Generations {
        std::uint64_t started = 0;
        std::uint64_t applied = 0;
    };

    void build();
    void connect();
    void install_sort(bool ascending);

    bool on_button_press(GdkEventButton* event);
    bool on_button_release(GdkEventButton* event);
    bool on_key_press(GdkEventKey* event);
    void on_row_expanded(const Gtk::TreeModel::iterator& iter, const Gtk::TreeModel::Path& path);
    void on_drag_begin(const Glib::RefPtr<Gdk::DragContext>& context);
    void on_drag_data_get(const Glib::RefPtr<Gdk::DragContext>& context, Gtk::SelectionData& data, guint info,
                          guint time);
    void on_drag_data_received(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y,
                               const Gtk::SelectionData& data, guint info, guint time);
    void show_pending_menu(GdkEventButton* event, const std::optional<Gtk::TreeModel::Path>& clicked);
    // What to add to the point of a drop the toolkit reports to put it under
    // the pointer; nothing while the window knows where it stands.
    [[nodiscard]] std::pair<int, int> drop_point_correction();

    // What shows that a refresh's queries are out.
    [[nodiscard]] request::BusySigns refresh_signs();
    void start_list_query(const TabQuery& query);
    void start_files_query(std::int64_t max_display, std::vector<std::int64_t> pendings);
    void start_shelf_query(std::int64_t max_display, std::vector<std::int64_t> pendings);
    // -1 is the end.
    Gtk::TreeModel::iterator insert_row(const std::optional<Gtk::TreeModel::iterator>& parent,
                                        const PendingRow& row, int position = -1);
    // Where new rows go among a level's rows (in the order shown) so that the
    // store moves none.
    [[nodiscard]] std::vector<ui::RowInsert> plan_row_inserts(const std::vector<PendingRow>& present,
                                                              const std::vector<PendingRow>& fresh) const;
    static constexpr std::size_t k_at_end = static_cast<std::size_t>(-1);
    [[nodiscard]] static int insert_position(const ui::RowInsert& insert);
    void apply_files(PendingFiles& files);
    void apply_shelf(ShelvedGroup& group);
    [[nodiscard]] std::optional<std::int64_t> pending_number_at(const Gtk::TreeModel::iterator& iter) const;
    void finish_parent(const Gtk::TreeModel::iterator& parent, bool more, std::uint64_t count,
                       PendingRowKind count_kind);
    bool has_child_of_kind(const Gtk::TreeModel::iterator& parent, PendingRowKind kind) const;
    void remove_children_of_kind(const Gtk::TreeModel::iterator& parent, PendingRowKind kind);

    // Whether a failure the user did not see coming is also shown to him, or
    // only logged (a drag under way is not interrupted by a dialog).
    enum class Report { Log, Show };
    // The paths of the selection, handed to `then` on the main thread: the
    // files of the selected pendings (asked of the server on a worker), then
    // the selected files and shelved files, each once. When the files of the
    // pendings cannot be had, the failure is reported and `then` not called:
    // an operation on part of what the user chose is not what he asked for.
    // The selected rows' labels are read as `label` says.
    void with_selection_paths(std::function<void(std::vector<std::string>)> then,
                              Report report = Report::Show, LabelText label = LabelText::Trimmed);
    // The selected rows of a kind with the pending each stands under.
    [[nodiscard]] std::vector<PathOfPending> selected_of_kind(PendingRowKind kind) const;
    // The pendings of the selected rows of a kind, each once, in tree order.
    [[nodiscard]] std::vector<std::int64_t> selected_pendings_of_kind(PendingRowKind kind) const;
    [[nodiscard]] std::vector<Gtk::TreeModel::iterator> selected_iters() const;
    [[nodiscard]] Gtk::Window* toplevel();
    template <class T>
    void start_request(std::function<hvlib::Result<T>()> work, std::function<void(hvlib::Result<T>)> then);
    // Logs what the log does not hold yet of a failure: a request's wrapper
    // has logged its own already.
    void log_failure(const hvlib::HvError& error) const;
    // A request the user asked for failed: logged (once, see log_failure),
    // and shown on top of the tab's window.
    void report_failure(std::string_view title_key, const hvlib::HvError& error);
    // How a short operation of the tab ends: a failure logged under the
    // tab's target as far as the request's wrapper has not logged it, and
    // shown in an error dialog titled with the text of `title_key`; then
    // `refresh`.
    [[nodiscard]] dialog::short_op::Ending ending(std::string_view title_key, app::AppMsg refresh);
    void warn_nothing_shelved(std::int64_t pending) const;
    // The pending of the first selected row, whatever its kind.
    [[nodiscard]] std::optional<std::int64_t> topmost_selected_pending() const;

    LoginInfo m_login;
    app::AppSender m_app_sender;
    std::shared_ptr<desktop::Desktop> m_desktop;

    Gtk::Box m_root{Gtk::ORIENTATION_VERTICAL, 5};
    Gtk::ComboBoxText m_filter_combo;
    Gtk::Entry m_filter_entry;
    Gtk::Entry m_max_display_entry;
    Gtk::Entry m_offset_entry;
    Gtk::RadioButton m_sort_asc;
    Gtk::RadioButton m_sort_des;
    Gtk::Button m_refresh_button;
    Gtk::Spinner m_spinner;
    Gtk::ScrolledWindow m_scroll;
    Gtk::TreeView m_tree_view;
    Glib::RefPtr<Gtk::TreeStore> m_store;
    std::unique_ptr<Gtk::Menu> m_menu;

    bool m_drag_begun = false;
    bool m_press_was_on_selected = false;
    // The paths a drag started now carries, once they are known.
    std::shared_ptr<std::optional<std::vector<std::string>>> m_drag_paths;

    Generations m_list_generation;
    Generations m_files_generation;
    Generations m_shelf_generation;
    sigc::connection m_refresh_idle;
    // The top-level rows by pending; cleared whenever top-level rows may go
    // (a tree store's rows keep their iterators while they are there).
    mutable std::map<std::int64_t, Gtk::TreeModel::iterator> m_pending_index;
    bool m_label_ascending = true; // the label column's sort function, before the store reverses it

    std::map<std::string, Glib::RefPtr<Gdk::Pixbuf>, std::less<>> m_icons;
    std::map<const GdkPixbuf*, PendingIcon> m_icon_of_pixbuf;
    // Declared after the view: destroyed first, so no slice runs on a view that is gone.
    ui::IdleSlices m_slices{m_tree_view};
};

// The pending tab of a login, wired and empty until its first refresh.
[[nodiscard]] std::unique_ptr<TabPage> build_pending_tab(const LoginInfo& login,
                                                         const app::AppSender& app_sender,
                                                         std::shared_ptr<desktop::Desktop> desktop);

} // namespace hvui::ui::tabs::pending
