/*
 * Exercises the file tree's pure helpers with GoogleTest: parsing of version suffixes, conversion
 * between row paths and per-tree name steps, row comparison and planned inserts, building items
 * from status records and real files, row diffs, tooltip lines, click and key rules, debug text,
 * context menus and drag payloads. Helpers in the anonymous namespace build the status records and
 * file items most tests start from, and PrintTo lets gtest print RowSteps when a check fails. The
 * ItemBuilders fixture owns a temporary directory so tests can compare real file sizes and
 * modification times. Tooltip tests set the locale and start a log capture before the call under
 * test, because both the expected text and the expected log records depend on them.
 */
#include "hvlib/src/base64.hpp"
#include "hvlib/src/path.hpp"
#include "hvui/src/filetree/drag_paths.hpp"
#include "hvui/src/filetree/row_diff.hpp"
#include "hvui/src/filetree/row_order.hpp"
#include "hvui/src/filetree/tooltip_content.hpp"
#include "hvui/src/filetree/tree_item.hpp"
#include "hvui/src/filetree/tree_paths.hpp"
#include "hvui/src/filetree/tree_rules.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ui/row_inserts.hpp"
#include "testsupport/log_capture.hpp"
#include "testsupport/temp_dir.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace hvui::ui::treeview;
using hvlib::db::workspace::parse_mapping;
using hvlib::proto::HostItem;
using hvlib::proto::StatusItem;

// Only arc_file is set; every other field keeps its default, so each test adds just the fields its
// case needs.
StatusItem record(std::string arc) {
    StatusItem s;
    s.arc_file = std::move(arc);
    return s;
}

// The name is the text after the last slash; with no slash, rfind gives npos and npos + 1 wraps to
// 0, so the whole path becomes the name. The status record keeps the full path as arc_file, which
// is what the row diff and the tooltips read.
TreeItem file(std::string path, Changed changed = Changed::Unknown) {
    auto s = record(path);
    const auto slash = path.rfind('/');
    return TreeItem{path.substr(slash + 1), TreeItemKind::File, changed, s};
}

} // namespace

namespace hvui::ui::treeview {
// Declared in the type's own namespace so argument-dependent lookup finds it; a failing RowSteps
// check then prints, for example, "[a][b] file" instead of raw bytes.
void PrintTo(const RowSteps& steps, std::ostream* os) {
    for (const auto& name : steps.names)
        *os << "[" << name << "]";
    *os << (steps.folder ? " folder" : " file");
}
} // namespace hvui::ui::treeview

namespace {

// Each case gives the input and the expected path, sign and version; an empty sign and version
// mean the whole trimmed text stays the path. Only the last sign splits ("a/x#1#2" keeps "a/x#1"),
// the input is trimmed and backslashes become slashes, and a missing, non-decimal or too-large
// version leaves the text whole.
TEST(FileSpec, SplitsOnlyADecimalVersionAfterTheLastSign) {
    struct Case {
        std::string text;
        FileSpec spec;
    };
    const Case cases[] = {
        {"a/b.txt#12", {"a/b.txt", '#', 12}},
        {"a/b.txt@3", {"a/b.txt", '@', 3}},
        {"//a/b/#0", {"//a/b/", '#', 0}},
        {"a#b.txt", {"a#b.txt", {}, {}}},
        {"a/b.txt#", {"a/b.txt#", {}, {}}},
        {"a/b.txt#99999999999999999999", {"a/b.txt#99999999999999999999", {}, {}}},
        {"  a\\b.txt#5 ", {"a/b.txt", '#', 5}},
        {"a/x#1#2", {"a/x#1", '#', 2}},
        {"12345", {"12345", {}, {}}},
        {"", {"", {}, {}}},
        {"a/b#\xD9\xA1", {"a/b#\xD9\xA1", {}, {}}}, // an Arabic-Indic digit is no version
        {"a/b#\xD9\xA1"
         "5",
         {"a/b#\xD9\xA1"
          "5",
          {},
          {}}},
    };
    // The trace labels any failure with the input text, since the table alone gives no case names.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_file_spec(c.text), c.spec);
    }
}

