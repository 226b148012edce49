#include "hvui/src/ui/tabs/tab_page.hpp"

#include <gtkmm/box.h>

namespace hvui::ui::tabs {

namespace {

class EmptyTab final : public TabPage {
  public:
    Gtk::Widget& root() override { return m_root; }
    hvlib::Result<void> refresh() override { return {}; }

  private:
    Gtk::Box m_root{Gtk::ORIENTATION_VERTICAL, 0};
};

} // namespace

std::unique_ptr<TabPage> build_empty_tab(TabKind, const LoginInfo&, const app::AppSender&) {
    return std::make_unique<EmptyTab>();
}

} // namespace hvui::ui::tabs
