/*
 * A tree panel with nothing in it: its root is an empty vertical box, it reports no selected
 * paths, and every action, refresh and show request does nothing. build_empty_tree_panel ignores
 * the context it is given.
 */
#include "hvui/src/ui/treeview/tree_panel.hpp"

#include <gtkmm/box.h>

namespace hvui::ui::treeview {

namespace {

class EmptyTreePanel final : public TreePanel {
  public:
    Gtk::Widget& root() override { return m_root; }
    void refresh_current_tree() override {}
    std::vector<std::string> selected_paths() override { return {}; }
    void open_selected_in_folder() override {}
    void copy_selected_paths() override {}
    void add_selected() override {}
    void edit_selected() override {}
    void delete_selected() override {}
    void submit_selected() override {}
    void sync_latest_selected() override {}
    void show_in_arc(const std::string&) override {}
    void show_in_workspace(const std::string&) override {}

  private:
    Gtk::Box m_root{Gtk::ORIENTATION_VERTICAL, 0};
};

} // namespace

std::shared_ptr<TreePanel> build_empty_tree_panel(TreePanelContext) {
    return std::make_shared<EmptyTreePanel>();
}

} // namespace hvui::ui::treeview
