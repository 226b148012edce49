#include "hvui/src/ui/dialog/window_keep.hpp"

#include <glibmm/main.h>
#include <vector>

namespace hvui::ui::dialog {

namespace {

struct Kept {
    std::shared_ptr<Gtk::Window> window;
    std::shared_ptr<void> also;
};

// Main thread only.
std::vector<Kept>& kept() {
    static std::vector<Kept> windows;
    return windows;
}

} // namespace

void keep_until_hidden(std::shared_ptr<Gtk::Window> window, std::shared_ptr<void> also) {
    Gtk::Window* raw = window.get();
    kept().push_back({std::move(window), std::move(also)});
    raw->signal_hide().connect([raw] {
        // NOTE: on an idle turn: the window must not go inside its own signal.
        Glib::signal_idle().connect_once([raw] {
            std::vector<Kept> going;
            std::erase_if(kept(), [&](Kept& k) {
                if (k.window.get() != raw) return false;
                going.push_back(std::move(k));
                return true;
            });
        });
    });
}

std::size_t kept_windows() {
    return kept().size();
}

} // namespace hvui::ui::dialog
