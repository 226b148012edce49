/*
 * Unit tests for the submit tab's row helpers. They build change rows from `ChangeInfo` records
 * and file rows from `ChangeFileItem`s (and back), decide ownership tint, make marker rows, plan
 * merges of new rows into present ones, cut file lists at a maximum, order sibling rows, choose
 * context menus, build file specs, split selections, and form description window texts. The
 * helpers `info`, `change_row` and `file` build inputs, and `labels` reduces rows to their labels
 * for comparison. Tests that check visible text set the "en" locale first, because those labels
 * come from the message catalogue.
 */
#include "hvlib/src/path.hpp"
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/ui/tabs/submit/change_rows.hpp"
#include "testsupport/log_capture.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace hvui::ui::tabs::submit;
using hvlib::proto::ChangeFileItem;
using hvlib::proto::ChangeInfo;

// Ownership is judged against the user "alice" and the workspace "alice_ws". The address and
// ticket play no part in any assertion here.
const hvui::LoginInfo k_login{"127.0.0.1:1", "alice", "alice_ws", "ticket"};

// Only the number, user, host and workspace are set; desc and time keep their defaults.
ChangeInfo info(std::int64_t change, std::optional<std::string> user, std::optional<std::string> host,
                std::optional<std::string> workspace) {
    ChangeInfo record;
    record.change = change;
    record.user = std::move(user);
    record.host = std::move(host);
    record.workspace = std::move(workspace);
    return record;
}

std::vector<std::string> labels(const std::vector<ChangeRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(row.label);
    return out;
}

// Builds a row for "bob" on host "h", so it is never own against `k_login`. An empty `desc` leaves
// the description unset rather than setting it to "".
ChangeRow change_row(std::int64_t number, std::string desc = "") {
    auto record = info(number, "bob", "h", "w");
    if (!desc.empty()) record.desc = std::move(desc);
    return change_row_from_info(record, k_login, "here");
}

ChangeFileItem file(std::optional<std::string> arc, std::optional<std::int64_t> version,
                    std::optional<std::string> op) {
    return {.arc_file = std::move(arc), .version = version, .op = std::move(op)};
}

// A change is own only when user and workspace match the login and the host equals the local host.
// A missing host matches only a missing local host name; any other missing field makes the change
// not own.
TEST(ChangeRows, OwnChangesAreTheUsersFromThisHostAndWorkspace) {
    struct Case {
        const char* what;
        ChangeInfo record;
        std::optional<std::string> local_host;
        bool own;
    };
    const std::vector<Case> cases = {
        {"all three match", info(1, "alice", "here", "alice_ws"), "here", true},
        {"another workspace", info(1, "alice", "here", "other_ws"), "here", false},
        {"another user", info(1, "bob", "here", "alice_ws"), "here", false},
        {"another host", info(1, "alice", "there", "alice_ws"), "here", false},
        {"no host, host name unknown", info(1, "alice", std::nullopt, "alice_ws"), std::nullopt, true},
        {"no host, host name known", info(1, "alice", std::nullopt, "alice_ws"), "here", false},
        {"a host, host name unknown", info(1, "alice", "here", "alice_ws"), std::nullopt, false},
        {"no user", info(1, std::nullopt, "here", "alice_ws"), "here", false},
        {"no workspace", info(1, "alice", "here", std::nullopt), "here", false},
    };
    // Each case is checked both directly and through the row's icon tint, so the row builder must
    // follow the same rule.
    for (const auto& c : cases) {
        EXPECT_EQ(is_own_change(c.record, k_login, c.local_host), c.own) << c.what;
        const ChangeRow row = change_row_from_info(c.record, k_login, c.local_host);
        EXPECT_EQ(row.icon.tint, c.own ? Owner::Own : Owner::Other) << c.what;
        EXPECT_EQ(row.icon.name, "change") << c.what;
    }
    // Own rows are tinted towards red and others towards blue, as the 185 components show.
    EXPECT_EQ(tint_colour(Owner::Own).red, 185);
    EXPECT_EQ(tint_colour(Owner::Other).blue, 185);
}