// An empty root selects arc_row_steps, any other root workspace_row_steps. Arc paths must start
// with "//"; a trailing separator marks a folder, and a path equal to the root is the root folder
// with no names, whether or not the root ends in a slash.
TEST(TreePaths, RowStepsOfBothTrees) {
    struct Case {
        std::string root; // empty: the arc tree
        std::string path;
        std::optional<RowSteps> steps;
    };
    const Case cases[] = {
        {"", "//", RowSteps{{}, true}},
        {"", "//a/b", RowSteps{{"a", "b"}, false}},
        {"", "//a/b/", RowSteps{{"a", "b"}, true}},
        {"", "docs/a", std::nullopt},
        {"", "/", std::nullopt},
        {"/ws/", "/ws/", RowSteps{{}, true}},
        {"/ws/", "/ws/a/b", RowSteps{{"a", "b"}, false}},
        {"/ws/", " \\ws\\a\\b\\ ", RowSteps{{"a", "b"}, true}},
        {"/ws", "/ws", RowSteps{{}, true}},
        {"/ws", "/ws/", RowSteps{{}, true}},
        {"/ws", "/ws/a/", RowSteps{{"a"}, true}},
        {"/ws", "/wsx/a", std::nullopt},                           // a longer name is not below the root
        {"/ws/", "/other/ws/a", std::nullopt},                     // holding the root's text is not enough
        {"/ws/", "/ws/a/ws/b", RowSteps{{"a", "ws", "b"}, false}}, // the root goes once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root + " | " + c.path);
        // The same table drives both trees, so the optional in each case stands for success or
        // failure of either function.
        auto got = c.root.empty() ? arc_row_steps(c.path) : workspace_row_steps(c.root, c.path);
        // got.error() is only read when got holds no value, because the ternary picks the empty
        // string otherwise; the detail then explains an unexpected failure.
        ASSERT_EQ(got.has_value(), c.steps.has_value()) << (got ? "" : got.error().detail);
        if (got) {
            EXPECT_EQ(*got, *c.steps);
        }
    }
    // Exact error texts are pinned here; the workspace message quotes the path after trimming and
    // slash conversion, so " /x\\y " appears as "/x/y".
    EXPECT_EQ(arc_row_steps("docs/a").error().detail, "Unknown path \"docs/a\"");
    EXPECT_EQ(workspace_row_steps("/ws/", " /x\\y ").error().detail,
              "\"/x/y\" doesn't not in workspace root");
}

// Row paths invert the steps: arc paths start at "//", workspace paths at the root, and folders
// get a trailing slash. With no names the root comes back as given, so "/ws" stays "/ws" rather
// than gaining a slash; the last check shows a round trip from steps to path and back.
TEST(TreePaths, RowPathsGiveBackWhatTheStepsWalk) {
    const std::vector<std::string> names{"a", "b"};
    EXPECT_EQ(arc_row_path(names, true), "//a/b/");
    EXPECT_EQ(arc_row_path(names, false), "//a/b");
    EXPECT_EQ(arc_row_path({}, true), "//");
    EXPECT_EQ(workspace_row_path("/ws/", names, true), "/ws/a/b/");
    EXPECT_EQ(workspace_row_path("/ws", names, false), "/ws/a/b");
    EXPECT_EQ(workspace_row_path("/ws", {}, true), "/ws");
    EXPECT_EQ(workspace_row_steps("/ws", workspace_row_path("/ws", names, true))->names, names);
}

TEST(TreePaths, RevealListsKeepOnlyWhatLiesBelowTheRoot) {
    using List = std::vector<std::string>;
    // The version suffix is dropped and each ancestor folder is listed before the item, so
    // "//depot/a/b.txt#3" gives "//depot/", "//depot/a/" and then the file.
    EXPECT_EQ(arc_reveal_list("//depot/a/b.txt#3"), (List{"//depot/", "//depot/a/", "//depot/a/b.txt"}));
    EXPECT_EQ(workspace_reveal_list("/ws/", "/ws/a/b.txt@2"), (List{"/ws/a/", "/ws/a/b.txt"}));
    EXPECT_EQ(workspace_reveal_list("/ws", "/ws/a/"), (List{"/ws/a/"}));
    // The workspace root itself is never listed, so a path equal to the root, or one outside it,
    // gives an empty list.
    EXPECT_EQ(workspace_reveal_list("/ws/", "/ws/"), List{});
    EXPECT_EQ(workspace_reveal_list("/ws/", "/other/ws/a"), List{});
    EXPECT_EQ(workspace_reveal_list("/ws", "/wsx/a"), List{});
}

// From the cases, kind 0 sorts before 1 and 1 before 2, and names of the same kind compare by
// bytes: "B" before "a", "a" before "a.txt" before "ab", and a name whose first byte is 0xC3 after
// "z".
TEST(RowOrder, FoldersThenFilesThenPlaceholdersThenBytes) {
    struct Case {
        unsigned kind_a;
        std::string name_a;
        unsigned kind_b;
        std::string name_b;
        int ascending;
        // With Descending the kind comparison is negated while the name comparison is not; once
        // the store reverses the whole order, folders still come first and names read descending,
        // e.g. kinds 0 and 1 give -1 ascending but 1 here, while "B" against "a" stays -1.
        int descending_flagged; // before the store reverses it
    };
    const Case cases[] = {
        {0, "z", 1, "a", -1, 1},       {1, "a", 2, "Loading...", -1, 1}, {1, "B", 1, "a", -1, -1},
        {1, "a", 1, "a.txt", -1, -1},  {1, "a.txt", 1, "ab", -1, -1},    {0, "x", 0, "x", 0, 0},
        {1, "\xC3\xA9", 1, "z", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name_a + " vs " + c.name_b);
        EXPECT_EQ(compare_rows(c.kind_a, c.name_a, c.kind_b, c.name_b), c.ascending);
        EXPECT_EQ(compare_rows(c.kind_a, c.name_a, c.kind_b, c.name_b, SortDirection::Descending),
                  c.descending_flagged);
    }
    // A missing kind or name on either side makes the rows compare equal.
    EXPECT_EQ(compare_rows(std::nullopt, "a", 1, "b"), 0);
    EXPECT_EQ(compare_rows(1, std::nullopt, 1, "b"), 0);
}

