#pragma once

#include "hvui/src/login_info.hpp"
#include "hvui/src/ui/admin/admin_common.hpp"

#include <functional>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/treeview.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the three panes of the administration window share: the connection,
// the channel and the request queue of their window, and the pane's frame
// (a list, its selected-row counter, its buttons and its context menu).
namespace hvui::ui::admin {

struct AdminContext {
    LoginInfo login;
    AdminSender sender;
    RequestQueue& requests;
    // The administration window: failures of its requests are shown on top
    // of it.
    Gtk::Window& window;
};

// Whether a failed request is also written to the log: the views opened by
// a double click log their failure, those opened from the menu do not.
enum class LogFailure { No, Yes };

// Answer of a reload, for callers that wait for it.
using Reloaded = std::function<void(const hvlib::Result<void>&)>;

class PaneSkeleton {
  public:
    explicit PaneSkeleton(AdminContext& context);
    virtual ~PaneSkeleton() = default;
    PaneSkeleton(const PaneSkeleton&) = delete;
    PaneSkeleton& operator=(const PaneSkeleton&) = delete;

    [[nodiscard]] int selected_count() const;
    // "Selected: <n>".
    void update_select_count();

    // An entry of a context menu; an empty key is a separator.
    struct MenuEntry {
        std::string key;
        std::function<void()> run;
    };
    // Builds the menu anew and pops it up at the pointer.
    void popup_menu(const std::vector<MenuEntry>& entries, const GdkEventButton* event);
    // The menu popped up last, for a look at its items.
    [[nodiscard]] Gtk::Menu* last_menu() const { return m_menu.get(); }

    // Before a context menu: a click on a row that is not selected makes that
    // row the selection, so the menu acts on the row under the pointer; a
    // click on empty space clears the selection.
    void select_for_context_menu(const GdkEventButton* event);
    // The row under the event, if any.
    [[nodiscard]] std::optional<Gtk::TreeModel::Path> row_at(const GdkEventButton* event);

    Gtk::Box container{Gtk::ORIENTATION_VERTICAL, 2};
    Gtk::Box top_row{Gtk::ORIENTATION_HORIZONTAL, 5};
    Gtk::ScrolledWindow scrolled_window;
    Gtk::TreeView tree_view;
    Gtk::Label select_count;
    Gtk::Box button_row{Gtk::ORIENTATION_HORIZONTAL, 5};
    Gtk::Button add_button;
    Gtk::Button remove_button;

  protected:
    // Frames the pane: `top` above the list, the buttons below the counter.
    void assemble(const std::vector<Gtk::Widget*>& top, const std::vector<Gtk::Widget*>& buttons);
    // The Delete key on the list, with rows selected, runs `on_delete`.
    void on_delete_key(std::function<void()> on_delete);
    [[nodiscard]] static bool is_double_click(const GdkEventButton* event);

    AdminContext& m_context;

  private:
    std::unique_ptr<Gtk::Menu> m_menu;
};

// An image button without relief, from the icon table.
void setup_icon_button(Gtk::Button& button, std::string_view icon, std::string_view tooltip_key);
// A themed symbolic icon button without relief.
void setup_themed_button(Gtk::Button& button, const char* icon_name);
// The name that assistive tools read for a button that shows only an image.
void set_accessible_name(Gtk::Widget& widget, std::string_view key);

// Pump-free check for tests and handlers: the names in column `column` of the
// selected rows, in tree order (depth first).
[[nodiscard]] std::vector<std::string> selected_names(const Gtk::TreeView& view,
                                                      const Gtk::TreeModelColumn<Glib::ustring>& column);
// Clears the selection, then selects every row, at any depth, whose name is
// one of `names`.
void select_rows_named(Gtk::TreeView& view, const Gtk::TreeModelColumn<Glib::ustring>& column,
                       const std::vector<std::string>& names);

} // namespace hvui::ui::admin
