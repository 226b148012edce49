#include "hvui/tests/real_main_window_fixture.hpp"

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/combobox.h>
#include <gtkmm/entry.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/treeview.h>
#include <string>
#include <vector>

namespace {

using hvui::test::for_each_widget;
using hvui::test::pump_until;
using hvui::test::RealMainWindowTest;
using hvui::ui::tabs::TabKind;

// A rectangle in the window's own coordinates.
struct Box {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    [[nodiscard]] bool holds(const Box& inner) const {
        return inner.x >= x && inner.y >= y && inner.x + inner.width <= x + width &&
               inner.y + inner.height <= y + height;
    }
};

Box box_in(GtkWidget* widget, GtkWidget* window) {
    Box box;
    gtk_widget_translate_coordinates(widget, window, 0, 0, &box.x, &box.y);
    box.width = gtk_widget_get_allocated_width(widget);
    box.height = gtk_widget_get_allocated_height(widget);
    return box;
}

// What a user clicks or types into on a page, and the lists he scrolls.
bool is_control(GtkWidget* widget) {
    return GTK_IS_BUTTON(widget) || GTK_IS_ENTRY(widget) || GTK_IS_COMBO_BOX(widget) ||
           GTK_IS_SCROLLED_WINDOW(widget);
}

std::string describe(GtkWidget* widget) {
    std::string text = G_OBJECT_TYPE_NAME(widget);
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr)
        text += std::string(" \"") + gtk_button_get_label(GTK_BUTTON(widget)) + "\"";
    if (GTK_IS_ENTRY(widget)) text += std::string(" \"") + gtk_entry_get_text(GTK_ENTRY(widget)) + "\"";
    if (AtkObject* accessible = gtk_widget_get_accessible(widget); accessible != nullptr) {
        if (const char* name = atk_object_get_name(accessible); name != nullptr && *name != '\0')
            text += std::string(" named \"") + name + "\"";
    }
    return text;
}

// The shown controls of the page that do not lie wholly in sight: outside the
// window, or cut off by a container between them and the window.
std::vector<std::string> controls_out_of_sight(Gtk::Widget& page, Gtk::Window& window) {
    std::vector<std::string> out;
    GtkWidget* top = GTK_WIDGET(window.gobj());
    for_each_widget(GTK_WIDGET(page.gobj()), [&](GtkWidget* widget) {
        if (!is_control(widget) || !gtk_widget_is_drawable(widget)) return;
        // A control inside another one (a combo box's button, a list's
        // column header) is reached through it: by scrolling, for a list.
        for (GtkWidget* up = gtk_widget_get_parent(widget); up != nullptr; up = gtk_widget_get_parent(up))
            if (is_control(up)) return;
        const Box box = box_in(widget, top);
        for (GtkWidget* up = gtk_widget_get_parent(widget); up != nullptr; up = gtk_widget_get_parent(up)) {
            if (!box_in(up, top).holds(box)) {
                out.push_back(describe(widget) + " at x " + std::to_string(box.x) + ".." +
                              std::to_string(box.x + box.width) + " is cut off by " + G_OBJECT_TYPE_NAME(up) +
                              " at x " + std::to_string(box_in(up, top).x) + ".." +
                              std::to_string(box_in(up, top).x + box_in(up, top).width));
                return;
            }
        }
    });
    return out;
}

// Waits for two frames of the window to be painted: by then a change of the
// pages' sizes has gone through a layout.
bool painted_twice(Gtk::Window& window) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    if (clock == nullptr) return false;
    int painted = 0;
    const gulong handler =
        g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](int* count) { ++*count; }), &painted);
    gtk_widget_queue_draw(GTK_WIDGET(window.gobj()));
    const bool done = pump_until([&] {
        if (painted < 2) gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_PAINT);
        return painted >= 2;
    });
    g_signal_handler_disconnect(clock, handler);
    return done;
}

TEST_F(RealMainWindowTest, AtItsOpeningSizeEveryTabPageShowsAllItsControls) {
    // As it opens, before anyone resized it.
    ASSERT_TRUE(pump_until([&] { return window().get_allocated_height() >= 700; }));
    const int width = window().get_allocated_width();
    const int height = window().get_allocated_height();
    EXPECT_GE(width, 500);
    for (TabKind kind : {TabKind::Find, TabKind::History, TabKind::Submit})
        choose_view_item(kind);
    settle();

    auto& tabs = *main->tabs;
    ASSERT_EQ(tabs.page_names().size(), 5u);
    for (const auto& name : tabs.page_names()) {
        tabs.select_tab(name);
        settle();
        ASSERT_TRUE(pump_until([&] { return tabs.page(name)->root().get_is_drawable(); }));
        // Laid out anew for the page shown.
        ASSERT_TRUE(painted_twice(window()));
        EXPECT_EQ(window().get_allocated_width(), width)
            << "showing the " << name << " tab widened the window";
        EXPECT_EQ(window().get_allocated_height(), height);
        const auto out = controls_out_of_sight(tabs.page(name)->root(), window());
        EXPECT_TRUE(out.empty()) << "the " << name << " tab at " << width << " x " << height << ":\n"
                                 << [&] {
                                        std::string all;
                                        for (const auto& line : out)
                                            all += "  " + line + "\n";
                                        return all;
                                    }();
    }
}

} // namespace
