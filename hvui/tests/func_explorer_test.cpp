#include "hvui/src/func/explorer.hpp"
#include "shell_fakes.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FuncExplorerTest, ShowsOnlyPathsInsideTheWorkspaceAndNeverRewritesThem) {
    const struct {
        std::string path;
        bool shown;
    } cases[] = {
        {"/home/u/ws/a/b.txt", true},   {"/home/u/ws/a/", true},
        {"/home/u/ws/", true},          {"/home/u/ws", true},
        {"/home/u/ws/a//b.txt", false}, {"/home/u/ws/../secret", false},
        {"/home/u/ws/./a", false},      {"/home/u/wsx/a", false},
        {"/etc/passwd", false},         {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        hvui::test::RecordingDesktop desktop;
        auto shown = hvui::func::open_in_explorer(desktop, "/home/u/ws/", c.path);
        EXPECT_EQ(shown.has_value(), c.shown);
        if (c.shown) {
            EXPECT_EQ(desktop.shown, std::vector<std::string>{c.path});
        } else {
            EXPECT_EQ(shown.error().detail, c.path + " -- outside workspace");
            EXPECT_TRUE(desktop.shown.empty());
        }
    }
}

} // namespace
