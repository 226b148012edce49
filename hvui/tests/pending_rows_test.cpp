/*
 * Tests the helpers behind the pending tab's rows by calling each with fixed inputs and comparing
 * the result. They cover reading stored row kinds, parsing paging numbers and row labels, building
 * the change filter, ordering sibling rows, comparing rows, merge plans, context menus, drops,
 * selections and the texts of the edit windows. The fixture sets the English locale before each
 * test and captures log records for the test's life. Tests read those records by target to check
 * what was logged and under which target.
 */
#include "hvui/src/i18n/message_catalogue.hpp"
#include "hvui/src/filetree/drag_paths.hpp"
#include "hvui/src/ui/tabs/change_query.hpp"
#include "hvui/src/ui/tabs/paging.hpp"
#include "hvui/src/ui/tabs/pending/pending_rows.hpp"
#include "testsupport/log_capture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace hvui::ui::tabs::pending;
using hvui::LoginInfo;
using K = PendingRowKind;

class PendingRows : public ::testing::Test {
  protected:
    // Every test starts in English, so the row texts and log messages below compare as written.
    void SetUp() override { hvui::i18n::set_current_locale("en"); }
    hvtest::LogCapture log;

    // The capture keeps growing over the whole test, so callers that need the records of one call
    // first take a count and compare only what comes after it.
    std::vector<std::string> messages(const std::string& target) const {
        std::vector<std::string> out;
        for (const auto& record : log.records())
            if (record.target == target) out.push_back(record.message);
        return out;
    }
};

// Stored values 0 to 7 read back as the same kind. Any larger value, up to one near the top of the
// 32-bit range, reads as More.
TEST_F(PendingRows, StoredKindsReadBackAndUnknownOnesReadAsMore) {
    for (std::uint32_t stored = 0; stored < 8; ++stored)
        EXPECT_EQ(static_cast<std::uint32_t>(pending_row_kind(stored)), stored);
    EXPECT_EQ(pending_row_kind(8), K::More);
    EXPECT_EQ(pending_row_kind(4000000000u), K::More);
}

TEST_F(PendingRows, NumbersOfTheEntriesKeepTheParserTexts) {
    struct Case {
        std::string max, offset;
        std::optional<std::string> error;
    };
    // A case with an error must fail with exactly that detail text. A case without one must parse;
    // "+7" and "-3" show that a leading sign is accepted.
    const std::vector<Case> cases = {
        {"20", "0", std::nullopt},
        {"", "0", "cannot parse integer from empty string"},
        {"abc", "0", "invalid digit found in string"},
        {"20", "x", "invalid digit found in string"},
        {"99999999999999999999", "0", "number too large to fit in target type"},
        {"20", "-99999999999999999999", "number too small to fit in target type"},
        {"+7", "-3", std::nullopt},
    };
    for (const auto& c : cases) {
        auto paging = hvui::ui::tabs::read_paging(c.max, c.offset);
        if (c.error) {
            ASSERT_FALSE(paging) << c.max << " / " << c.offset;
            EXPECT_EQ(paging.error().detail, *c.error);
        } else {
            EXPECT_TRUE(paging) << c.max << " / " << c.offset;
        }
    }
    // Spaces around the number are accepted here and leave no log record.
    EXPECT_EQ(files_max_display(" 20 "), 20);
    EXPECT_TRUE(messages(std::string(k_log_target)).empty());
    // Each bad input falls back to 500 and writes its own record, so two failures give two
    // identical messages.
    EXPECT_EQ(files_max_display("abc"), 500);
    EXPECT_EQ(files_max_display(""), 500);
    EXPECT_EQ(messages(std::string(k_log_target)),
              (std::vector<std::string>{"invalid number for Max Display Number, use default value 500",
                                        "invalid number for Max Display Number, use default value 500"}));
}

