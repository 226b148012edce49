/*
 * Tests two functions, open_in_explorer and local_place. open_in_explorer hands a path to a
 * recording desktop fake only when the path lies inside the workspace root, and passes it on
 * unchanged. local_place turns a server (arc) path into a local path through a workspace's mapping
 * rules, returns no place for paths the mapping leaves out, or fails with a text naming the path.
 * Expectations compare whole Result values, so each exact error text is pinned too. The last test
 * builds real folders with a directory symlink to check that a link leading out of the root is
 * refused.
 */
#include "hvui/src/func/explorer.hpp"
#include "shell_fakes.hpp"
#include "testsupport/temp_dir.hpp"
#include "testsupport/workspace_item.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Paths that begin with the root text but contain "//", ".." or "." are refused. "/home/u/wsx/a"
// shares the prefix "/home/u/ws" and is still refused, while the root itself, with or without its
// trailing slash, is shown. An empty path is refused.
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
        // A new recording desktop per case, so shown holds only this case's path.
        hvui::test::RecordingDesktop desktop;
        auto shown = hvui::func::open_in_explorer(desktop, "/home/u/ws/", c.path);
        EXPECT_EQ(shown.has_value(), c.shown);
        if (c.shown) {
            // shown records the exact string received. "/home/u/ws/a/" therefore reaches the
            // desktop with its trailing slash kept.
            EXPECT_EQ(desktop.shown, std::vector<std::string>{c.path});
        } else {
            // The refusal text is the path as given followed by " -- outside workspace". The
            // desktop must not have been called.
            EXPECT_EQ(shown.error().detail, c.path + " -- outside workspace");
            EXPECT_TRUE(desktop.shown.empty());
        }
    }
}

// Builds a WorkspaceItem from a root and a mapping text through the shared test helper.
hvlib::proto::WorkspaceItem workspace(std::string root, std::string mapping) {
    return hvtest::workspace_item(std::move(root), std::move(mapping));
}

// Four rules: depot maps to the root, a '-' line excludes //depot/tmp/, lib maps to vendor/, and
// odd maps to a target containing "./". The cases below depend on each of them.
const std::string k_mapping = "//depot/ --> ./\n-//depot/tmp/\n//lib/ --> vendor/\n//odd/ --> sub/./x/";

// One row of the parameterised table. claimed is the optional local path the server sends
// alongside the arc path. expected is a place, success with no place, or a failure with its text.
struct PlaceCase {
    const char* name;
    std::string arc;
    std::optional<std::string> claimed;
    hvlib::Result<std::optional<std::string>> expected;
};

// gtest uses this to name a failing parameter by its name alone, rather than printing the struct's
// bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.name;
}

class LocalPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

// The place of a server path is the one the mapping gives it, and only where
// the workspace bounds allow it; a name the path rules would read as another
// one is refused as the server sent it.
TEST_P(LocalPlaceTest, MapsServerPathsThroughTheWorkspaceBounds) {
    const PlaceCase& c = GetParam();
    // The string_view points into c.claimed, which belongs to the test parameter and outlives this
    // call.
    const auto place =
        hvui::func::local_place(workspace("/w/ws/", k_mapping), c.arc,
                                c.claimed ? std::optional<std::string_view>(*c.claimed) : std::nullopt);
    EXPECT_EQ(place, c.expected);
}

// at wraps a local path as a successful Result that holds a place. k_nowhere is success with no
// place, expected for excluded or unmapped arc paths.
hvlib::Result<std::optional<std::string>> at(std::string local) {
    return std::optional<std::string>(std::move(local));
}
const hvlib::Result<std::optional<std::string>> k_nowhere = std::optional<std::string>();

