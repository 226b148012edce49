/*
 * Checks the pure helpers behind the history, find and workspace tabs, and the shared paging
 * reader, with no widgets or server. The tests cover how a history version or a workspace becomes
 * a display row, and how paging and find inputs are parsed, with the first fault reported. They
 * also cover how fresh workspace rows merge by name into current ones and which menu items a
 * selection count offers. Most tests are tables of cases; the others build a value by hand and
 * compare the helper's result field by field.
 */
#include "hvlib/src/path.hpp"
#include "hvui/src/ui/tabs/find/find_input.hpp"
#include "hvui/src/ui/tabs/history/history_row.hpp"
#include "hvui/src/ui/tabs/paging.hpp"
#include "hvui/src/ui/tabs/workspace/workspace_rows.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using hvlib::proto::FileHistoryVersion;
using hvlib::proto::WorkspaceItem;

// Each newline becomes a space while a carriage return stays, so "first\r\nsecond\nthird" reads
// "first\r second third". Numbers become text, including the negative change, and the time goes
// through the same local-time formatter.
TEST(HistoryRows, EachFieldOfAVersion) {
    FileHistoryVersion full;
    full.version = 4;
    full.op = "edit";
    full.time = 1'700'000'000'005;
    full.submitted_user = "bob";
    full.submitted_host = "h";
    full.submitted_workspace = "w";
    full.size = 12;
    full.change = -7;
    full.desc = "first\r\nsecond\nthird";
    const auto row = hvui::ui::tabs::history::format_history_row(full);
    EXPECT_EQ(row.version, 4);
    EXPECT_EQ(row.op, "edit");
    EXPECT_EQ(row.change, "-7");
    EXPECT_EQ(row.user, "bob");
    EXPECT_EQ(row.host, "h");
    EXPECT_EQ(row.workspace, "w");
    EXPECT_EQ(row.size, "12");
    EXPECT_EQ(row.description, "first\r second third"); // a carriage return stays
    EXPECT_EQ(row.time, hvlib::path::format_local_time(1'700'000'000'005));
    EXPECT_EQ(hvui::ui::tabs::history::history_icon_name(row), "op_edit");

    // A version with only its number set formats to a row equal to a default row with that number,
    // so every other field stays empty. An empty op gives the "error" icon.
    FileHistoryVersion bare;
    bare.version = 9;
    const auto empty = hvui::ui::tabs::history::format_history_row(bare);
    hvui::ui::tabs::history::HistoryRow only_version;
    only_version.version = 9;
    EXPECT_EQ(empty, only_version);
    EXPECT_EQ(hvui::ui::tabs::history::history_icon_name(empty), "error");

    // An op with no matching icon name falls back to "error" as well.
    bare.op = "branch"; // no icon of that name
    EXPECT_EQ(hvui::ui::tabs::history::history_icon_name(hvui::ui::tabs::history::format_history_row(bare)),
              "error");
}

// The spec is the path, then #, then the version, for depot and local paths alike.
TEST(HistoryRows, FileSpecOfAVersion) {
    EXPECT_EQ(hvui::ui::tabs::history::history_file_spec("//proj/a.txt", 3), "//proj/a.txt#3");
    EXPECT_EQ(hvui::ui::tabs::history::history_file_spec("C:/work/a.txt", 4), "C:/work/a.txt#4");
}

// Both texts must parse as signed integers, and a leading + or - is allowed. Max is read first, so
// "12a" with an empty offset reports the digit fault, while "1" with an empty offset reports the
// empty offset.
TEST(Paging, BothNumbersOrTheFirstFault) {
    struct Case {
        std::string max, offset;
        std::optional<hvui::ui::tabs::Paging> paging;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"200", "0", hvui::ui::tabs::Paging{200, 0}, ""},
        {"+5", "-1", hvui::ui::tabs::Paging{5, -1}, ""},
        {"", "0", std::nullopt, "cannot parse integer from empty string"},
        {"12a", "", std::nullopt, "invalid digit found in string"},
        {"1", "", std::nullopt, "cannot parse integer from empty string"},
        {"99999999999999999999", "0", std::nullopt, "number too large to fit in target type"},
    };
    for (const auto& c : cases) {
        const auto got = hvui::ui::tabs::read_paging(c.max, c.offset);
        if (c.paging) {
            ASSERT_TRUE(got) << c.max;
            EXPECT_EQ(*got, *c.paging);
        } else {
            ASSERT_FALSE(got) << c.max;
            EXPECT_EQ(got.error().detail, c.error) << c.max << " / " << c.offset;
        }
    }
}