// Both change-list tabs read the numbers of their expanded rows with one
// function, each logging under its own target.
TEST_F(PendingRows, ExpandedLabelsThatAreNoNumbersAreLoggedUnderTheTabsTargetAndLeftOut) {
    struct Case {
        std::string target;
        std::vector<std::string> labels;
        std::vector<std::int64_t> numbers;
        std::vector<std::string> logged;
    };
    // Each case names the target the parser logs under, the labels given, the numbers kept and the
    // messages expected.
    const Case cases[] = {
        {std::string(k_log_target), {"12", "x7", "34"}, {12, 34}, {"failed to convert x7 to digit"}},
        {"hvui::ui::tabs::submit", {"3", "x", "-1"}, {3, -1}, {"failed to convert x to digit"}},
        {"hvui::ui::tabs::submit", {" 5", ""}, {}, {"failed to convert  5 to digit", "failed to convert  to digit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // Two cases log under the same target, so the earlier count keeps the first case's records
        // out of the second comparison.
        const auto before = messages(c.target).size();
        // Unlike files_max_display, this parser trims nothing: " 5" and "" are logged and left
        // out, while "-1" is kept.
        EXPECT_EQ(hvui::ui::tabs::parse_change_numbers(c.labels, c.target), c.numbers);
        const auto all = messages(c.target);
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.logged);
    }
}

TEST_F(PendingRows, TheFilterKindDecidesWhichFieldIsAskedFor) {
    using hvui::ui::tabs::change_filter;
    using hvui::ui::tabs::ChangeFilter;
    const LoginInfo login{"srv:1", "alice", "ws", "uid"};
    // The host callback is asked only where the filter needs a host; here it always yields "box".
    auto host = [] { return hvlib::Result<std::string>("box"); };
    struct Case {
        std::string kind, text;
        ChangeFilter expected; // user, workspace, host
    };
    // "Current" ignores the text and fills all three fields from the login and the host callback.
    // "User", "Host" and "Workspace" each put the text into one field. An empty "User" text gives
    // an empty filter.
    const std::vector<Case> cases = {
        {"Current", "ignored", {"alice", "ws", "box"}},
        {"User", "", {}},
        {"User", "bob", {"bob", "", ""}},
        {"Host", "h1", {"", "", "h1"}},
        {"Workspace", "w1", {"", "w1", ""}},
        {"Other", "", {}},
        {"Other", "zz", {}},
    };
    for (const auto& c : cases) {
        auto filters = change_filter({.filter_kind = c.kind, .filter_text = c.text, .max_display_number = 200,
                                      .offset = 0, .ascending = true},
                                     login, k_log_target, host);
        ASSERT_TRUE(filters) << c.kind;
        EXPECT_EQ(*filters, c.expected) << c.kind << " " << c.text;
    }
    // Only one record comes from the two "Other" cases: with empty text the unknown kind is not
    // logged.
    EXPECT_EQ(messages(std::string(k_log_target)), (std::vector<std::string>{"unknown filter type: Other"}));

    // A failing host callback makes the whole filter fail with the callback's own detail text.
    auto no_host = [] { return hvlib::Result<std::string>(hvlib::fail("no host name")); };
    auto failed = change_filter({.filter_kind = "Current", .filter_text = "", .max_display_number = 0,
                                 .offset = 0, .ascending = true},
                                login, k_log_target, no_host);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().detail, "no host name");
}