// New rows go in one by one at the planned positions; the store then shows
// them where its own sort would, without moving any, and rows equal to each
// other keep the order they were listed in. The first rows go in from the top
// down, the rest just below them, never far from the top.
TEST(RowOrder, PlannedInsertsLandWhereTheStoreShowsThem) {
    using Keys = std::vector<std::pair<unsigned, std::string>>;
    // Each case lists rows already in the store, in displayed order, and new rows in the order
    // they were listed, plus the ordering the store displays with.
    struct Case {
        std::string name;
        Keys present; // in the order shown
        Keys fresh;
        // The last case builds RowOrder directly, pairing an ascending comparison with the
        // reversed flag instead of going through row_order.
        RowOrder order;
    };
    const Case cases[] = {
        {"into a loading folder",
         {{2, "Loading..."}},
         {{1, "b"}, {0, "d"}, {1, "a"}, {1, "c"}, {1, "e"}},
         row_order(SortDirection::Ascending)},
        {"descending, folders still first",
         {{2, "Loading..."}},
         {{1, "b"}, {0, "d"}, {0, "e"}, {1, "a"}},
         row_order(SortDirection::Descending)},
        {"among present rows",
         {{0, "m"}, {1, "b"}, {1, "d"}, {1, "f"}},
         {{1, "e"}, {1, "a"}, {0, "a"}, {1, "g"}},
         row_order(SortDirection::Ascending)},
        {"equal names after the present one",
         {{1, "a"}, {1, "c"}},
         {{1, "c"}, {1, "c"}, {1, "b"}, {1, "c"}},
         row_order(SortDirection::Ascending)},
        {"a reversed store with an ascending comparison",
         {{1, "z"}, {1, "m"}},
         {{1, "a"}, {1, "q"}, {0, "k"}},
         RowOrder{SortDirection::Ascending, true}},
    };
    // Converts the (kind, name) pairs of a case into the RowKey values plan_inserts and
    // shown_order take.
    const auto keys = [](const Keys& list) {
        std::vector<RowKey> out;
        for (const auto& [kind, name] : list)
            out.push_back({kind, name});
        return out;
    };
    for (const auto& c : cases) {
        // Every case runs with head 0, 2 and 100, the bound passed to plan_inserts; the checks
        // below require each insert position to stay within present.size() + head.
        for (const std::size_t head : {std::size_t{0}, std::size_t{2}, std::size_t{100}}) {
            SCOPED_TRACE(c.name + ", head " + std::to_string(head));
            const auto present = keys(c.present);
            const auto fresh = keys(c.fresh);
            // Compares two keys as the store displays them for this case's order; a result of 0 or
            // less means the first may stand above the second.
            const auto shown = [&c](const RowKey& a, const RowKey& b) { return shown_order(a, b, c.order); };
            // One insert per new row is expected, each naming an index into fresh and a position
            // in the list as it stands when that insert is applied.
            const auto plan = hvui::ui::plan_inserts<RowKey>(present, fresh, shown, head);
            ASSERT_EQ(plan.size(), fresh.size());
            // Each row: its key and, for a new one, where it was listed.
            std::vector<std::pair<RowKey, std::optional<std::size_t>>> rows;
            for (const auto& key : present)
                rows.emplace_back(key, std::nullopt);
            // Marks each planned item so a new row planned twice fails the check below.
            std::vector<bool> used(fresh.size(), false);
            for (const auto& insert : plan) {
                ASSERT_LT(insert.item, fresh.size());
                // Positions are checked against the current row count, since each earlier insert
                // has already grown the list.
                ASSERT_LE(insert.position, rows.size());
                EXPECT_LE(insert.position, present.size() + head);
                EXPECT_FALSE(used[insert.item]);
                used[insert.item] = true;
                // The cast turns the unsigned position into the signed offset iterator arithmetic
                // expects.
                const auto at = rows.begin() + static_cast<std::ptrdiff_t>(insert.position);
                // In place: nothing above stands below it, nothing below stands above.
                if (at != rows.begin()) {
                    EXPECT_LE(shown((at - 1)->first, fresh[insert.item]), 0);
                }
                if (at != rows.end()) {
                    EXPECT_LE(shown(fresh[insert.item], at->first), 0);
                }
                // Applying the insert now keeps later positions meaningful, as the plan counts
                // them against the grown list.
                rows.insert(at, {fresh[insert.item], insert.item});
            }
            // After all inserts, neighbours must be in display order, equal new rows must keep
            // their listing order, and a new row may not stand directly above an equal present
            // row, so new rows go after equal present ones.
            for (std::size_t i = 1; i < rows.size(); ++i) {
                EXPECT_LE(shown(rows[i - 1].first, rows[i].first), 0);
                if (shown(rows[i - 1].first, rows[i].first) == 0 && rows[i - 1].second && rows[i].second) {
                    EXPECT_LT(*rows[i - 1].second, *rows[i].second);
                }
                if (shown(rows[i - 1].first, rows[i].first) == 0 && rows[i - 1].second) {
                    EXPECT_TRUE(rows[i].second.has_value()) << "a new row before an equal present one";
                }
            }
        }
    }
}

