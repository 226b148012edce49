#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/proto/change_records.hpp"
#include "hvui/src/app_msg.hpp"
#include "hvui/src/desktop.hpp"
#include "hvui/src/filetree/folder_scan.hpp"
#include "hvui/src/filetree/row_order.hpp"
#include "hvui/src/filetree/tree_item.hpp"
#include "hvui/src/filetree/tree_paths.hpp"
#include "hvui/src/filetree/tree_rules.hpp"
#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/idle_slices.hpp"
#include "hvui/src/ui/treeview/tree_dialogs.hpp"

#include <cstdint>
#include <functional>
#include <gdkmm/pixbuf.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/treestore.h>
#include <gtkmm/treeview.h>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

// One file tree, the server's ("arc", paths beginning with "//") or the
// workspace's (local paths below the workspace root). Folders load lazily on
// workers; each answer updates the rows by difference, so expansion and
// selection survive. The tree answers mouse, keys, drags and tooltips, and
// carries out the operations of its context menu. Main thread only.
namespace hvui::ui::treeview {

// What both trees share with the panel that holds them.
struct TreeContext {
    LoginInfo login;
    std::shared_ptr<Gtk::Entry> path_entry;
    std::shared_ptr<Gtk::ToggleButton> sort_des;
    std::shared_ptr<Gtk::ToggleButton> show_deleted;
    std::shared_ptr<Gtk::Label> status_label;
    std::shared_ptr<desktop::Desktop> desktop;
    app::AppSender app_sender;
    TreeDialogs dialogs;
};

// The model columns of both trees.
struct TreeColumns : Gtk::TreeModelColumnRecord {
    TreeColumns() {
        add(icon);
        add(name);
        add(revision);
        add(kind);
        add(changed);
        add(status);
    }
    Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> icon;
    Gtk::TreeModelColumn<Glib::ustring> name;
    Gtk::TreeModelColumn<Glib::ustring> revision;
    Gtk::TreeModelColumn<unsigned> kind;    // TreeItemKind
    Gtk::TreeModelColumn<unsigned> changed; // Changed: no, yes, unknown
    Gtk::TreeModelColumn<std::shared_ptr<const StatusItem>> status;
};

// The workspace record of the login, read with a reply time-out (on a worker).
[[nodiscard]] hvlib::Result<hvlib::proto::WorkspaceItem> fetch_workspace(const LoginInfo& login);

class FileTree : public std::enable_shared_from_this<FileTree> {
  public:
    // A tree over the workspace record read for the login; its first load
    // starts at once.
    [[nodiscard]] static std::shared_ptr<FileTree> create(TreeKind kind, TreeContext context,
                                                          hvlib::proto::WorkspaceItem workspace);
    FileTree(const FileTree&) = delete;
    FileTree& operator=(const FileTree&) = delete;

    [[nodiscard]] TreeKind kind() const { return m_kind; }
    [[nodiscard]] Gtk::Widget& page() { return m_page; }
    [[nodiscard]] Gtk::TreeView& view() { return m_view; }
    [[nodiscard]] const Glib::RefPtr<Gtk::TreeStore>& store() const { return m_store; }
    [[nodiscard]] const TreeColumns& columns() const { return m_columns; }
    [[nodiscard]] const hvlib::proto::WorkspaceItem& workspace() const { return m_workspace; }

    // --- rows ---
    // The row of a path: a row, none for the top level, or why there is none.
    [[nodiscard]] hvlib::Result<std::optional<Gtk::TreeModel::iterator>>
    find_row(std::string_view path) const;
    [[nodiscard]] std::string row_path(const Gtk::TreeModel::const_iterator& row) const;
    [[nodiscard]] TreeItem read_row(const Gtk::TreeModel::const_iterator& row) const;
    // The selected rows' paths and items in tree order; placeholders are never selected paths.
    [[nodiscard]] std::vector<std::string> selected_paths() const;
    [[nodiscard]] std::vector<TreeItem> selected_items() const;

    // --- loading ---
    // Reads the workspace record again (on a worker), then reloads the top
    // level and every expanded folder. A failure is handed to `on_failure`.
    void refresh(std::function<void(const hvlib::HvError&)> on_failure = {});
    // Loads folders on a worker; `done` runs once their rows are in place.
    void load_folders(std::vector<std::string> folders, std::function<void()> done = {});
    // Applies one load's answer, then runs `done`. Large folders go in a slice
    // at a time over the following turns of the main loop; an answer older than
    // what a folder shows is dropped, and a newer one replaces what is left of an
    // older one still going in.
    void apply(TreeScanBatch batch, std::uint64_t generation, std::function<void()> done = {});
    // Whether rows of an answer are still going in.
    [[nodiscard]] bool applying() const { return m_slices.busy(); }
    // Loads the folders down to the path, then opens them and selects the path.
    void show_path(const std::string& text);

