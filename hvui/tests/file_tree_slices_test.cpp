#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/request.hpp"
#include "hvui/src/ui/treeview/file_tree.hpp"
#include "hvui/tests/offline_tree.hpp"
#include "hvui/tests/pump.hpp"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>
#include <vector>

// Large answers go into a tree's store a slice at a time. These tests feed a
// tree answers of their own (its server is unreachable, so its own loads find
// nothing) and look at the rows as the user would.
namespace {

using namespace hvui::ui::treeview;
using hvui::test::pump_until;
using Iter = Gtk::TreeModel::iterator;

// More rows than one slice takes.
constexpr int k_many = 3000;

TreeItem file(const std::string& path) {
    StatusItem status;
    status.arc_file = path;
    status.version = 1;
    status.version_count = 2;
    return arc::item_from_status(status);
}

TreeScanBatch folder_batch(const std::string& folder, std::vector<TreeItem> items) {
    TreeScanBatch batch{{FolderScan{folder, true, std::move(items)}}};
    sort_as_shown(batch, row_order(SortDirection::Ascending));
    return batch;
}

std::vector<TreeItem> files(const std::string& folder, const std::string& stem, int count) {
    std::vector<TreeItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back(file(folder + stem + std::to_string(i) + ".txt"));
    return items;
}

class FileTreeSlices : public ::testing::Test {
  protected:
    void SetUp() override {
        hvui::i18n::set_current_locale("en");
        tree = hvui::test::offline_arc_tree(sort_des);
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(400, 400);
        window->add(tree->page());
        window->show_all();
        settle();
        tree->apply(folder_batch("//", {arc::item_from_arc_path("//big/", {}), file("//top.txt")}), next());
        settle();
    }
    void TearDown() override {
        if (window) window->remove();
        tree.reset();
        window.reset();
        settle();
    }

    std::uint64_t next() { return ++generation; }
    static void settle() {
        pump_until([] { return hvui::request::running_workers() == 0; });
        hvui::test::pump_pending();
    }
    Iter row(const std::string& path) {
        auto found = tree->find_row(path);
        EXPECT_TRUE(found && *found) << path;
        return found && *found ? **found : Iter();
    }
    std::vector<std::string> names(const std::string& folder) {
        std::vector<std::string> all;
        for (const auto& child : row(folder)->children())
            all.push_back(child.get_value(tree->columns().name));
        return all;
    }
    static std::vector<std::string> sorted_names(const std::string& stem, int count) {
        std::vector<std::string> all;
        for (int i = 0; i < count; ++i)
            all.push_back(stem + std::to_string(i) + ".txt");
        std::ranges::sort(all);
        return all;
    }
    bool expanded(const std::string& path) {
        return tree->view().row_expanded(tree->store()->get_path(row(path)));
    }

