#include "hvclib/src/workspace_bounds.hpp"

#include <gtest/gtest.h>

namespace {

using hvclib::bounds::WorkspaceBounds;
using Outcome = WorkspaceBounds::Outcome;

hvlib::proto::WorkspaceItem workspace(std::string root, std::string mapping) {
    hvlib::proto::WorkspaceItem w;
    w.name = "ws";
    w.root = std::move(root);
    w.mapping = std::move(mapping);
    return w;
}

struct PlaceCase {
    const char* name;
    std::string root;
    std::string mapping;
    std::string arc;
    Outcome outcome;
    std::string local;
};

class PlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceTest, PlacesArcPathsOnlyInsideTheRoot) {
    const PlaceCase& c = GetParam();
    const WorkspaceBounds bounds(workspace(c.root, c.mapping));
    const auto placement = bounds.place(c.arc);
    EXPECT_EQ(placement.outcome, c.outcome);
    EXPECT_EQ(placement.local_path, c.local);
}

INSTANTIATE_TEST_SUITE_P(
    Mappings, PlaceTest,
    ::testing::Values(
        PlaceCase{"plain", "/w/ws/", "//depot/ --> ./", "//depot/a/b.txt", Outcome::Inside, "/w/ws/a/b.txt"},
        PlaceCase{"root_without_slash", "/w/ws", "//depot/ --> ./", "//depot/b.txt", Outcome::Inside,
                  "/w/ws/b.txt"},
        PlaceCase{"excluded", "/w/ws/", "//depot/ --> ./\n-//depot/tmp/", "//depot/tmp/x", Outcome::Excluded,
                  ""},
        PlaceCase{"not_mapped", "/w/ws/", "//depot/ --> ./", "//other/x", Outcome::NotMapped, ""},
        PlaceCase{"dot_dot_in_arc", "/w/ws/", "//depot/ --> ./", "//depot/../../etc/passwd",
                  Outcome::NotMapped, ""},
        PlaceCase{"dot_dot_in_rule", "/w/ws/", "//depot/ --> ../../etc/", "//depot/passwd",
                  Outcome::NotMapped, ""},
        PlaceCase{"dot_in_rule", "/w/ws/", "//depot/ --> sub/./x/", "//depot/a", Outcome::Outside,
                  "/w/ws/sub/./x/a"},
        PlaceCase{"dot_dot_in_root", "/w/ws/../../etc", "//depot/ --> ./", "//depot/passwd",
                  Outcome::NotMapped, ""},
        PlaceCase{"dot_in_root", "/w/./ws", "//depot/ --> ./", "//depot/a", Outcome::Outside, "/w/./ws/a"},
        PlaceCase{"empty_root", "", "//depot/ --> ./", "//depot/a", Outcome::NotMapped, ""}),
    [](const auto& test) { return std::string(test.param.name); });

struct ClaimCase {
    const char* name;
    std::string arc;
    std::string claimed;
    hvlib::Result<std::string> expected;
};

class ClaimTest : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(ClaimTest, AcceptsOnlyWhereTheMappingPutsTheFile) {
    const ClaimCase& c = GetParam();
    const WorkspaceBounds bounds(workspace("/w/ws/", "//depot/ --> ./\n-//depot/tmp/\n//lib/ --> vendor/"));
    EXPECT_EQ(bounds.check_claimed(c.arc, c.claimed), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Claims, ClaimTest,
    ::testing::Values(ClaimCase{"same_place", "//depot/a.txt", "/w/ws/a.txt", std::string("/w/ws/a.txt")},
                      ClaimCase{"backslashes_and_blanks", "//lib/x.h", " \\w\\ws\\vendor\\x.h ",
                                std::string("/w/ws/vendor/x.h")},
                      ClaimCase{"elsewhere_in_the_workspace", "//depot/a.txt", "/w/ws/b.txt",
                                hvlib::fail("/w/ws/b.txt -- outside workspace")},
                      ClaimCase{"outside_the_root", "//depot/a.txt", "/etc/passwd",
                                hvlib::fail("/etc/passwd -- outside workspace")},
                      ClaimCase{"climbing_out", "//depot/a.txt", "/w/ws/../../etc/passwd",
                                hvlib::fail("/w/ws/../../etc/passwd -- outside workspace")},
                      ClaimCase{"sibling_with_the_root_as_prefix", "//depot/a.txt", "/w/ws2/a.txt",
                                hvlib::fail("/w/ws2/a.txt -- outside workspace")},
                      ClaimCase{"excluded_arc", "//depot/tmp/a", "/w/ws/tmp/a",
                                hvlib::fail("/w/ws/tmp/a -- outside workspace")},
                      ClaimCase{"unmapped_arc", "//else/a", "/w/ws/a",
                                hvlib::fail("/w/ws/a -- outside workspace")}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(WorkspaceBoundsTest, ContainsWholeComponentsOnly) {
    const WorkspaceBounds bounds(workspace("/w/ws/", ""));
    EXPECT_TRUE(bounds.contains("/w/ws/a"));
    EXPECT_TRUE(bounds.contains("/w/ws/a/b"));
    EXPECT_FALSE(bounds.contains("/w/ws"));
    EXPECT_FALSE(bounds.contains("/w/ws/"));
    EXPECT_FALSE(bounds.contains("/w/wsx/a"));
    EXPECT_FALSE(bounds.contains("/w/ws//a"));
    EXPECT_FALSE(bounds.contains("/w/ws/./a"));
    EXPECT_FALSE(bounds.contains("/w/ws/a/.."));
}

} // namespace