// The label is the change number in decimal, and `time_text` is the local formatting of the same
// millisecond value.
TEST(ChangeRows, AChangeRowCarriesTheRecordsFields) {
    auto record = info(42, "bob", "h", "w");
    record.desc = "two\nlines";
    record.time = 1'700'000'000'005;
    const ChangeRow row = change_row_from_info(record, k_login, "here");
    EXPECT_EQ(row.kind, ChangeRowKind::Change);
    EXPECT_EQ(row.label, "42");
    EXPECT_EQ(row.change, 42);
    EXPECT_EQ(row.user, "bob");
    EXPECT_EQ(row.description, "two\nlines"); // the tree flattens it, the row keeps it
    EXPECT_EQ(row.time, 1'700'000'000'005);
    EXPECT_EQ(row.time_text, hvlib::path::format_local_time(1'700'000'000'005));
    EXPECT_FALSE(row.version.has_value());
    EXPECT_FALSE(row.op.has_value());

    // A negative number keeps its sign in the label, and a missing time gives no text either.
    const ChangeRow timeless = change_row_from_info(info(-3, "bob", "h", "w"), k_login, "here");
    EXPECT_EQ(timeless.label, "-3");
    EXPECT_FALSE(timeless.time.has_value());
    EXPECT_FALSE(timeless.time_text.has_value());
}

// The icon is "op_" plus the operation when such an icon exists; a missing or unknown operation
// gives "error". A missing path becomes an empty label and comes back as "" rather than nullopt.
// The version goes to text and back unchanged.
TEST(ChangeRows, FileRowsAndBackAgain) {
    struct Case {
        ChangeFileItem item;
        std::string icon;
        std::string label;
        std::optional<std::string> version;
    };
    const std::vector<Case> cases = {
        {file("//d/a.txt", 3, "edit"), "op_edit", "//d/a.txt", "3"},
        {file("//d/a.txt", 1, "delete"), "op_delete", "//d/a.txt", "1"},
        {file("//d/a.txt", 1, std::nullopt), "error", "//d/a.txt", "1"},
        {file("//d/a.txt", 1, "integrate"), "error", "//d/a.txt", "1"}, // no such icon
        {file(std::nullopt, 2, "add"), "op_add", "", "2"},
        {file("//d/b", std::nullopt, "add"), "op_add", "//d/b", std::nullopt},
    };
    for (const auto& c : cases) {
        const ChangeRow row = file_row_from_item(c.item);
        EXPECT_EQ(row.kind, ChangeRowKind::File);
        EXPECT_EQ(row.icon.name, c.icon) << c.label;
        EXPECT_EQ(row.icon.tint, std::nullopt);
        EXPECT_EQ(row.label, c.label);
        EXPECT_EQ(row.version, c.version) << c.label;
        EXPECT_EQ(row.op, c.item.op);
        const ChangeFileItem back = file_item_from_row(row);
        EXPECT_EQ(back.arc_file, c.label);
        EXPECT_EQ(back.version, c.item.version);
        EXPECT_EQ(back.op, c.item.op);
    }
    // Version text that is not a whole number, such as "12a", converts back to no version.
    ChangeRow odd = file_row_from_item(file("//x", 1, "add"));
    odd.version = "12a";
    EXPECT_FALSE(file_item_from_row(odd).version.has_value());
}

