#include <gtest/gtest.h>
#include <gtkmm/main.h>

// GUI tests run on a real display (Xvfb in CI); GTK is set up once here.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    Gtk::Main kit(argc, argv);
    return RUN_ALL_TESTS();
}