class ItemBuilders : public ::testing::Test {
  protected:
    // A fresh directory per test keeps the files of one test from affecting another; value()
    // unwraps the creation result, and the optional lets the directory be built here rather than
    // in the constructor.
    void SetUp() override { dir = hvtest::TempDir::create("items").value(); }
    std::string write(const std::string& name, const std::string& text) {
        const auto path = dir->path() / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file's size and time are final before the path is returned.
        std::ofstream(path) << text;
        return path.string();
    }
    static std::int64_t mtime_ms(const std::string& path) {
        // Converts the file's last write time to milliseconds, the unit the status records'
        // mod_time is compared in.
        return hvlib::path::system_time_to_millis(std::filesystem::last_write_time(path));
    }
    std::optional<hvtest::TempDir> dir;
};

TEST_F(ItemBuilders, NamesKindsAndMappedCounterparts) {
    // The mapping places "//depot/" under "/ws/depot/" and excludes "//depot/tmp/"; paths outside
    // "//depot/" have no rule.
    const auto mapping = parse_mapping("/ws/", "//depot/ --> ./depot/\n-//depot/tmp/");
    EXPECT_EQ(arc::item_from_status(record("//depot/a/b.txt")).name, "b.txt");
    // item_from_status names by the text after the last slash, so a folder path ending in a slash
    // gets an empty name, while item_from_arc_path below names the folder "a".
    EXPECT_EQ(arc::item_from_status(record("//depot/a/")).name, "");
    EXPECT_EQ(arc::item_from_status(record("plain")).name, "plain");

    const auto folder = arc::item_from_arc_path("//depot/a/", mapping);
    EXPECT_EQ(folder.name, "a");
    EXPECT_EQ(folder.kind, TreeItemKind::Folder);
    EXPECT_EQ(folder.changed, Changed::Unknown);
    // client_file is an optional of an optional: empty outside when no rule covers the path
    // ("//other/"), empty inside when a rule excludes it ("//depot/tmp/"), and otherwise the
    // mapped local path.
    EXPECT_EQ(folder.status->client_file, std::optional<std::optional<std::string>>("/ws/depot/a/"));
    EXPECT_FALSE(arc::item_from_arc_path("//", mapping).name);
    EXPECT_FALSE(arc::item_from_arc_path("//other/", mapping).status->client_file);
    EXPECT_EQ(arc::item_from_arc_path("//depot/tmp/", mapping).status->client_file,
              std::make_optional(std::optional<std::string>()));

    // Local items keep the local path in arc_file and carry the mapped arc path in client_file,
    // the reverse of arc items.
    const auto local = arc::item_from_local_path("/ws/depot/src/", mapping);
    EXPECT_EQ(local.name, "src");
    EXPECT_EQ(local.status->arc_file, "/ws/depot/src/");
    EXPECT_EQ(local.status->client_file, std::optional<std::optional<std::string>>("//depot/src/"));
    // With an empty mapping a backslash path still gets its last component as the name, and
    // arc_file keeps the text exactly as given.
    EXPECT_EQ(arc::item_from_local_path("C:\\ws\\src\\", {}).name, "src");
    EXPECT_EQ(arc::item_from_local_path("C:\\ws\\src\\", {}).status->arc_file, "C:\\ws\\src\\");
    EXPECT_EQ(arc::item_from_local_path("/ws/depot/src/", mapping), local);
}

// The file holds "hello", five bytes. Changed is No when both the recorded size and modification
// time match the file on disk, Yes when either differs (size 6, or the time one millisecond
// later), and Unknown when the size is missing or the file does not exist.
TEST_F(ItemBuilders, ChangedHasThreeStates) {
    const auto path = write("a.txt", "hello");
    auto s = record(path);
    s.mod_time = mtime_ms(path);
    s.size = std::optional<std::int64_t>(5);
    EXPECT_EQ(arc::item_from_local_status(s).changed, Changed::No);
    s.size = std::optional<std::int64_t>(6);
    EXPECT_EQ(arc::item_from_local_status(s).changed, Changed::Yes);
    s.size = std::optional<std::int64_t>(5);
    s.mod_time = *s.mod_time + 1;
    EXPECT_EQ(arc::item_from_local_status(s).changed, Changed::Yes);
    s.size.reset();
    EXPECT_EQ(arc::item_from_local_status(s).changed, Changed::Unknown);
    EXPECT_EQ(arc::item_from_local_status(record(path + ".missing")).changed, Changed::Unknown);

    // For a server record the comparison uses the local file named in client_file rather than
    // arc_file.
    auto server = record("//depot/a.txt");
    server.client_file = std::optional<std::string>(path);
    server.mod_time = mtime_ms(path);
    server.size = std::optional<std::int64_t>(5);
    EXPECT_EQ(arc::item_from_status(server).changed, Changed::No);
}

