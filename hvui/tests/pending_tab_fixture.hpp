/*
 * Builds a PendingTab logged in to the test server, shows it in a window of its own, and gives
 * tests helpers to drive it the way a user would. SetUp creates the tab from the inherited login
 * and sender and from a recording desktop, shows it, and pumps the main loop. TearDown settles
 * every outstanding request before it detaches and destroys the tab. Rows are read back through
 * the tab's own readers. Helpers that start requests (refresh, expand, select, activate) end with
 * settle(), so a test can check results right after calling them.
 */
#pragma once

#include "hvlib/src/path.hpp"
#include "hvui/src/filetree/drag_paths.hpp"
#include "hvui/src/ui/tabs/pending/pending_tab.hpp"
#include "hvui/tests/operation_dialog_fixture.hpp"
#include "hvui/tests/shell_fakes.hpp"

#include <gtest/gtest.h>
#include <gtkmm/entry.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/textview.h>
#include <gtkmm/treeview.h>

namespace hvui::test {

using namespace hvui::ui::tabs::pending;
using K = PendingRowKind;
using Labels = std::vector<std::string>;

// The pending tab against the test server, shown in a window of its own.
class PendingTabTest : public hvui::test::OperationDialogTest {
  protected:
    void SetUp() override {
        OperationDialogTest::SetUp();
        // A host name that cannot be read becomes an empty string rather than failing the set-up;
        // own_pending files its pendings under this host.
        host = hvlib::path::get_host_name().value_or("");
        tab = std::make_unique<PendingTab>(login(), *sender, desktop);
        frame = std::make_unique<Gtk::Window>();
        frame->set_default_size(1000, 700);
        // show_all and the pump realize the view, which button_event_on needs for its bin window
        // and cell areas.
        frame->add(tab->root());
        frame->show_all();
        pump_pending();
    }

    void TearDown() override {
        // Answers still in flight are handled while the tab exists. The root is then detached
        // before the tab is destroyed, so the window never holds a widget that is gone.
        settle();
        frame->remove();
        tab.reset();
        frame.reset();
        OperationDialogTest::TearDown();
    }

    // A pending of alice's on this machine in her workspace.
    std::int64_t own_pending(const std::string& desc = "") {
        // Returns the number the server gave the new pending.
        return server().change_repository([&](hvtest::Repository& repo) {
            return repo.new_change(hvtest::ChangeStatus::Pending, user(), host, workspace(), desc);
        });
    }

    // Waits until every request has answered and its answer was handled.
    void settle() {
        // A handled answer can start new requests, so pumping repeats until no worker is left
        // running after the queued events have been handled.
        do {
            pump_until([] { return hvui::request::running_workers() == 0; });
            pump_pending();
        } while (hvui::request::running_workers() != 0);
    }

    void refresh() {
        // refresh() reports failure when it cannot start, for example when a number entry holds no
        // number.
        ASSERT_TRUE(tab->refresh());
        settle();
    }

    Gtk::TreeModel::iterator pending_iter(std::int64_t n) {
        // EXPECT rather than ASSERT, so the test goes on; a missing pending yields an invalid
        // iterator.
        auto iter = tab->find_pending_iter(n);
        EXPECT_TRUE(iter) << n;
        return iter ? *iter : Gtk::TreeModel::iterator();
    }

    void expand(std::int64_t n) {
        // Expanding a pending makes the tab load its files, so the helper waits for those answers.
        tab->tree_view().expand_row(tab->tree_store()->get_path(pending_iter(n)), false);
        settle();
    }

    Labels top_labels() {
        Labels labels;
        for (const auto& row : tab->read_top_level_rows())
            labels.push_back(row.label);
        return labels;
    }

    // The children of a row as "kind:label".
    Labels children(const Gtk::TreeModel::iterator& parent) {
        Labels labels;
        for (const auto& row : tab->read_child_rows(parent))
            labels.push_back(std::to_string(static_cast<int>(row.kind)) + ":" + row.label);
        return labels;
    }

    Gtk::TreeModel::iterator child_of_kind(const Gtk::TreeModel::iterator& parent, K kind,
                                           const std::string& label = {}) {
        for (const auto& child : parent->children()) {
            const auto row = tab->read_row(child);
            // An empty label matches any row of the kind; the first such child wins.
            if (row.kind == kind && (label.empty() || row.label == label)) return child;
        }
        // Reports a failure but does not stop the test, returning an invalid iterator.
        ADD_FAILURE() << "no child of kind " << static_cast<int>(kind) << " " << label;
        return {};
    }

    void select(const std::vector<Gtk::TreeModel::iterator>& iters) {
        auto selection = tab->tree_view().get_selection();
        selection->unselect_all();
        for (const auto& iter : iters) {
            // The ancestors are expanded first so the row is shown; expanding can start loads,
            // hence the settle below.
            tab->tree_view().expand_to_path(tab->tree_store()->get_path(iter));
            selection->select(iter);
        }
        settle();
    }

