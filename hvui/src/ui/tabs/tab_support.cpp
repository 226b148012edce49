/*
 * Two helpers the tabs share: one prints a diagnostic line flushed at once, the other finds the
 * tree row under a pointer.
 */
#include "hvui/src/ui/tabs/tab_support.hpp"

#include <gtkmm/treeview.h>
#include <gtkmm/window.h>
#include <iostream>

namespace hvui::ui::tabs {

void print_line(std::string_view line) {
    std::cout << line << '\n';
    std::cout.flush();
}

std::optional<Gtk::TreeModel::Path> row_at(Gtk::TreeView& view, double x, double y) {
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    int cell_x = 0;
    int cell_y = 0;
    // The column and cell offsets are filled in but never read; only the path is returned.
    if (!view.get_path_at_pos(static_cast<int>(x), static_cast<int>(y), path, column, cell_x, cell_y))
        return std::nullopt;
    return path;
}

} // namespace hvui::ui::tabs