// No text appears until version_count is set; a missing version then prints as 0, so version 3 of
// 7 gives "3|7" and no version gives "0|7".
TEST(TreeItems, RevisionTextAndEquality) {
    auto item = file("//a/b");
    EXPECT_FALSE(revision_text(item));
    item.status->version = 3;
    EXPECT_FALSE(revision_text(item));
    item.status->version_count = 7;
    EXPECT_EQ(revision_text(item), "3|7");
    item.status->version.reset();
    EXPECT_EQ(revision_text(item), "0|7");

    // contains_item compares whole items, so a different lock pending or changed state counts as a
    // different row.
    auto locked = item;
    locked.status->self_lock_pending = 4;
    const std::vector<TreeItem> rows{item};
    EXPECT_TRUE(contains_item(rows, item));
    EXPECT_FALSE(contains_item(rows, locked));
    auto unknown = item;
    unknown.changed = Changed::No;
    EXPECT_FALSE(contains_item(rows, unknown));
}

// Rows are matched by their arc_file path: fresh rows with a new path are added, known paths with
// changed fields are updated, and missing paths are removed. Placeholders have no path and are
// removed as std::nullopt, once even when two are present; the order of the fresh list does not
// matter.
TEST(RowDiff, AddsUpdatesAndRemovesByIdentity) {
    const auto a = file("//d/a");
    const auto b = file("//d/b");
    auto b_changed = b;
    b_changed.changed = Changed::Yes;
    const auto c = file("//d/c");
    const auto loading = placeholder_item("Loading...");

    struct Case {
        std::string name;
        std::vector<TreeItem> present;
        std::vector<TreeItem> fresh;
        std::vector<TreeItem> add;
        std::vector<TreeItem> update;
        std::vector<std::optional<std::string>> remove;
    };
    const Case cases[] = {
        {"first listing", {loading}, {a, b}, {a, b}, {}, {std::nullopt}},
        {"unchanged", {a, b}, {b, a}, {}, {}, {}},
        {"one changed", {a, b}, {a, b_changed}, {}, {b_changed}, {}},
        {"one gone, one new", {a, b}, {b, c}, {c}, {}, {"//d/a"}},
        {"empty listing", {a, loading, loading}, {}, {}, {}, {"//d/a", std::nullopt}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const auto diff = diff_rows(each.present, each.fresh);
        EXPECT_EQ(diff.add, each.add);
        EXPECT_EQ(diff.update, each.update);
        EXPECT_EQ(diff.remove, each.remove);
    }
}

TEST(Tooltip, FileLinesInOrderWithOnePassPlaceholders) {
    // The expected texts are English, so the locale is set before any row is built.
    hvui::i18n::set_current_locale("en");
    auto item = file("/ws/a.txt");
    item.status->client_file = std::optional<std::string>("//depot/a.txt");
    auto& s = *item.status;
    s.self_edit_pending = 12;
    s.self_edit_op = "move";
    s.self_lock_pending = 12;
    // Seven other pending ids but only three ops and hosts; the rows below show three other-edit
    // rows followed by a "..." row.
    s.other_edit_pending_list = std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7};
    s.other_edit_op_list = std::vector<std::string>{"add", "edit", "delete"};
    s.other_edit_host_item_list = std::vector<HostItem>{
        {0, "bob%{pending}", "h1", "w1"}, {0, "carl", "h2", "w2"}, {0, "dan", "h3", "w3"}};
    s.other_lock_pending = 9;
    // The capture starts before tooltip_rows so the records below are the ones it logs.
    hvtest::LogCapture log;
    const auto rows = tooltip_rows(TreeKind::Workspace, item);

    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0],
              (TooltipRow{TooltipPicture{"file_blank", k_file_picture_tint}, std::nullopt, "a.txt"}));
    // In the workspace tree the Path row shows client_file, the arc path, and the Client row shows
    // arc_file, the local path.
    EXPECT_EQ(rows[1], (TooltipRow{std::nullopt, "Path", "//depot/a.txt"}));
    EXPECT_EQ(rows[2], (TooltipRow{std::nullopt, "Client", "/ws/a.txt"}));
    // The unknown op "move" is logged but the self-edit row is still shown with the error picture.
    EXPECT_EQ(rows[3], (TooltipRow{TooltipPicture{"error", k_own_mark_tint}, std::nullopt,
                                   "Edited by self in Pending 12"}));
    EXPECT_EQ(rows[4].text, "Locked by self in Pending 12");
    EXPECT_EQ(rows[5], (TooltipRow{TooltipPicture{"tooltip_file_add_mark", k_other_mark_tint}, std::nullopt,
                                   "Edited by bob%{pending} in Pending 1, w1, h1"}));
    EXPECT_EQ(rows[7].picture->icon, "tooltip_file_delete_mark");
    EXPECT_EQ(rows[8], (TooltipRow{std::nullopt, std::nullopt, "..."}));
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    // The other lock has a pending id but no host, so an error is logged and no row is added for
    // it.
    EXPECT_EQ(records[0].message, "unknown edit op : move");
    EXPECT_EQ(records[1],
              (hvtest::LogRecord{"hvui::ui::treeview::workspace", spdlog::level::err,
                                 "failed to get other locked host of this file, locked pending 9"}));
}

