#pragma once

#include "hvlib/src/proto/admin_records.hpp"
#include "hvui/src/ui/admin/group_hierarchy.hpp"
#include "hvui/src/ui/admin/pane_skeleton.hpp"

#include <gtkmm/treestore.h>

// The groups pane: every group at the top level and, below every row of a
// group, the groups that name it as a parent. Kept up to date in place, so
// that rows that stay keep their selection and expansion.
namespace hvui::ui::admin {

class GroupsPane : public PaneSkeleton {
  public:
    explicit GroupsPane(AdminContext& context);

    // Reloads the tree; a failure leaves it as it was.
    void refresh_groups(Reloaded done = {}, LoadFailure failure = LoadFailure::Shown);
    // The names of the selected rows in tree order, one per row.
    [[nodiscard]] std::vector<std::string> selected_group_names() const;
    // Every name of the tree once.
    [[nodiscard]] std::vector<std::string> all_group_names() const;
    // Whether no top-level row is selected (also when none is).
    [[nodiscard]] bool selected_rows_all_nested() const;
    // The links of the selected nested rows, each once, in tree order.
    [[nodiscard]] std::vector<HierarchyLink> selected_links() const;
    void select_groups_named(const std::vector<std::string>& names);
    // The names of the rows below a row (the top level for none).
    [[nodiscard]] std::vector<std::string>
    child_group_names(std::optional<Gtk::TreeModel::iterator> row) const;

    void show_new_group_dialog();
    void show_edit_group_dialog();
    // Shows the read-only window of the first selected group; a failure is
    // shown on top of the administration window and the tree reloads.
    void view_selected_group(LogFailure log = LogFailure::No);
    // The remove button and the Delete key: plain deletion when a top-level
    // row is selected, else the deletion of the selected links.
    void on_groups_remove_clicked();
    void confirm_delete_groups();
    void confirm_delete_group_hierarchy();
    void on_groups_view_selected_toggled();

    Gtk::ToggleButton view_selected_toggle;
    Gtk::Button view_relative_button;
    Gtk::Button edit_button;

  private:
    bool on_groups_button_press(GdkEventButton* event);
    void apply_groups(const std::vector<hvlib::proto::GroupQueryItem>& groups);

    struct Columns : Gtk::TreeModelColumnRecord {
        Columns() {
            add(icon);
            add(name);
        }
        Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> icon;
        Gtk::TreeModelColumn<Glib::ustring> name;
    };
    Columns m_columns;
    Glib::RefPtr<Gtk::TreeStore> m_store;
};

} // namespace hvui::ui::admin