// Stored kind values map as 0 to Change and 4 to FileCount, while 3, 5 and 99 all give More, going
// by these cases.
TEST(ChangeRows, MarkerRowsAndStoredKinds) {
    hvui::i18n::set_current_locale("en");
    EXPECT_EQ(loading_row().label, "Loading...");
    EXPECT_EQ(loading_row().icon.shape, RowIcon::Shape::Blank);
    EXPECT_EQ(more_row().label, "...");
    EXPECT_EQ(count_row(7).label, "Contains files: 7");
    EXPECT_EQ(count_row(7).icon, (RowIcon{RowIcon::Shape::Plain, "submit_count", std::nullopt}));
    EXPECT_EQ(change_row_kind(0), ChangeRowKind::Change);
    EXPECT_EQ(change_row_kind(4), ChangeRowKind::FileCount);
    EXPECT_EQ(change_row_kind(3), ChangeRowKind::More);
    EXPECT_EQ(change_row_kind(5), ChangeRowKind::More);
    EXPECT_EQ(change_row_kind(99), ChangeRowKind::More);
}

// Rows are matched by label. "4" is new and appended, "2" has a changed description and is
// rewritten, "1" is gone and removed, and "3" is equal and left alone. Removals list labels in
// their present order.
TEST(ChangeRows, TopLevelMergeMatchesByLabel) {
    const std::vector<ChangeRow> present = {change_row(3), change_row(2, "old"), change_row(1)};
    const RowMerge merge = plan_change_merge(present, {change_row(4), change_row(2, "new"), change_row(3)});
    EXPECT_EQ(labels(merge.append), std::vector<std::string>{"4"});
    EXPECT_EQ(labels(merge.rewrite), std::vector<std::string>{"2"});
    EXPECT_EQ(merge.remove, std::vector<std::string>{"1"});

    const RowMerge wipe = plan_change_merge(present, {});
    EXPECT_TRUE(wipe.append.empty());
    EXPECT_EQ(wipe.remove, (std::vector<std::string>{"3", "2", "1"}));

    const RowMerge same = plan_change_merge(present, present);
    EXPECT_TRUE(same.append.empty());
    EXPECT_TRUE(same.rewrite.empty());
    EXPECT_TRUE(same.remove.empty());
}

// Worked cases: 4 files with max 3 shows 3 and sets `more`. Max 0 shows none, and sets `more` only
// when there is a file. Max -1 shows all 5 with no cut. `count` is always the full number of
// files.
TEST(ChangeRows, FileListUpdateCutsAtTheMaximumAndCountsAll) {
    struct Case {
        std::size_t files;
        std::int64_t max;
        std::size_t shown;
        bool more;
    };
    const std::vector<Case> cases = {
        {3, 3, 3, false}, {4, 3, 3, true}, {3, 0, 0, true}, {0, 0, 0, false}, {5, -1, 5, false},
    };
    for (const auto& c : cases) {
        std::vector<ChangeFileItem> files;
        for (std::size_t i = 0; i < c.files; ++i)
            files.push_back(file("//d/" + std::to_string(i), 1, "add"));
        const FileListUpdate update = plan_file_list_update({}, files, c.max);
        EXPECT_EQ(update.merge.append.size(), c.shown) << c.files << " files, max " << c.max;
        EXPECT_EQ(update.more, c.more) << c.files << " files, max " << c.max;
        EXPECT_EQ(update.count, static_cast<std::int64_t>(c.files));
    }
}

// "//d/b" is rewritten because its version and operation changed, "//d/c" is appended and "//d/a"
// is removed; the maximum of 500 cuts nothing.
TEST(ChangeRows, FileMergeMatchesByKindAndLabel) {
    const std::vector<ChangeRow> present = {file_row_from_item(file("//d/a", 1, "add")),
                                            file_row_from_item(file("//d/b", 1, "add"))};
    const FileListUpdate update =
        plan_file_list_update(present, {file("//d/b", 2, "edit"), file("//d/c", 1, "add")}, 500);
    EXPECT_EQ(labels(update.merge.append), std::vector<std::string>{"//d/c"});
    EXPECT_EQ(labels(update.merge.rewrite), std::vector<std::string>{"//d/b"});
    EXPECT_EQ(update.merge.remove, std::vector<std::string>{"//d/a"});

    // A marker that shares a file's label is not that file.
    ChangeRow marker = more_row();
    // Matching also takes the kind into account, so the marker is removed and the file appended
    // even though both carry "//d/a".
    marker.label = "//d/a";
    const RowMerge apart = plan_file_merge({marker}, {file_row_from_item(file("//d/a", 1, "add"))});
    EXPECT_EQ(apart.append.size(), 1u);
    EXPECT_EQ(apart.remove, std::vector<std::string>{"//d/a"});
}