TEST(Tooltip, FaultsLeaveTheirLinesOutAndFoldersShowPathsOnly) {
    hvui::i18n::set_current_locale("en");
    auto item = file("//depot/a.txt");
    // In the arc tree, edits with pending ids but no ops are logged and their rows left out, while
    // the lock row stays, giving four rows.
    item.status->self_edit_pending = 3;
    item.status->self_lock_pending = 3;
    item.status->other_edit_pending_list = std::vector<std::int64_t>{3, 5};
    hvtest::LogCapture log;
    const auto rows = tooltip_rows(TreeKind::Arc, item);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].text, "//depot/a.txt");
    // The Client row stays with empty text because this item has no client_file.
    EXPECT_EQ(rows[2].text, "");
    EXPECT_EQ(rows[3].text, "Locked by self in Pending 3");
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "failed to get edited op of this file in Pending 3");
    EXPECT_EQ(records[1].message, "failed to get other edited op of this file, pending [3, 5]");

    // A folder shows only its picture, untinted, and its two path rows, even with a self lock set.
    auto folder = arc::item_from_arc_path("//depot/", {});
    folder.status->self_lock_pending = 1;
    const auto folder_rows = tooltip_rows(TreeKind::Arc, folder);
    ASSERT_EQ(folder_rows.size(), 3u);
    EXPECT_EQ(folder_rows[0].picture, (TooltipPicture{"folder", std::nullopt}));
    EXPECT_TRUE(tooltip_rows(TreeKind::Arc, placeholder_item("Loading...")).empty());
    // Placeholders and items without a status record produce no tooltip at all.
    EXPECT_TRUE(tooltip_rows(TreeKind::Arc, TreeItem{"x", TreeItemKind::File, Changed::No, {}}).empty());

    // Values are not rescanned, so the "%{b}" inserted for a stays; unknown keys and an
    // unterminated "%{" are left as they are.
    EXPECT_EQ(fill_placeholders_once("%{a}-%{b}-%{c}", {{"a", "%{b}"}, {"b", "2"}}), "%{b}-2-%{c}");
    EXPECT_EQ(fill_placeholders_once("50%{", {{"a", "1"}}), "50%{");
}

// Joins the set flags into space-separated words in a fixed order, so each case states its
// expected actions as one string. pressed_was_selected has three states and adds neither word when
// empty.
std::string describe(const PressAction& a) {
    std::string text;
    auto add = [&text](bool on, const char* word) {
        if (on) text += std::string(text.empty() ? "" : " ") + word;
    };
    add(a.select_alone, "alone");
    add(a.open_menu, "menu");
    add(a.send_history, "history");
    add(a.clear_selection, "clear");
    add(a.toggle_expansion, "toggle");
    add(a.write_path, "path");
    add(a.pressed_was_selected == true, "was-selected");
    add(a.pressed_was_selected == false, "was-not-selected");
    add(a.stop, "stop");
    return text;
}

std::string describe(const ReleaseAction& a) {
    std::string text;
    auto add = [&text](bool on, const char* word) {
        if (on) text += std::string(text.empty() ? "" : " ") + word;
    };
    add(a.unselect_row, "unselect");
    add(a.select_alone, "alone");
    add(a.clear_dragging, "undrag");
    add(a.stop, "stop");
    return text;
}