// The path must start with // and may end in spaces, but a leading space fails. The path is
// checked first, so an empty path and name report the path. A name of only spaces passes; only an
// empty name is a problem.
TEST(FindInput, PathFirstThenKeyword) {
    struct Case {
        std::string path, name;
        std::optional<std::string> problem;
    };
    const std::vector<Case> cases = {
        {"//", "a", std::nullopt},
        {"//depot/  ", "a", std::nullopt},
        {" //depot/", "a", "path_should_be_start_with_slash"},
        {"/depot/", "a", "path_should_be_start_with_slash"},
        {"", "", "path_should_be_start_with_slash"},
        {"//depot/", "", "find_name_is_empty"},
        {"//depot/", "   ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hvui::ui::tabs::find::find_input_problem(c.path, c.name), c.problem)
            << "[" << c.path << "]";
}

// Text that does not parse as a signed integer, including an overflow, gives 500 with a complaint,
// and a negative number is kept. The complaint quotes the text, so an empty text leaves two spaces
// before "to digit".
TEST(FindInput, MaximumFallsBackTo500) {
    struct Case {
        std::string text;
        std::int64_t value;
        bool complaint;
    };
    const std::vector<Case> cases = {
        {"200", 200, false},
        {"-5", -5, false},
        {"", 500, true},
        {"12a", 500, true},
        {"99999999999999999999", 500, true},
    };
    for (const auto& c : cases) {
        const auto max = hvui::ui::tabs::find::read_find_max(c.text);
        EXPECT_EQ(max.value, c.value) << c.text;
        EXPECT_EQ(max.complaint.has_value(), c.complaint) << c.text;
    }
    EXPECT_EQ(hvui::ui::tabs::find::read_find_max("").complaint,
              "failed to convert Max Display Number  to digit, use default");
    // The icon depends on the second field: true gives the delete icon, false the text file icon.
    EXPECT_EQ(hvui::ui::tabs::find::find_icon_name({"//a", true}), "op_delete");
    EXPECT_EQ(hvui::ui::tabs::find::find_icon_name({"//a", false}), "text_file");
}

// User, host and time are fixed, so only name and description vary between rows.
WorkspaceItem workspace_item(std::string name, std::string description = "") {
    WorkspaceItem item;
    item.name = std::move(name);
    item.user = "alice";
    item.host = "h";
    item.description = std::move(description);
    item.time = 1'700'000'000'000;
    return item;
}

std::vector<std::string> names(const std::vector<hvui::ui::tabs::workspace::HWorkspaceItem>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows)
        out.push_back(row.name);
    return out;
}

// Description newlines become spaces as in history rows, and the raw time is kept in time_order
// beside its formatted text.
TEST(WorkspaceRows, RowOfAWorkspace) {
    const auto row = hvui::ui::tabs::workspace::make_workspace_row(workspace_item("ws", "a\r\nb\nc"));
    EXPECT_EQ(row.name, "ws");
    EXPECT_EQ(row.desc, "a\r b c");
    EXPECT_EQ(row.time, hvlib::path::format_local_time(1'700'000'000'000));
    EXPECT_EQ(row.time_order, 1'700'000'000'000);
}

// Rows are matched by name. A fresh name already current goes to update, a fresh name not current
// goes to add, and a current name missing from the fresh rows goes to remove. A repeated new name
// is added twice, so fresh rows are not deduplicated.
TEST(WorkspaceRows, MergeByName) {
    using hvui::ui::tabs::workspace::make_workspace_row;
    using hvui::ui::tabs::workspace::plan_workspace_merge;
    const std::vector current = {make_workspace_row(workspace_item("a")),
                                 make_workspace_row(workspace_item("b"))};
    struct Case {
        const char* what;
        std::vector<std::string> fresh;
        std::vector<std::string> add, update, remove;
    };
    const std::vector<Case> cases = {
        {"the same names", {"a", "b"}, {}, {"a", "b"}, {}},
        {"an empty answer", {}, {}, {}, {"a", "b"}},
        {"a renamed workspace", {"a", "c"}, {"c"}, {"a"}, {"b"}},
        {"a new name twice", {"a", "b", "d", "d"}, {"d", "d"}, {"a", "b"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<hvui::ui::tabs::workspace::HWorkspaceItem> fresh;
        for (const auto& name : c.fresh)
            fresh.push_back(make_workspace_row(workspace_item(name)));
        const auto merge = plan_workspace_merge(current, fresh);
        EXPECT_EQ(names(merge.add), c.add) << c.what;
        EXPECT_EQ(names(merge.update), c.update) << c.what;
        EXPECT_EQ(names(merge.remove), c.remove) << c.what;
    }
}

// One selected row adds View and Edit, several rows add only Delete besides New, and none leaves
// New and Refresh. The delete question lists the names one per line with no trailing newline.
TEST(WorkspaceRows, MenuByNumberOfSelectedRows) {
    using enum hvui::ui::tabs::workspace::WorkspaceMenuItem;
    using hvui::ui::tabs::workspace::workspace_menu;
    using Items = std::vector<hvui::ui::tabs::workspace::WorkspaceMenuItem>;
    EXPECT_EQ(workspace_menu(0), (Items{New, Separator, Refresh}));
    EXPECT_EQ(workspace_menu(1), (Items{View, Separator, New, Edit, Delete, Separator, Refresh}));
    EXPECT_EQ(workspace_menu(3), (Items{New, Separator, Delete, Separator, Refresh}));
    EXPECT_EQ(hvui::ui::tabs::workspace::delete_question_text({"a", "b", "c"}), "a\nb\nc");
}

} // namespace
