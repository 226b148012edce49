#include "hvui/src/global/icon_image.hpp"
#include "hvui/src/global/icon_table.hpp"
#include "hvui/src/ui/treeview/described_icon.hpp"
#include "hvui/tests/pump.hpp"

#include <atk/atk.h>
#include <gtest/gtest.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/liststore.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>

namespace {

using namespace hvui::ui::treeview;

struct Columns : Gtk::TreeModelColumnRecord {
    Columns() {
        add(icon);
        add(name);
    }
    Gtk::TreeModelColumn<Glib::RefPtr<Gdk::Pixbuf>> icon;
    Gtk::TreeModelColumn<Glib::ustring> name;
};

Glib::RefPtr<Gdk::Pixbuf> picture(const std::string& description) {
    auto icon = hvui::global::create_pixbuf(hvui::global::icon("file_blank"));
    if (!description.empty()) describe_icon(icon, description);
    return icon;
}

// A tree view whose one column shows an icon beside a name, as the file
// trees draw their rows, in a window on the display.
class DescribedIcon : public ::testing::Test {
  protected:
    void SetUp() override {
        store = Gtk::ListStore::create(columns);
        view.set_model(store);
        auto* column = Gtk::manage(new Gtk::TreeViewColumn());
        auto* icon = make_described_icon_renderer();
        auto* name = Gtk::manage(new Gtk::CellRendererText());
        column->pack_start(*icon, false);
        column->pack_start(*name, false);
        column->add_attribute(icon->property_pixbuf(), columns.icon);
        column->add_attribute(name->property_text(), columns.name);
        view.append_column(*column);
        // A plain icon column beside it keeps its plain cells.
        view.append_column("plain", columns.icon);
        window.add(view);
        window.show_all();
        hvui::test::pump_pending();
    }

    Gtk::TreeModel::iterator add(const std::string& description, const std::string& name) {
        auto row = store->append();
        row->set_value(columns.icon, picture(description));
        row->set_value(columns.name, Glib::ustring(name));
        return row;
    }

    // The name that assistive technology reads for a cell of a row: in the
    // first column the icon's part of the cell, in the second the cell.
    std::string cell_name(int row, int column) {
        AtkObject* table = gtk_widget_get_accessible(GTK_WIDGET(view.gobj()));
        AtkObject* cell = atk_table_ref_at(ATK_TABLE(table), row, column);
        if (cell == nullptr) return "<no cell>";
        AtkObject* part = column == 0 ? atk_object_ref_accessible_child(cell, 0) : g_object_ref(cell);
        const char* name = part != nullptr ? atk_object_get_name(part) : "<no part>";
        std::string text = name != nullptr ? name : "";
        if (part != nullptr) g_object_unref(part);
        g_object_unref(cell);
        return text;
    }

    Columns columns;
    Glib::RefPtr<Gtk::ListStore> store;
    Gtk::TreeView view;
    Gtk::Window window;
};

TEST_F(DescribedIcon, CellsAreNamedAfterTheirIconAndFollowItsChanges) {
    auto latest = add("Latest version", "a.txt");
    add("", "b.txt");
    add("Changed locally, Opened for edit", "c.txt");
    EXPECT_EQ(cell_name(0, 0), "Latest version");
    EXPECT_EQ(cell_name(1, 0), "");
    EXPECT_EQ(cell_name(2, 0), "Changed locally, Opened for edit");
    EXPECT_EQ(cell_name(0, 1), "") << "a pixbuf renderer of its own kind says nothing";

    // The row gets another icon, as after a sync or an edit: the name follows.
    latest->set_value(columns.icon, picture("Older version"));
    hvui::test::pump_pending();
    EXPECT_EQ(cell_name(0, 0), "Older version");
    latest->set_value(columns.icon, Glib::RefPtr<Gdk::Pixbuf>());
    hvui::test::pump_pending();
    EXPECT_EQ(cell_name(0, 0), "");
}

TEST(DescribedIcons, AnIconKeepsTheLastWordsGiven) {
    auto icon = picture("");
    EXPECT_EQ(icon_description(icon), "");
    describe_icon(icon, "Locked");
    describe_icon(icon, "Locked by another user");
    EXPECT_EQ(icon_description(icon), "Locked by another user");
    EXPECT_EQ(icon_description({}), "");
    describe_icon({}, "nothing to hold it"); // no icon: nothing happens
}

} // namespace
