/*
 * Checks that a GTK window can be shown on the test display.
 */
#include <gtest/gtest.h>
#include <gtkmm/window.h>

TEST(Display, AWindowCanBeShown) {
    Gtk::Window w;
    w.show();
    EXPECT_TRUE(w.get_visible());
}
