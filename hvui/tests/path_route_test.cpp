/*
 * Checks two helpers against tables of cases. route_path sends text beginning with "//" to the arc
 * tree and anything else to the workspace. is_digits_only accepts only non-empty text made of
 * ASCII digits.
 */
#include "hvui/src/ui/tabs/digits_filter.hpp"
#include "hvui/src/ui/toolbar/path_route.hpp"

#include <gtest/gtest.h>

namespace {

using hvui::ui::toolbar::PathTree;
using hvui::ui::toolbar::route_path;

// Only a leading "//" counts, so "//" alone and "///odd" go to the arc tree. Any leading
// whitespace, a backslash share path or an inner "//" goes to the workspace.
TEST(PathEntryRouting, ServerPathsGoToTheArcTreeEverythingElseToTheWorkspace) {
    const struct {
        const char* text;
        PathTree tree;
    } cases[] = {
        {"//depot/main/a.txt", PathTree::Arc},
        {"//", PathTree::Arc},
        {"///odd", PathTree::Arc},
        {"/", PathTree::Workspace},
        {"/home/u/ws/a.txt", PathTree::Workspace},
        {"C:/ws/a.txt", PathTree::Workspace},
        {"\\\\server\\share", PathTree::Workspace},
        {"", PathTree::Workspace},
        {" //depot", PathTree::Workspace},
        {"\t//depot", PathTree::Workspace},
        {"depot//x", PathTree::Workspace},
    };
    for (const auto& c : cases)
        EXPECT_EQ(route_path(c.text), c.tree) << "'" << c.text << "'";
}

// Signs, decimal points, spaces, empty text and digits outside ASCII are all refused; one wrong
// character anywhere rejects the whole insertion.
TEST(NumberEntryFilter, AcceptsInsertionsOfDigitsOnly) {
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"7", true},
        {"0123456789", true},
        {"a", false},
        {"a1", false},
        {"1a", false},
        {"1 2", false},
        {"-1", false},
        {"+1", false},
        {"1.5", false},
        {"", false},
        {"\xd9\xa3", false},     // ARABIC-INDIC DIGIT THREE
        {"\xef\xbc\x91", false}, // FULLWIDTH DIGIT ONE
        {"\xc2\xbd", false},     // VULGAR FRACTION ONE HALF
    };
    for (const auto& c : cases)
        EXPECT_EQ(hvui::ui::tabs::is_digits_only(c.text), c.accepted) << "'" << c.text << "'";
}

} // namespace