    std::shared_ptr<Gtk::ToggleButton> sort_des = std::make_shared<Gtk::ToggleButton>();
    std::uint64_t generation = 1u << 20;
    std::shared_ptr<FileTree> tree;
    std::unique_ptr<Gtk::Window> window;
};

TEST_F(FileTreeSlices, ALargeFolderGoesInOverSeveralTurnsSortedWithExpansionAndSelectionKept) {
    tree->apply(folder_batch("//big/", files("//big/", "f", k_many)), next());
    EXPECT_TRUE(tree->applying());
    EXPECT_LT(names("//big/").size(), static_cast<std::size_t>(k_many)); // the rest comes in later turns
    EXPECT_EQ(names("//big/").back(), "Loading...");

    // Opened once some of its rows are in and the rest still to come. Opening
    // it starts the tree's own load of it, which fails (its server cannot be
    // reached) whenever its answer comes: a folder that still waited for its
    // first rows then would rightly close.
    ASSERT_TRUE(pump_until([&] { return names("//big/").size() > 1 || !tree->applying(); }));
    ASSERT_TRUE(tree->applying());
    tree->view().expand_row(tree->store()->get_path(row("//big/")), false);
    tree->view().get_selection()->select(row("//top.txt"));
    const auto meanwhile = names("//big/");
    EXPECT_NE(std::ranges::find(meanwhile, "Loading..."),
              meanwhile.end()); // an open folder never stands empty

    ASSERT_TRUE(pump_until([&] { return !tree->applying(); }));
    EXPECT_EQ(names("//big/"), sorted_names("f", k_many));
    EXPECT_TRUE(expanded("//big/"));
    EXPECT_EQ(tree->selected_paths(), std::vector<std::string>{"//top.txt"});

    // Descending, a later answer that adds among the present rows keeps the order.
    tree->view().get_selection()->unselect_all();
    tree->view().get_selection()->select(row("//big/f7.txt"));
    auto both = files("//big/", "f", k_many);
    for (auto& item : files("//big/", "g", k_many))
        both.push_back(std::move(item));
    sort_des->set_active(true);
    settle();
    tree->apply(folder_batch("//big/", both), next()); // in the old order: sorted again as shown now
    ASSERT_TRUE(pump_until([&] { return !tree->applying(); }));
    auto shown = names("//big/");
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(2 * k_many));
    EXPECT_TRUE(std::ranges::is_sorted(shown, std::greater<>()));
    EXPECT_TRUE(expanded("//big/"));
    EXPECT_EQ(tree->selected_paths(), std::vector<std::string>{"//big/f7.txt"});
}

TEST_F(FileTreeSlices, ANewerAnswerReplacesWhatIsLeftOfAnOlderOneAndIsNotMixedWithIt) {
    tree->apply(folder_batch("//big/", files("//big/", "old", k_many)), next());
    // Some of the old rows are in and the rest still to come, after as many
    // turns of the loop as that takes: a busy machine fits fewer rows in a slice.
    ASSERT_TRUE(pump_until([&] { return names("//big/").size() > 1 || !tree->applying(); }));
    ASSERT_TRUE(tree->applying());
    ASSERT_GT(names("//big/").size(), 1u);

    bool done = false;
    tree->apply(folder_batch("//big/", files("//big/", "new", 50)), next(), [&done] { done = true; });
    ASSERT_TRUE(pump_until([&] { return !tree->applying(); }));
    EXPECT_TRUE(done);
    EXPECT_EQ(names("//big/"), sorted_names("new", 50));

    // An answer older than what the folder shows changes nothing.
    tree->apply(folder_batch("//big/", files("//big/", "old", 10)), generation - 1);
    ASSERT_TRUE(pump_until([&] { return !tree->applying(); }));
    EXPECT_EQ(names("//big/"), sorted_names("new", 50));
}

TEST_F(FileTreeSlices, WhatWaitsForAFolderWaitsForTheAnswerThatReplacedItsRows) {
    std::vector<std::string> seen;
    tree->apply(folder_batch("//big/", files("//big/", "old", k_many)), next(),
                [&] { seen.push_back("first: " + std::to_string(names("//big/").size())); });
    tree->apply(folder_batch("//big/", files("//big/", "new", k_many)), next(),
                [&] { seen.push_back("second: " + std::to_string(names("//big/").size())); });
    ASSERT_TRUE(pump_until([&] { return !tree->applying(); }));
    const std::string all = std::to_string(k_many);
    EXPECT_EQ(seen, (std::vector<std::string>{"first: " + all, "second: " + all}));
}

TEST_F(FileTreeSlices, AWindowClosedWhileRowsGoInTouchesNothingThatIsGone) {
    tree->apply(folder_batch("//big/", files("//big/", "f", k_many)), next());
    ASSERT_TRUE(tree->applying());
    // The window and the widgets in it are destroyed; the tree object lives on.
    window.reset();
    settle();
    EXPECT_FALSE(tree->applying()); // the rest was dropped
}

TEST_F(FileTreeSlices, ATreeDestroyedWhileRowsGoInLeavesNoWorkBehind) {
    tree->apply(folder_batch("//big/", files("//big/", "f", k_many)), next());
    ASSERT_TRUE(tree->applying());
    window->remove();
    tree.reset();
    settle(); // nothing runs on the destroyed tree; a critical message would end the test program
}

} // namespace