// A press on a row gives its selected flag and kind, or nullopt beside the rows. Buttons follow
// the case names, 1 left, 2 middle and 3 right, and the last number is the count of selected rows.
// A left press on a selected row stops only when more than one row is selected; the middle button
// and triple presses do nothing.
TEST(ClickRules, PressesDecideSelectionMenuAndHistory) {
    const PointerRow file_sel{true, TreeItemKind::File};
    const PointerRow file_unsel{false, TreeItemKind::File};
    const PointerRow folder{false, TreeItemKind::Folder};
    const PointerRow loading{false, TreeItemKind::Placeholder};
    struct Case {
        std::string name;
        PressFacts facts;
        std::string want;
    };
    const Case cases[] = {
        {"right on unselected row", {PressType::Single, 3, 0, file_unsel, 2}, "alone menu stop"},
        {"right on selected row", {PressType::Single, 3, 0, file_sel, 3}, "menu stop"},
        {"right beside rows", {PressType::Single, 3, 0, std::nullopt, 3}, ""},
        {"left on a file", {PressType::Single, 1, 0, file_unsel, 0}, "history path was-not-selected"},
        {"left on one of several", {PressType::Single, 1, 0, file_sel, 2}, "history path was-selected stop"},
        {"left on the only selected", {PressType::Single, 1, 0, file_sel, 1}, "history path was-selected"},
        {"left on a folder", {PressType::Single, 1, 0, folder, 1}, "path was-not-selected"},
        {"left on a placeholder", {PressType::Single, 1, 0, loading, 0}, "was-not-selected"},
        {"left beside rows", {PressType::Single, 1, 0, std::nullopt, 2}, "clear"},
        {"double on a folder", {PressType::Double, 1, 0, folder, 1}, "toggle"},
        {"double on a file", {PressType::Double, 1, 0, file_sel, 1}, ""},
        {"middle button", {PressType::Single, 2, 0, file_sel, 1}, ""},
        {"triple press", {PressType::Other, 1, 0, file_sel, 1}, ""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(describe(on_press(each.facts)), each.want);
    }
}

TEST(ClickRules, ReleasesAndKeysLookAtShiftControlAltSuperOnly) {
    struct Case {
        std::string name;
        ReleaseFacts facts;
        std::string want;
    };
    using namespace modifier;
    // Release facts: button, modifiers, whether the row under the pointer is selected or nullopt
    // beside the rows, the selection count, whether a drag happened, and whether the row was
    // selected before the press. Control unselects only a row selected before the press, and shift
    // with control acts like a plain release.
    const Case cases[] = {
        {"shift", {1, shift, true, 2, false, true}, "stop"},
        {"control on a row selected before", {1, control, true, 2, false, true}, "unselect stop"},
        {"control on a row selected by the press", {1, control, true, 2, false, false}, "stop"},
        {"control beside rows", {1, control, std::nullopt, 2, false, true}, "stop"},
        {"shift and control", {1, shift | control, true, 2, false, true}, "alone"},
        {"plain", {1, 0, true, 3, false, true}, "alone"},
        {"after a drag, on the selection", {1, 0, true, 3, true, true}, "undrag stop"},
        {"after a drag, one row", {1, 0, true, 1, true, true}, "undrag"},
        {"after a drag, elsewhere", {1, 0, false, 3, true, true}, ""},
        {"beside rows", {1, 0, std::nullopt, 3, false, true}, ""},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(describe(on_release(each.facts)), each.want);
    }
    // The copy key is c in either case with control alone; any extra modifier, or none, does not
    // count.
    EXPECT_TRUE(is_copy_key(control, "c"));
    EXPECT_TRUE(is_copy_key(control, "C"));
    EXPECT_FALSE(is_copy_key(control | shift, "c"));
    EXPECT_FALSE(is_copy_key(control | alt, "c"));
    EXPECT_FALSE(is_copy_key(0, "c"));
}

// The lines the trees print for a person reading standard output.
TEST(ClickRules, DebugLinesOfPressesReleasesAndDrops) {
    using namespace modifier;
    // A press line appears only for shift alone or control alone, and a release line only for
    // button 1 with one of them; combined modifiers, none, or alt give neither.
    const struct {
        unsigned button, modifiers;
        std::optional<std::string> press, release;
    } cases[] = {
        {1, shift, "shift or ctrl press", "shift release"},
        {1, control, "shift or ctrl press", "ctrl release"},
        {3, control, "shift or ctrl press", std::nullopt},
        {1, shift | control, std::nullopt, std::nullopt},
        {1, 0, std::nullopt, std::nullopt},
        {1, alt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.button) + "/" + std::to_string(c.modifiers));
        EXPECT_EQ(press_debug_line(c.modifiers), c.press);
        EXPECT_EQ(release_debug_line(c.button, c.modifiers), c.release);
    }
    // Drop lines print each entry quoted, with quotes and backslashes escaped, after the
    // destination number and target.
    const std::vector<std::string> uris{"Ly9hLw==", "say \"hi\"\\"};
    EXPECT_EQ(drop_lines(0, "text/uri-list", uris),
              "dest_set info -------------------------------------> 0\n"
              "target ------------------------------------------> text/uri-list\n"
              "-->[\"Ly9hLw==\", \"say \\\"hi\\\"\\\\\"]\n");
    EXPECT_EQ(drop_lines(1, "x", {}), "dest_set info -------------------------------------> 1\n"
                                      "target ------------------------------------------> x\n"
                                      "-->[]\n");
}

// The lines of the panel's toggles, the presses and the menu, and the times they carry (written
// as the log writes an elapsed time).
TEST(ClickRules, DebugLinesOfTogglesPressesAndTheMenuWithTheirTimes) {
    using std::chrono::nanoseconds;
    EXPECT_EQ(toggle_debug_line(HeaderToggle::SortDescending, true), "sort descending toggled --> on");
    EXPECT_EQ(toggle_debug_line(HeaderToggle::SortDescending, false), "sort descending toggled --> off");
    EXPECT_EQ(toggle_debug_line(HeaderToggle::ShowDeleted, true), "show deleted toggled --> on");
    // The largest 32-bit time prints whole, with no wrap to a negative value.
    EXPECT_EQ(right_click_debug_line(4294967295u), "right click on a row --> time 4294967295");
    // Durations print as the log writes them: 2500 ns as 2.5µs, 40 ns as 40ns; the history part
    // appears only when the second duration is given.
    EXPECT_EQ(left_press_debug_line(nanoseconds(2500), std::nullopt), "left press, first part --> 2.5µs");
    EXPECT_EQ(left_press_debug_line(nanoseconds(2500), nanoseconds(40)),
              "left press, first part --> 2.5µs, history message --> 40ns");
    // Entries without an operation are skipped; of the rest only CopyPath has a debug line.
    for (const auto& entry : context_menu_entries(TreeKind::Arc)) {
        if (!entry.op) continue;
        SCOPED_TRACE(entry.key);
        EXPECT_EQ(menu_item_debug_line(*entry.op),
                  entry.op == TreeOp::CopyPath ? std::optional<std::string>("copy path item --> start")
                                               : std::nullopt);
    }
}