TEST_F(PendingRows, SiblingsStandByKindThenNumberOrLabelAndTheStoreInverts) {
    // Builds a sort key from a kind's stored number and a label.
    auto key = [](K kind, std::string label) { return SortKey{static_cast<std::uint32_t>(kind), label}; };
    struct Case {
        SortKey a, b;
        int ascending, descending;
    };
    // In the first case, 9 sorts before 10 because pending labels compare as numbers; as text,
    // "10" would come first.
    const std::vector<Case> cases = {
        {key(K::Pending, "9"), key(K::Pending, "10"), -1, -1},     // numbers, whatever the flag
        {key(K::Pending, "x"), key(K::Pending, "10"), 0, 0},       // not a number: equal
        {key(K::File, "//a"), key(K::File, "//b"), -1, 1},         // labels, reversed by the flag
        {key(K::File, "//a"), key(K::File, "//ab"), -1, 1},        // a prefix first
        {key(K::File, "//z"), key(K::FileCount, "C"), -1, 1},      // kinds, reversed by the flag
        {SortKey{std::nullopt, "a"}, key(K::File, "b"), 0, 0},     // unreadable kind
        {key(K::File, "a"), SortKey{1, std::nullopt}, 0, 0},       // unreadable label
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compare_rows(c.a, c.b, true), c.ascending);
        EXPECT_EQ(compare_rows(c.a, c.b, false), c.descending);
    }
    // The store sorting descending inverts the result: the children keep
    // their ascending order, the pendings follow the chosen direction.
    EXPECT_EQ(-compare_rows(key(K::File, "//z"), key(K::FileCount, "C"), false), -1);
    EXPECT_EQ(-compare_rows(key(K::Pending, "9"), key(K::Pending, "10"), false), 1);
}

// Comparison takes the label trimmed and the description as shown. It also treats pending and time
// set to -1 as equal to the written row's unset values.
TEST_F(PendingRows, ARowReadBackEqualsTheRowWritten) {
    PendingRow written;
    written.kind = K::Pending;
    written.label = " 12 ";
    written.description = "two\nlines\r\nhere";
    PendingRow read = written;
    read.label = "12";
    read.description = "two lines\r here";
    read.pending = -1;
    read.time = -1;
    EXPECT_EQ(written, read);
    // An empty version is a present value, so it no longer matches the written row's absent one.
    read.version = "";
    EXPECT_NE(written, read) << "an empty text is not an absent one";
    // Each "\n" becomes a space and "\r" is kept, so "a\nb\r\nc" turns into "a b\r c".
    EXPECT_EQ(description_as_shown("a\nb\r\nc"), "a b\r c");
}

// Both count rows carry the same text and are told apart only by their kind.
TEST_F(PendingRows, CountRowsAndMarkers) {
    EXPECT_EQ(file_count_row(0).label, "Contains files: 0");
    EXPECT_EQ(shelve_count_row(12).label, "Contains files: 12");
    EXPECT_EQ(file_count_row(3).kind, K::FileCount);
    EXPECT_EQ(shelve_count_row(3).kind, K::ShelveCount);
    EXPECT_EQ(loading_row().label, "Loading...");
    EXPECT_EQ(bookshelf_row().label, "Book Shelf");
    EXPECT_EQ(more_row().label, "...");
}

TEST_F(PendingRows, PendingRowsAreTintedByOwner) {
    const LoginInfo login{"srv", "alice", "ws", "uid"};
    hvlib::proto::ChangeInfo own{.change = 5, .status = 0, .user = "alice", .host = "box", .workspace = "ws",
                                 .desc = "d", .time = 0};
    auto other = own;
    other.host = "elsewhere";
    // The third argument is the local host. The second change has the same user and workspace but
    // another host, which is enough to tint it as Other.
    const auto own_row = pending_row_from_change(own, login, std::string("box"));
    EXPECT_EQ(own_row.label, "5");
    EXPECT_EQ(own_row.pending, 5);
    EXPECT_EQ(own_row.icon.tint, hvui::ui::tabs::submit::Owner::Own);
    EXPECT_EQ(pending_row_from_change(other, login, std::string("box")).icon.tint,
              hvui::ui::tabs::submit::Owner::Other);
}