// Bad-character cases report the arc path, except the nul case, whose text is the mapped local
// path with the zero byte written as backslash-zero. The odd rule maps "//odd/a" to
// "/w/ws/sub/./x/a", which is refused as outside the workspace, just as open_in_explorer refuses a
// "./" segment.
INSTANTIATE_TEST_SUITE_P(
    Names, LocalPlaceTest,
    ::testing::Values(
        PlaceCase{"file", "//depot/a/b.txt", {}, at("/w/ws/a/b.txt")},
        PlaceCase{"other_rule", "//lib/x.h", {}, at("/w/ws/vendor/x.h")},
        PlaceCase{"folder", "//depot/a/", {}, at("/w/ws/a/")},
        PlaceCase{"folder_at_the_root", "//depot/", {}, at("/w/ws/")},
        PlaceCase{"blank_inside_a_folder_name", "//depot/x /", {}, at("/w/ws/x /")},
        PlaceCase{"excluded", "//depot/tmp/a.txt", {}, k_nowhere},
        PlaceCase{"not_mapped", "//other/a.txt", {}, k_nowhere},
        PlaceCase{"trailing_blank", "//depot/a.txt ", {}, hvlib::fail("//depot/a.txt  -- invalid file name")},
        PlaceCase{"trailing_tab", "//depot/a.txt\t", {}, hvlib::fail("//depot/a.txt\t -- invalid file name")},
        PlaceCase{"leading_no_break_space",
                  "\xC2\xA0//depot/a.txt",
                  {},
                  hvlib::fail("\xC2\xA0//depot/a.txt -- invalid file name")},
        PlaceCase{"backslash", "//depot/b\\a.txt", {}, hvlib::fail("//depot/b\\a.txt -- invalid file name")},
        PlaceCase{"nul", "//depot/a\0b"s, {}, hvlib::fail("/w/ws/a\\0b -- invalid file name")},
        PlaceCase{"rule_with_a_dot", "//odd/a", {}, hvlib::fail("/w/ws/sub/./x/a -- outside workspace")},
        PlaceCase{
            "folder_of_a_rule_with_a_dot", "//odd/", {}, hvlib::fail("/w/ws/sub/./x/ -- outside workspace")},
        // A local path the server sent beside the arc path is used only where
        // the mapping puts the file.
        PlaceCase{"claimed_where_mapped", "//depot/a.txt", "/w/ws/a.txt", at("/w/ws/a.txt")},
        PlaceCase{"claimed_elsewhere_inside", "//depot/a.txt", "/w/ws/b.txt",
                  hvlib::fail("/w/ws/b.txt -- outside workspace")},
        PlaceCase{"claimed_outside", "//depot/a.txt", "/etc/passwd",
                  hvlib::fail("/etc/passwd -- outside workspace")},
        PlaceCase{"claimed_for_an_excluded_file", "//depot/tmp/a", "/w/ws/tmp/a",
                  hvlib::fail("/w/ws/tmp/a -- outside workspace")},
        PlaceCase{"claimed_with_a_trailing_blank", "//depot/a.txt", "/w/ws/a.txt ",
                  hvlib::fail("/w/ws/a.txt  -- invalid file name")},
        PlaceCase{"claimed_for_a_trailing_blank", "//depot/a.txt ", "/w/ws/a.txt",
                  hvlib::fail("//depot/a.txt  -- invalid file name")}),
    [](const auto& test) { return std::string(test.param.name); });

// The root "relative/ws" is not absolute, so local_place fails with a message naming the root and
// gives no place for the arc path.
TEST(LocalPlace, AWorkspaceWithoutAUsableRootPlacesNothing) {
    EXPECT_EQ(hvui::func::local_place(workspace("relative/ws", "//depot/ --> ./"), "//depot/a.txt"),
              hvlib::fail("invalid workspace root \"relative/ws\": it must be an absolute path that names a "
                          "folder"));
}

// The file manager opens the folder that holds the path: a folder of the
// workspace that is a link leading out of it is no place to show.
TEST(LocalPlace, AFolderThatLeadsOutOfTheWorkspaceIsRefused) {
    // Two separate temporary folders. "out" inside the root is a directory link to the other one,
    // while "in" is a real folder.
    auto root = hvtest::TempDir::create("hvui-place").value();
    auto elsewhere = hvtest::TempDir::create("hvui-elsewhere").value();
    std::filesystem::create_directory(root.path() / "in");
    std::filesystem::create_directory_symlink(elsewhere.path(), root.path() / "out");
    const auto ws = workspace(root.path().string(), "//depot/ --> ./");
    const std::string base = root.path().string();
    // base has no trailing slash, and the place is still base + "/in/a.txt".
    EXPECT_EQ(hvui::func::local_place(ws, "//depot/in/a.txt"), at(base + "/in/a.txt"));
    // The path text lies inside the root, but its folder is the link to elsewhere, so it is
    // refused. The same holds when the server claims that local path, and for a folder "out/sub/"
    // that does not exist on disk.
    EXPECT_EQ(hvui::func::local_place(ws, "//depot/out/a.txt"),
              hvlib::fail(base + "/out/a.txt -- outside workspace"));
    EXPECT_EQ(hvui::func::local_place(ws, "//depot/out/a.txt", base + "/out/a.txt"),
              hvlib::fail(base + "/out/a.txt -- outside workspace"));
    EXPECT_EQ(hvui::func::local_place(ws, "//depot/out/sub/"),
              hvlib::fail(base + "/out/sub/ -- outside workspace"));
}

} // namespace