    // --- operations on the selection ---
    void run(TreeOp op);
    [[nodiscard]] bool can_run(TreeOp op) const;
    void copy_paths();
    // The context menu of the last right click, while it lives.
    [[nodiscard]] Gtk::Menu* context_menu() const { return m_menu.get(); }

  private:
    FileTree(TreeKind kind, TreeContext context, hvlib::proto::WorkspaceItem workspace);
    void connect();

    [[nodiscard]] hvlib::Result<RowSteps> steps_of(std::string_view path) const;
    [[nodiscard]] std::string path_from_names(std::span<const std::string> names, bool folder) const;
    [[nodiscard]] std::string top_folder() const;
    // Writes an item into a row; a folder row gets a "Loading..." child when it has none.
    void write_row(const Gtk::TreeModel::iterator& row, const TreeItem& item);
    // Inserts a row among the parent's children; a folder gets a "Loading..." child.
    Gtk::TreeModel::iterator insert_row(const std::optional<Gtk::TreeModel::iterator>& parent,
                                        const TreeItem& item, int position = 0);
    [[nodiscard]] Gtk::TreeModel::Children
    children_of(const std::optional<Gtk::TreeModel::iterator>& row) const;
    // The row of a folder, made with its missing ancestors from the top down.
    std::optional<std::optional<Gtk::TreeModel::iterator>> make_folder_rows(const std::string& folder);
    struct FolderFill;
    // One piece of a folder's answer going into its rows.
    IdleSlices::Step fill_step(FolderFill& fill);
    IdleSlices::Step advance_fill(FolderFill& fill);
    bool plan_fill(FolderFill& fill);
    // The order in which the store shows rows now.
    [[nodiscard]] RowOrder shown_row_order() const;
    [[nodiscard]] std::optional<std::optional<Gtk::TreeModel::iterator>>
    fill_folder_row(const FolderFill& fill) const;
    [[nodiscard]] Glib::RefPtr<Gdk::Pixbuf> icon_of(const TreeItem& item);
    [[nodiscard]] std::vector<std::string> expanded_folders() const;
    // The lines every refresh starts with.
    void refresh_started() const;
    // Loads the top level and every expanded folder again, with the workspace
    // record held now.
    void reload();
    void reveal(const std::vector<std::string>& entries);
    // A load that failed: its folders keep their rows, and the user is told once.
    void load_failed(const std::string& why, const std::vector<std::string>& folders);
    void install_sort(SortDirection direction);

    bool on_button_press(GdkEventButton* event);
    bool on_button_release(GdkEventButton* event);
    bool on_key_press(GdkEventKey* event);
    bool on_query_tooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip);
    void show_menu(GdkEventButton* event);

    void open_op_dialog(PendingOp op);
    void sync_specs(const std::string& title_key, std::vector<std::string> specs);
    void lock_or_unlock(bool lock);
    void revert();
    void show_in_other_tree();
    void show_in_folder();
    // A row whose local place must not be used: the refusal is logged and
    // shown over the tree's window, and nothing is opened.
    void refuse_place(std::string_view title_key, const hvlib::HvError& refusal);

    TreeKind m_kind;
    TreeContext m_context;
    hvlib::proto::WorkspaceItem m_workspace;
    std::vector<MappingEntry> m_mapping;

    TreeColumns m_columns;
    Glib::RefPtr<Gtk::TreeStore> m_store;
    Gtk::Box m_page{Gtk::ORIENTATION_VERTICAL, 5};
    Gtk::ScrolledWindow m_scrolled;
    Gtk::TreeView m_view;

    bool m_dragging = false;
    bool m_pressed_was_selected = false;
    std::uint64_t m_generation = 0;
    std::unordered_map<std::string, std::uint64_t> m_shown_generation;
    std::unordered_map<std::string, Glib::RefPtr<Gdk::Pixbuf>> m_icons;
    std::unique_ptr<Gtk::Menu> m_menu;
    SortDirection m_sort_direction = SortDirection::Ascending;
    // Declared after the view: destroyed first, so no slice runs on a view that is gone.
    IdleSlices m_slices{m_view};
};

} // namespace hvui::ui::treeview