// Rows are matched by label. Unchanged rows give an empty plan, a changed version gives a rewrite,
// a missing label gives a removal by label, and a new label gives an append.
TEST_F(PendingRows, AnAnswerThatChangesNothingRewritesNothing) {
    std::vector<PendingRow> present = {shelved_file_row("//a"), shelved_file_row("//b")};
    auto same = plan_file_merge(present, present);
    EXPECT_TRUE(same.append.empty());
    EXPECT_TRUE(same.rewrite.empty());
    EXPECT_TRUE(same.remove.empty());

    auto changed = present;
    changed[0].version = "1|2";
    changed.erase(changed.begin() + 1);
    changed.push_back(shelved_file_row("//c"));
    auto merge = plan_file_merge(present, changed);
    ASSERT_EQ(merge.append.size(), 1u);
    EXPECT_EQ(merge.append[0].label, "//c");
    ASSERT_EQ(merge.rewrite.size(), 1u);
    EXPECT_EQ(merge.rewrite[0].label, "//a");
    EXPECT_EQ(merge.remove, (std::vector<std::string>{"//b"}));

    // Shelf rows are plain labels: those only in the answer are appended, and those only present
    // are removed.
    auto shelf = plan_shelf_merge({"//a", "//b"}, {"//b", "//c"});
    EXPECT_EQ(shelf.append, (std::vector<std::string>{"//c"}));
    EXPECT_EQ(shelf.remove, (std::vector<std::string>{"//a"}));
}