// Equality ignores the icon but includes the description and time.
TEST(ChangeRows, RowsCompareOnEverythingButTheIcon) {
    ChangeRow a = change_row(5, "d");
    ChangeRow b = a;
    b.icon.tint = a.icon.tint == Owner::Own ? Owner::Other : Owner::Own;
    EXPECT_EQ(a, b);
    b.description = "e";
    EXPECT_NE(a, b);
    b = a;
    b.time = 1;
    EXPECT_NE(a, b);
}

// The kind is stored as its underlying integer so that tests can also build keys with no kind.
SortKey key(ChangeRowKind kind, std::string label) {
    return {static_cast<std::uint32_t>(kind), std::move(label)};
}

// Change labels compare as numbers whatever the direction: "100" beats "99" and "7" equals "+7"; a
// label that is no number compares as 0. Files compare by path and kinds by value, both reversed
// when descending. A missing kind or label makes the comparison 0.
TEST(ChangeRows, OrderOfSiblingRows) {
    struct Case {
        const char* what;
        SortKey a;
        SortKey b;
        bool ascending;
        int expected;
    };
    using enum ChangeRowKind;
    const std::vector<Case> cases = {
        {"numbers, not bytes", key(Change, "100"), key(Change, "99"), false, 1},
        {"numbers whatever the flag", key(Change, "100"), key(Change, "99"), true, 1},
        {"equal numbers", key(Change, "7"), key(Change, "+7"), false, 0},
        {"a label that is no number", key(Change, "x"), key(Change, "1"), false, 0},
        {"files by path, reversed when descending", key(File, "//a"), key(File, "//b"), false, 1},
        {"files by path when ascending", key(File, "//a"), key(File, "//b"), true, -1},
        {"a prefix first", key(File, "//a"), key(File, "//a/b"), true, -1},
        {"kinds descending", key(File, "x"), key(FileCount, "x"), false, 1},
        {"kinds ascending", key(File, "x"), key(FileCount, "x"), true, -1},
        {"no kind", SortKey{std::nullopt, "1"}, key(Change, "2"), true, 0},
        {"no label", SortKey{0, std::nullopt}, key(Change, "2"), true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compare_change_rows(c.a, c.b, c.ascending), c.expected) << c.what;
}

// What the user sees under the store's starting sort (descending): changes
// from high to low, and under each files by path, then the markers.
TEST(ChangeRows, TheStartingOrderShowsChangesFromHighToLow) {
    // Sorting with "compares greater" first shows the numeric order 100, 10, 9, where byte order
    // would put "9" first.
    std::vector<SortKey> top = {key(ChangeRowKind::Change, "9"), key(ChangeRowKind::Change, "100"),
                                key(ChangeRowKind::Change, "10")};
    // Descending: the store puts first what compares greatest.
    std::ranges::sort(
        top, [](const SortKey& a, const SortKey& b) { return compare_change_rows(a, b, false) > 0; });
    EXPECT_EQ(*top[0].label, "100");
    EXPECT_EQ(*top[1].label, "10");
    EXPECT_EQ(*top[2].label, "9");

    // Under one change the files come first in path order, followed by the markers Loading, More
    // and FileCount.
    std::vector<SortKey> under = {key(ChangeRowKind::FileCount, "Contains files: 2"),
                                  key(ChangeRowKind::More, "..."), key(ChangeRowKind::File, "//b"),
                                  key(ChangeRowKind::Loading, "Loading..."), key(ChangeRowKind::File, "//a")};
    std::ranges::sort(
        under, [](const SortKey& a, const SortKey& b) { return compare_change_rows(a, b, false) > 0; });
    std::vector<std::string> order;
    for (const auto& k : under)
        order.push_back(*k.label);
    EXPECT_EQ(order, (std::vector<std::string>{"//a", "//b", "Loading...", "...", "Contains files: 2"}));
}

// With no clicked row only Refresh is offered. A clicked change with only changes selected gets
// the change menu, and any other row kind, clicked or selected, gets the file menu.
TEST(ChangeRows, MenuChoice) {
    using enum ChangeRowKind;
    struct Case {
        const char* what;
        std::optional<ChangeRowKind> clicked;
        std::vector<ChangeRowKind> selected;
        ChangeMenu menu;
    };
    const std::vector<Case> cases = {
        {"beside the rows", std::nullopt, {Change}, ChangeMenu::RefreshOnly},
        {"one change", Change, {Change}, ChangeMenu::Change},
        {"changes only", Change, {Change, Change}, ChangeMenu::Change},
        {"a change and a file", Change, {Change, File}, ChangeMenu::File},
        {"a file", File, {File}, ChangeMenu::File},
        {"a marker", More, {}, ChangeMenu::File},
        {"the count row within changes", FileCount, {Change}, ChangeMenu::File},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_change_menu(c.clicked, c.selected), c.menu) << c.what;
}

// A spec "path#version" is made only for items with both a path and a version. The operation does
// not matter, and a negative version is kept as "-1".
TEST(ChangeRows, FileSpecsNeedAPathAndAVersion) {
    EXPECT_EQ(make_file_specs({file("//d/a", 3, "edit"), file(std::nullopt, 2, "add"),
                               file("//d/b", std::nullopt, "add"), file("//d/c", -1, std::nullopt)}),
              (std::vector<std::string>{"//d/a#3", "//d/c#-1"}));
}

// Numbers come from the labels, so a non-numeric label is dropped there, yet `split_change_rows`
// keeps that row among the changes because it splits by kind.
TEST(ChangeRows, SelectionSplitsIntoChangesAndFiles) {
    std::vector<ChangeRow> rows = {change_row(3), file_row_from_item(file("//a", 1, "add")), change_row(2)};
    rows[2].label = "x"; // a change whose label is no number contributes nothing
    EXPECT_EQ(change_numbers_of(rows), std::vector<std::int64_t>{3});
    const SplitRows split = split_change_rows(rows);
    EXPECT_EQ(labels(split.changes), (std::vector<std::string>{"3", "x"}));
    EXPECT_EQ(labels(split.others), std::vector<std::string>{"//a"});
}

// The label joins at most five numbers with ", " and ends with "..." when there are more, while
// the tooltip lists them all one per line. The initial description is the first row's description,
// or the catalogue placeholder when it is empty or there are no rows.
TEST(ChangeRows, DescriptionWindowTexts) {
    hvui::i18n::set_current_locale("en");
    EXPECT_EQ(numbers_label_text({}), "");
    EXPECT_EQ(numbers_label_text({1, 2, 3, 4, 5}), "1, 2, 3, 4, 5");
    EXPECT_EQ(numbers_label_text({1, 2, 3, 4, 5, 6, 7}), "1, 2, 3, 4, 5, ...");
    EXPECT_EQ(numbers_tooltip_text({1, 2, 3, 4, 5, 6, 7}), "1\n2\n3\n4\n5\n6\n7");
    EXPECT_EQ(initial_description({change_row(1, "first\nsecond")}), "first\nsecond");
    EXPECT_EQ(initial_description({change_row(1)}), "Type New Description Here");
    EXPECT_EQ(initial_description({}), "Type New Description Here");
}

} // namespace
