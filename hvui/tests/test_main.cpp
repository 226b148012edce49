#include <glib.h>
#include <gtest/gtest.h>
#include <gtkmm/main.h>

// GUI tests run on a real display (Xvfb in CI); GTK is set up once here.
// A critical message of GTK or GLib ends the test program at once: it marks a
// misuse of the toolkit that the program must not commit.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    Gtk::Main kit(argc, argv);
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL));
    return RUN_ALL_TESTS();
}
