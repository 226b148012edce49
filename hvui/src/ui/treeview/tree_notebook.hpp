#pragma once

#include "hvui/src/ui/treeview/file_tree.hpp"
#include "hvui/src/ui/treeview/tree_panel.hpp"

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/notebook.h>
#include <gtkmm/spinner.h>
#include <gtkmm/togglebutton.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The left pane of the main window: a header (the workspace, descending order,
// show deleted files) above a notebook with the server's tree ("arc") and the
// workspace tree. Trees are found by page name, so the user may reorder the
// tabs. The shell's operations act on the tree shown.
namespace hvui::ui::treeview {

class TreeNotebook final : public TreePanel, public std::enable_shared_from_this<TreeNotebook> {
  public:
    // Builds the panel and starts reading the workspace record; the tree pages
    // are added once it arrives. Meanwhile the panel says that it loads; when
    // the record cannot be read it says why, and the next refresh tries again.
    [[nodiscard]] static std::shared_ptr<TreeNotebook> build(TreePanelContext context, TreeDialogs dialogs);
    ~TreeNotebook() override;
    TreeNotebook(const TreeNotebook&) = delete;
    TreeNotebook& operator=(const TreeNotebook&) = delete;

    Gtk::Widget& root() override { return m_panel; }
    void refresh_current_tree() override;
    [[nodiscard]] std::vector<std::string> selected_paths() override;
    void open_selected_in_folder() override;
    void copy_selected_paths() override;
    void add_selected() override;
    void edit_selected() override;
    void delete_selected() override;
    void submit_selected() override;
    void sync_latest_selected() override;
    void show_in_arc(const std::string& path) override;
    void show_in_workspace(const std::string& path) override;

    // The page names in page order, read from the tab labels.
    [[nodiscard]] std::vector<std::string> page_names() const;
    [[nodiscard]] std::optional<std::string> current_page_name() const;
    // Makes the named page current unless it is; that refreshes its tree.
    void switch_to_page(std::string_view name);
    // The tree of a page name ("arc", "workspace"), when it was built.
    [[nodiscard]] std::shared_ptr<FileTree> tree(std::string_view name) const;

    [[nodiscard]] Gtk::Notebook& notebook() { return m_notebook; }
    [[nodiscard]] Gtk::Entry& workspace_entry() { return *m_workspace_entry; }
    [[nodiscard]] Gtk::ToggleButton& sort_toggle() { return *m_sort_des; }
    [[nodiscard]] Gtk::ToggleButton& show_deleted_toggle() { return *m_show_deleted; }

  private:
    TreeNotebook(TreePanelContext context, TreeDialogs dialogs);
    void start();
    // Reads the workspace record on a worker and adds the tree pages.
    void load_trees();
    void add_tree_tab(TreeKind kind, const hvlib::proto::WorkspaceItem& workspace);
    [[nodiscard]] std::shared_ptr<FileTree> current_tree() const;
    void run_on_current(TreeOp op);
    void show_in(std::string_view name, const std::string& path);

    TreePanelContext m_context;
    TreeDialogs m_dialogs;
    Gtk::Box m_panel{Gtk::ORIENTATION_VERTICAL, 5};
    Gtk::Box m_header{Gtk::ORIENTATION_HORIZONTAL, 10};
    std::shared_ptr<Gtk::Entry> m_workspace_entry = std::make_shared<Gtk::Entry>();
    std::shared_ptr<Gtk::ToggleButton> m_sort_des = std::make_shared<Gtk::ToggleButton>();
    std::shared_ptr<Gtk::ToggleButton> m_show_deleted = std::make_shared<Gtk::ToggleButton>();
    Gtk::Notebook m_notebook;
    // What the panel says while it has no trees: loading, or why it has none.
    Gtk::Box m_load_state{Gtk::ORIENTATION_HORIZONTAL, 5};
    Gtk::Spinner m_load_spinner;
    Gtk::Label m_load_label;
    bool m_loading = false;
    std::map<std::string, std::shared_ptr<FileTree>, std::less<>> m_trees;
};

// The panel the program's main window holds.
[[nodiscard]] std::shared_ptr<TreePanel> build_file_tree_panel(TreePanelContext context);

} // namespace hvui::ui::treeview
