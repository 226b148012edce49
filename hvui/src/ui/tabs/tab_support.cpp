#include "hvui/src/ui/tabs/tab_support.hpp"

#include <algorithm>
#include <glibmm/main.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>
#include <iostream>
#include <vector>

namespace hvui::ui::tabs {

namespace {

// The windows kept open, with what owns them; main thread only.
struct KeptWindow {
    Gtk::Window* window;
    std::shared_ptr<void> owner;
};

std::vector<KeptWindow>& kept_windows() {
    static std::vector<KeptWindow> kept;
    return kept;
}

void release(Gtk::Window* window) {
    // On an idle turn: the owner must not go inside one of its own window's signals.
    Glib::signal_idle().connect_once([window] {
        std::erase_if(kept_windows(), [window](const KeptWindow& kept) { return kept.window == window; });
    });
}

} // namespace

Gtk::Window* window_of(Gtk::Widget& widget) {
    return dynamic_cast<Gtk::Window*>(widget.get_toplevel());
}

void keep_until_closed(std::shared_ptr<void> owner, Gtk::Window& window) {
    kept_windows().push_back({&window, std::move(owner)});
    window.signal_hide().connect([window = &window] { release(window); });
}

void print_line(std::string_view line) {
    std::cout << line << '\n';
    std::cout.flush();
}

bool has_row_at(Gtk::TreeView& view, double x, double y) {
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    int cell_x = 0;
    int cell_y = 0;
    return view.get_path_at_pos(static_cast<int>(x), static_cast<int>(y), path, column, cell_x, cell_y);
}

} // namespace hvui::ui::tabs
