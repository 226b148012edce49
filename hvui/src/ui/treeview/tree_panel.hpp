#pragma once

#include "hvui/src/app_msg.hpp"
#include "hvui/src/desktop.hpp"
#include "hvui/src/login_info.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Gtk {
class Entry;
class Label;
class Widget;
} // namespace Gtk

// The file-tree panel at the left of the main window: a header above a
// notebook with the workspace tree and the arc tree. The shell packs its root
// widget and drives it through these operations; the trees themselves live
// behind this interface.
namespace hvui::ui::treeview {

class TreePanel {
  public:
    virtual ~TreePanel() = default;

    // The widget the main window packs; owned by the panel.
    [[nodiscard]] virtual Gtk::Widget& root() = 0;

    // Operations on the tree page shown; with no tree page shown they do
    // nothing (selected_paths gives an empty list). Each logs its own errors.
    virtual void refresh_current_tree() = 0;
    // Full paths of the selected rows; a folder's path ends with "/".
    [[nodiscard]] virtual std::vector<std::string> selected_paths() = 0;
    virtual void open_selected_in_folder() = 0;
    virtual void copy_selected_paths() = 0;
    virtual void add_selected() = 0;
    virtual void edit_selected() = 0;
    virtual void delete_selected() = 0;
    virtual void submit_selected() = 0;
    virtual void sync_latest_selected() = 0;

    // Switch to the arc page and show a server path there.
    virtual void show_in_arc(const std::string& path) = 0;
    // Switch to the workspace page and select a path there.
    virtual void show_in_workspace(const std::string& path) = 0;
};

// What the main window hands the panel when it builds it. The entry and the
// label belong to the main window and live as long as it does.
struct TreePanelContext {
    LoginInfo login;
    std::shared_ptr<Gtk::Entry> path_entry;
    std::shared_ptr<Gtk::Label> status_label;
    app::AppSender app_sender;
    // Shows local paths in the file manager; none leaves "Show In Folder" off.
    std::shared_ptr<desktop::Desktop> desktop;
};

using TreePanelBuilder = std::function<std::shared_ptr<TreePanel>(TreePanelContext)>;

// A panel with no tree page: what the main window shows until the trees are
// built. Every operation finds no page and does nothing.
[[nodiscard]] std::shared_ptr<TreePanel> build_empty_tree_panel(TreePanelContext context);

} // namespace hvui::ui::treeview