TEST_F(PendingRows, TheMenuFollowsTheKindsOfTheMenuRows) {
    struct Case {
        bool on_row;
        std::vector<K> kinds;
        PendingMenu menu;
    };
    // Off a row, the menu is always EmptySpace. On rows, the mix of kinds decides: a File among
    // pendings gives the File menu, a Bookshelf beside a Pending gives none, and marker rows give
    // none.
    const std::vector<Case> cases = {
        {false, {K::Pending}, PendingMenu::EmptySpace},
        {true, {K::Pending, K::Pending}, PendingMenu::Pending},
        {true, {K::Pending, K::File}, PendingMenu::File},
        {true, {K::Bookshelf}, PendingMenu::Bookshelf},
        {true, {K::Bookshelf, K::Pending}, PendingMenu::None},
        {true, {K::ShelvedFile, K::Pending}, PendingMenu::ShelvedFile},
        {true, {K::FileCount}, PendingMenu::None},
        {true, {K::Loading}, PendingMenu::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_pending_menu(c.on_row, c.kinds), c.menu);

    // Separators have an empty key and are written as "|" so their places can be compared.
    auto keys = [](PendingMenu menu) {
        std::vector<std::string> out;
        for (const auto& entry : menu_entries(menu))
            out.emplace_back(entry.key.empty() ? "|" : entry.key);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(keys(PendingMenu::EmptySpace), V{"new_pending__"});
    EXPECT_EQ(keys(PendingMenu::Pending), (V{"submit", "|", "revert", "revert_if_unchanged", "|", "new_pending__",
                                             "edit_pending__", "delete_pending", "view_pending__", "|", "shelve"}));
    EXPECT_EQ(keys(PendingMenu::File), (V{"submit", "|", "lock", "unlock", "|", "revert", "revert_if_unchanged", "|",
                                          "show_in_arc", "|", "open_path", "|", "shelve"}));
    EXPECT_EQ(keys(PendingMenu::Bookshelf), (V{"get", "unshelve"}));
    EXPECT_EQ(keys(PendingMenu::ShelvedFile), (V{"get", "unshelve", "show_in_arc"}));
    EXPECT_TRUE(keys(PendingMenu::None).empty());
    // The File and Pending menus both end in the shelve entry, each with its own action.
    EXPECT_EQ(menu_entries(PendingMenu::File).back().action, PendingAction::ShelveFiles);
    EXPECT_EQ(menu_entries(PendingMenu::Pending).back().action, PendingAction::ShelvePending);
}

TEST_F(PendingRows, ADropMovesOntoPendingsShelvesOntoShelvesAndIgnoresMarkers) {
    // Pending, file and file-count rows take a move; the three shelf kinds take a shelve; loading
    // and "more" rows take nothing.
    const std::vector<std::pair<K, DropAction>> cases = {
        {K::Pending, DropAction::Move},       {K::File, DropAction::Move},
        {K::FileCount, DropAction::Move},     {K::ShelvedFile, DropAction::Shelve},
        {K::Bookshelf, DropAction::Shelve},   {K::ShelveCount, DropAction::Shelve},
        {K::Loading, DropAction::Nothing},    {K::More, DropAction::Nothing},
    };
    for (const auto& [kind, action] : cases)
        EXPECT_EQ(drop_action(kind), action) << static_cast<int>(kind);

    // What a drop keeps: Base64 of UTF-8 paths of the server's tree or of the
    // workspace; file URIs of other applications and paths elsewhere go.
    const std::vector<std::string> paths = {"//depot/a.txt", "/ws/root/b.txt", "/etc/passwd"};
    // Three paths are encoded, then two entries that were not produced by the encoder are added.
    // Only the depot path and the path under "/ws/root/" come back, so "/etc/passwd" is dropped
    // although it was encoded.
    auto uris = hvui::ui::treeview::encode_drag_paths(paths);
    uris.push_back("file:///home/x");
    uris.push_back("/w==");
    EXPECT_EQ(hvui::ui::treeview::decode_drag_paths(uris, "/ws/root/"),
              (std::vector<std::string>{"//depot/a.txt", "/ws/root/b.txt"}));
}

// The files of the queried pendings come first in their order, then the labels of the selected
// rows. "//b" appears in both but is kept only at its first place.
TEST_F(PendingRows, SelectionPathsComeOnceInTheirFirstPlace) {
    std::vector<hvlib::proto::PendingFileInfo> files(2);
    files[0].change = 1;
    files[0].file_list = {"//a", "//b"};
    files[1].change = 2;
    files[1].file_list = {"//c"};
    PendingRow b = shelved_file_row("//b");
    b.kind = K::File;
    EXPECT_EQ(selection_paths(files, {b, shelved_file_row("//d")}),
              (std::vector<std::string>{"//a", "//b", "//c", "//d"}));

    PendingRow pending;
    pending.kind = K::Pending;
    pending.label = "12";
    PendingRow bad = pending;
    bad.label = "x";
    // Rows of kind Pending go to the pendings even when their label is no number.
    // pending_numbers_of then skips the label "x" and keeps only 12.
    auto split = split_pending_rows({pending, b, bad});
    EXPECT_EQ(split.pendings.size(), 2u);
    EXPECT_EQ(split.others.size(), 1u);
    EXPECT_EQ(pending_numbers_of(split.pendings), (std::vector<std::int64_t>{12}));
}

TEST_F(PendingRows, PathsAreGroupedUnderTheirOwnPending) {
    // Groups follow the order in which each pending number first appears, and paths keep their
    // order within a group.
    EXPECT_EQ(group_by_pending({{7, "//a"}, {3, "//b"}, {7, "//c"}}),
              (std::vector<PendingPaths>{{7, {"//a", "//c"}}, {3, {"//b"}}}));
    EXPECT_TRUE(group_by_pending({}).empty());
}

TEST_F(PendingRows, EditWindowsStartWithTheOwnDescriptionAndWriteOnlyAChange) {
    // The label shows at most five numbers and marks the rest with ", ...". The tooltip puts one
    // number on each line.
    EXPECT_EQ(pendings_label_text({101, 102, 103, 104, 105}), "101, 102, 103, 104, 105");
    EXPECT_EQ(pendings_label_text({101, 102, 103, 104, 105, 106, 107}), "101, 102, 103, 104, 105, ...");
    EXPECT_EQ(pendings_tooltip_text({1, 2, 3}), "1\n2\n3");
    // The own description is offered only when exactly one pending is edited and it has one.
    // Otherwise the default text is used.
    EXPECT_EQ(edit_initial_description(1, std::string("fix it\nnow")), "fix it\nnow");
    EXPECT_EQ(edit_initial_description(1, std::nullopt), "New pending description");
    EXPECT_EQ(edit_initial_description(2, std::string("fix")), "New pending description");
    // A write happens only when the text differs from the initial one.
    EXPECT_FALSE(edit_writes("New pending description", "New pending description"));
    EXPECT_TRUE(edit_writes("New pending description", "better"));
}

} // namespace