    // A press of a mouse button on the view at the middle of a row.
    bool press_on(const Gtk::TreeModel::iterator& iter, guint button, GdkEventType type = GDK_BUTTON_PRESS) {
        return button_event_on(iter, button, type, 0);
    }

    // The release of the left button on a row with these modifier and button bits.
    bool release_on(const Gtk::TreeModel::iterator& iter, guint state) {
        return button_event_on(iter, 1, GDK_BUTTON_RELEASE, state);
    }

    bool button_event_on(const Gtk::TreeModel::iterator& iter, guint button, GdkEventType type, guint state) {
        Gdk::Rectangle cell;
        // The cell area is in bin-window coordinates, which is why the event is sent to the bin
        // window.
        tab->tree_view().get_cell_area(tab->tree_store()->get_path(iter), *tab->tree_view().get_column(0),
                                       cell);
        GdkEvent* event = gdk_event_new(type);
        // The extra reference balances the unref that gdk_event_free does on the event's window.
        event->button.window = GDK_WINDOW(g_object_ref(tab->tree_view().get_bin_window()->gobj()));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.button = button;
        event->button.state = state;
        // 20 pixels into the first column and half a row down lands on the row's text.
        event->button.x = cell.get_x() + 20;
        event->button.y = cell.get_y() + cell.get_height() / 2.0;
        GdkDisplay* display = gdk_window_get_display(event->button.window);
        // GTK handlers look at the event's device, so the pointer of the default seat is attached.
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
        // Delivered straight to the view; the result tells whether a handler consumed the press.
        const bool consumed = gtk_widget_event(GTK_WIDGET(tab->tree_view().gobj()), event);
        gdk_event_free(event);
        pump_pending();
        return consumed;
    }

    Labels menu_labels() {
        Labels labels;
        if (auto* menu = tab->context_menu())
            for (Gtk::Widget* child : menu->get_children())
                if (auto* item = dynamic_cast<Gtk::MenuItem*>(child)) {
                    const std::string label = item->get_label();
                    // Separators have no label and are recorded as "|", as the expected menu lists
                    // show.
                    labels.push_back(label.empty() ? "|" : label);
                }
        return labels;
    }

    void activate(const std::string& label) {
        auto* menu = tab->context_menu();
        ASSERT_NE(menu, nullptr);
        for (Gtk::Widget* child : menu->get_children())
            if (auto* item = dynamic_cast<Gtk::MenuItem*>(child); item && item->get_label() == label) {
                item->activate();
                settle();
                return;
            }
        FAIL() << "no menu item " << label;
    }

    // The point of a row in the view's own (widget) coordinates, as a drop reports it.
    std::pair<int, int> drop_point(const Gtk::TreeModel::iterator& iter) {
        Gdk::Rectangle cell;
        tab->tree_view().get_cell_area(tab->tree_store()->get_path(iter), *tab->tree_view().get_column(0),
                                       cell);
        int x = 0;
        int y = 0;
        // Drops report points in widget coordinates, which include the column header, so the
        // bin-window point is converted.
        tab->tree_view().convert_bin_window_to_widget_coords(cell.get_x() + 20,
                                                             cell.get_y() + cell.get_height() / 2, x, y);
        return {x, y};
    }

    int tab_refreshes() const {
        pump_pending();
        // Pumps first so queued messages arrive, then counts every RefreshTab message sent since
        // the test began.
        return static_cast<int>(std::ranges::count_if(*app_messages, [](const hvui::app::AppMsg& m) {
            return std::holds_alternative<hvui::app::msg::RefreshTab>(m);
        }));
    }

    // The texts of the entries below `root`, in widget order.
    static std::vector<std::string> entry_texts(Gtk::Widget& root) {
        std::vector<std::string> texts;
        // Depth first, so a container's own entry comes before those of its children.
        if (auto* entry = dynamic_cast<Gtk::Entry*>(&root)) texts.push_back(entry->get_text());
        if (auto* container = dynamic_cast<Gtk::Container*>(&root))
            for (Gtk::Widget* child : container->get_children())
                for (auto& text : entry_texts(*child))
                    texts.push_back(std::move(text));
        return texts;
    }

    // Whether an entry below `root` holds the text.
    static bool shows_entry(Gtk::Widget& root, const std::string& text) {
        return std::ranges::count(entry_texts(root), text) > 0;
    }

    // The button with this label below `root`.
    static Gtk::Button* button_labelled(Gtk::Widget& root, const std::string& label) {
        // Depth first; the first button with exactly this label is returned, or null if none is
        // found.
        if (auto* button = dynamic_cast<Gtk::Button*>(&root); button && button->get_label() == label)
            return button;
        if (auto* container = dynamic_cast<Gtk::Container*>(&root))
            for (Gtk::Widget* child : container->get_children())
                if (auto* hit = button_labelled(*child, label)) return hit;
        return nullptr;
    }

    std::string host;
    // What the tab asks the file manager to show.
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    std::unique_ptr<PendingTab> tab;
    std::unique_ptr<Gtk::Window> frame;
};

} // namespace hvui::test