TEST(TreeMenus, EntriesAndWhatTheOperationsSend) {
    const auto arc_menu = context_menu_entries(TreeKind::Arc);
    const auto ws_menu = context_menu_entries(TreeKind::Workspace);
    // Both menus share indices, so each tree's own entry sits at 16 and the workspace menu's last
    // entry at 19 removes local files.
    ASSERT_EQ(arc_menu.size(), 20u);
    EXPECT_EQ(arc_menu[0].key, "submit__");
    EXPECT_FALSE(arc_menu[1].op);
    EXPECT_EQ(arc_menu[16].key, "show_in_workspace");
    EXPECT_EQ(ws_menu[16].key, "show_in_arc");
    EXPECT_EQ(ws_menu[19].op, TreeOp::RemoveLocalFiles);

    // Here "//depot/" maps directly onto the root, and "//depot/tmp/" is excluded.
    const auto mapping = parse_mapping("/ws/", "//depot/ --> ./\n-//depot/tmp/");
    const std::vector<std::string> arc_paths{"//depot/a/", "//depot/tmp/x", "//other/y"};
    // Arc paths are kept only when mapped and not excluded, each with "#0" appended; the excluded
    // and unmapped paths drop out.
    EXPECT_EQ(remove_local_specs(TreeKind::Arc, arc_paths, "/ws/", mapping),
              std::vector<std::string>{"//depot/a/#0"});
    const std::vector<std::string> local_paths{"/ws/depot/a.txt", "/wsx/b", "/ws/"};
    // Workspace paths are kept only when strictly below the root, so "/wsx/b" and the root itself
    // drop out.
    EXPECT_EQ(remove_local_specs(TreeKind::Workspace, local_paths, "/ws/", mapping),
              std::vector<std::string>{"/ws/depot/a.txt#0"});

    hvlib::proto::WorkspaceItem ws;
    ws.root = "/ws/";
    ws.mapping = "//depot/ --> ./depot/\n-//depot/tmp/";
    using Local = hvlib::Result<std::optional<std::string>>;
    const Local none = std::optional<std::string>();
    auto arc_row = file("//depot/a.txt");
    // Without client_file the arc row has no local path and no path in the other tree.
    EXPECT_EQ(local_path_of(TreeKind::Arc, arc_row, ws), none);
    EXPECT_FALSE(other_tree_path(arc_row));
    arc_row.status->client_file = std::optional<std::string>("/ws/depot/a.txt");
    EXPECT_EQ(local_path_of(TreeKind::Arc, arc_row, ws), Local("/ws/depot/a.txt"));
    EXPECT_EQ(other_tree_path(arc_row), "/ws/depot/a.txt");
    // A client path outside the workspace root fails rather than returning nothing.
    arc_row.status->client_file = std::optional<std::string>("/etc/passwd");
    EXPECT_EQ(local_path_of(TreeKind::Arc, arc_row, ws),
              Local(hvlib::fail("/etc/passwd -- outside workspace")));
    // The trailing space makes the file name invalid, and the failure quotes it, space included.
    auto blank_row = file("//depot/a.txt ");
    blank_row.status->client_file = std::optional<std::string>("/ws/depot/a.txt");
    EXPECT_EQ(local_path_of(TreeKind::Arc, blank_row, ws),
              Local(hvlib::fail("//depot/a.txt  -- invalid file name")));
    const auto ws_mapping = parse_mapping(ws);
    // Folder items built through the mapping get their local path from it; the excluded folder
    // gets none.
    EXPECT_EQ(local_path_of(TreeKind::Arc, arc::item_from_arc_path("//depot/sub/", ws_mapping), ws),
              Local("/ws/depot/sub/"));
    EXPECT_EQ(local_path_of(TreeKind::Arc, arc::item_from_arc_path("//depot/tmp/", ws_mapping), ws), none);
    // In the workspace tree the row's own path is returned when it lies below the root, and
    // nothing otherwise.
    EXPECT_EQ(local_path_of(TreeKind::Workspace, file("/ws/b"), ws), Local("/ws/b"));
    EXPECT_EQ(local_path_of(TreeKind::Workspace, file("/wsx/b"), ws), none);
}

TEST(DragPaths, Base64EntriesBothWaysAndOnlyPathsOfTheTrees) {
    const std::vector<std::string> paths{"//depot/a/", "/ws/b.txt"};
    const auto uris = encode_drag_paths(paths);
    // Each path becomes one base64 entry; the first must equal this fixed encoding.
    EXPECT_EQ(uris[0], "Ly9kZXBvdC9hLw==");
    EXPECT_EQ(decode_drag_paths(uris, "/ws/"), paths);
    // A file URI, the encoding of a path outside the workspace, and the encoding of raw bytes that
    // form no path are all dropped; only the entry for the workspace file decodes back.
    const std::vector<std::string> foreign{"file:///etc/passwd", hvlib::base64::encode("/etc/passwd"),
                                           hvlib::base64::encode("\xff\xfe"), uris[1]};
    EXPECT_EQ(decode_drag_paths(foreign, "/ws/"), std::vector<std::string>{"/ws/b.txt"});
}

} // namespace
