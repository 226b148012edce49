/*
 * Checks the JSON readers for change records against exact results and exact error texts. Each
 * record type can be read from an object with named members in any order, or from a positional
 * array. The list readers take one reply holding either form per element, and they fail as a whole
 * on the first bad element. Required fields must be present and non-null, while optional ones
 * become empty when absent or null. Every error text ends with the line and column where reading
 * stopped.
 */
#include "hvlib/src/proto/change_records.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace hvlib::proto;

// Gives the reader's error detail, or "<read>" when reading succeeded, so an unexpected success
// shows up as a readable mismatch against the wanted error text.
template <class T> std::string error_text(const hvlib::Result<T>& result) {
    return result ? std::string("<read>") : result.error().detail;
}

// Object form of one complete workspace item, split over two raw literals. The JSON escapes \n in
// mapping and description must become real newlines to equal the expected record.
const char* const full_workspace =
    R"({"id":3,"name":"ws","root":"/home/u/ws/","mapping":"//a/... --> ./a/...\n","description":"line1\nline2",)"
    R"("lock":0,"user":"u","host":"h","time":1735984791250})";

// Object form, array form and a list mixing both must all give records equal to one expected
// value.
TEST(WorkspaceItemReading, ObjectAndArrayFormsGiveTheSameRecord) {
    const WorkspaceItem expected{3,   "ws", "/home/u/ws/", "//a/... --> ./a/...\n", "line1\nline2", 0,
                                 "u", "h",  1735984791250};
    auto object = parse_workspace_item(full_workspace);
    ASSERT_TRUE(object) << object.error().detail;
    EXPECT_EQ(*object, expected);

    auto array = parse_workspace_item(
        R"([3,"ws","/home/u/ws/","//a/... --> ./a/...\n","line1\nline2",0,"u","h",1735984791250])");
    ASSERT_TRUE(array) << array.error().detail;
    EXPECT_EQ(*array, expected);

    // The second list element uses array form with empty texts and a negative time, and it is read
    // as given.
    auto list = parse_workspace_item_list(std::string("[") + full_workspace +
                                          ",[4,\"b\",\"\",\"\",\"\",1,\"\",\"\",-5]]");
    ASSERT_TRUE(list) << list.error().detail;
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0], expected);
    EXPECT_EQ((*list)[1], (WorkspaceItem{4, "b", "", "", "", 1, "", "", -5}));
}

// When several fields are missing, only the first in declaration order is named. The column is
// where the closing brace ends the object, for example column 2 for "{}".
TEST(WorkspaceItemReading, MissingFieldsAreNamedInFieldOrder) {
    struct Row {
        const char* name;
        std::string json;
        std::string error;
    };
    // "lock as text" fails on the member's value type before any check for missing fields, at
    // column 11 just past the string. Member names are matched case-sensitively, so "ID" is
    // skipped as unknown and id counts as missing.
    const std::vector<Row> rows = {
        {"empty object", "{}", "missing field `id` at line 1 column 2"},
        {"no root and no lock",
         R"({"id":1,"name":"n","mapping":"","description":"","user":"","host":"","time":0})",
         "missing field `root` at line 1 column 78"},
        {"id in capitals is another member",
         R"({"ID":1,"name":"n","root":"","mapping":"","description":"","lock":0,"user":"","host":"","time":0})",
         "missing field `id` at line 1 column 97"},
        {"lock as text", R"({"lock":"0"})", "invalid type: string \"0\", expected i64 at line 1 column 11"},
        {"required text null", R"({"id":1,"name":null})",
         "invalid type: null, expected a string at line 1 column 19"},
        {"required integer null", R"({"id":null})", "invalid type: null, expected i64 at line 1 column 10"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(error_text(parse_workspace_item(row.json)), row.error) << row.name;
    }
}

// Each row must read as a one-element list whose record equals the expected one. Fields other than
// change are optional, member order is free, member names are matched after escapes are decoded,
// and unknown members are skipped with their nested values even when repeated.
TEST(ChangeInfoReading, OnlyChangeIsRequired) {
    struct Row {
        const char* name;
        std::string json;
        ChangeInfo expected;
    };
    const std::vector<Row> rows = {
        {"change alone", R"([{"change":5}])", {5, {}, {}, {}, {}, {}, {}}},
        {"optional fields null",
         R"([{"change":5,"status":null,"user":null,"desc":null,"time":null}])",
         {5, {}, {}, {}, {}, {}, {}}},
        {"all fields",
         R"([{"time":9,"desc":"d","workspace":"w","host":"h","user":"u","status":1,"change":5}])",
         {5, 1, "u", "h", "w", "d", 9}},
        {"array with nulls", R"([[5,null,null,null,null,null,null]])", {5, {}, {}, {}, {}, {}, {}}},
        {"escaped name sets change", R"([{"\u0063hange":5}])", {5, {}, {}, {}, {}, {}, {}}},
        {"unknown member twice with arrays of objects",
         R"([{"extra":[{"a":1},{"b":[2]}],"change":5,"extra":[{"a":1},{"b":[2]}]}])",
         {5, {}, {}, {}, {}, {}, {}}},
    };
    for (const auto& row : rows) {
        auto read = parse_change_info_list(row.json);
        ASSERT_TRUE(read) << row.name << ": " << read.error().detail;
        ASSERT_EQ(read->size(), 1u) << row.name;
        EXPECT_EQ(read->front(), row.expected) << row.name;
    }
}

// Any fault makes the list reader return only an error. A repeated member fails even with an equal
// value, array form needs exactly seven elements, and the reply itself must be a single JSON array
// with nothing after it.
TEST(ChangeInfoReading, FaultsFailTheWholeList) {
    struct Row {
        const char* name;
        std::string json;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"desc twice with equal values", R"([{"change":5,"desc":"a","desc":"a"}])",
         "duplicate field `desc` at line 1 column 30"},
        {"array of one element", "[[5]]",
         "invalid length 1, expected struct ChangeInfo with 7 elements at line 1 column 4"},
        {"array of eight elements", "[[5,null,null,null,null,null,null,null]]",
         "invalid length: more than 7 elements, expected struct ChangeInfo with 7 elements at line 1 column "
         "38"},
        {"comma before the closing bracket", R"([{"change":5},])",
         "syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal at line 1 "
         "column 15"},
        {"list reply of null", "null", "invalid type: null, expected a sequence at line 1 column 4"},
        {"list reply of an object", R"({"change":5})",
         "invalid type: map, expected a sequence at line 1 column 1"},
        {"second good element after a bad one", R"([{"change":"5"},{"change":6}])",
         "invalid type: string \"5\", expected i64 at line 1 column 14"},
        {"second value after the list", "[] []", "trailing characters at line 1 column 4"},
        {"empty detail", "",
         "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at "
         "line 1 "
         "column 0"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(error_text(parse_change_info_list(row.json)), row.error) << row.name;
    }
}

// change must be a JSON integer that fits in a signed 64-bit value. Fractions, exponents, "-0",
// leading zeros, quoted numbers and null are refused, and 9223372036854775808 is refused as one
// past the maximum.
TEST(ChangeInfoReading, ChangeNumberIsStrict) {
    struct Row {
        std::string number;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"-9223372036854775808", true},
        {"0", true},
        {"9223372036854775807", true},
        {"9223372036854775808", false},
        {"1.0", false},
        {"2e3", false},
        {"-0", false},
        {"007", false},
        {"\"5\"", false},
        {"null", false},
    };
    for (const auto& row : rows) {
        // Builds a one-element list reply, for example [{"change":007}] for the "007" row.
        auto read = parse_change_info_list(R"([{"change":)" + row.number + "}]");
        EXPECT_EQ(read.has_value(), row.accepted) << row.number;
        // Printing the accepted value back must give the input text, so -9223372036854775808 must
        // come back unchanged rather than clamped or rounded.
        if (read && row.accepted) {
            EXPECT_EQ(std::to_string(read->front().change), row.number);
        }
    }
}

// Spaces, tabs, carriage returns and newlines around the array, and inside the empty brackets, are
// accepted.
TEST(ChangeInfoReading, WhiteSpaceAroundTheReplyIsAccepted) {
    auto read = parse_change_info_list(" \t\r\n[ ] \n");
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_TRUE(read->empty());
}

// Items in change_file_list may each be an object or a three-element array. An empty object and an
// all-null array both give a default item, so every item field is optional. desc and time are
// absent here and read as empty.
TEST(ChangeFileInfoReading, ItemsMayMixObjectAndArrayForms) {
    auto read = parse_change_file_info_list(
        R"([{"change":7,"user":"u","host":"h","workspace":"w","change_file_list":[)"
        R"({"arc_file":"//a","version":2,"op":"edit"},["//b",null,"add"],{},[null,null,null]]}])");
    ASSERT_TRUE(read) << read.error().detail;
    ASSERT_EQ(read->size(), 1u);
    const ChangeFileInfo& info = read->front();
    EXPECT_EQ(info.change, 7);
    EXPECT_EQ(info.desc, std::nullopt);
    EXPECT_EQ(info.time, std::nullopt);
    const std::vector<ChangeFileItem> expected = {{"//a", 2, "edit"}, {"//b", std::nullopt, "add"}, {}, {}};
    EXPECT_EQ(info.change_file_list, expected);
}

// change_file_list is required and must not be null, while an item must be an object or an array
// of exactly three elements.
TEST(ChangeFileInfoReading, RequiredFieldsAndItemFaults) {
    struct Row {
        const char* name;
        std::string json;
        std::string error;
    };
    const std::vector<Row> rows = {
        {"no file list", R"([{"change":7,"user":"u","host":"h","workspace":"w"}])",
         "missing field `change_file_list` at line 1 column 51"},
        {"file list null", R"([{"change_file_list":null}])",
         "invalid type: null, expected a sequence at line 1 column 25"},
        {"short item", R"([{"change_file_list":[["//a"]]}])",
         "invalid length 1, expected struct ChangeFileItem with 3 elements at line 1 column 29"},
        {"item as text", R"([{"change_file_list":["//a"]}])",
         "invalid type: string \"//a\", expected struct ChangeFileItem at line 1 column 27"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(error_text(parse_change_file_info_list(row.json)), row.error) << row.name;
    }
}

// PendingFileInfo array form has seven positions, and desc and time may be null. In PendingInfo,
// array form puts new_pending first, while object form maps by name in any order. arc_file_list is
// required, and file_list entries must be strings.
TEST(PendingReading, PendingFileInfoAndPendingInfo) {
    auto pendings = parse_pending_file_info_list(
        R"([{"change":12,"user":"u","host":"h","workspace":"w","desc":"fix","time":1,"file_list":["//a","//b"]},)"
        R"([13,"u","h","w",null,null,[]]])");
    ASSERT_TRUE(pendings) << pendings.error().detail;
    ASSERT_EQ(pendings->size(), 2u);
    EXPECT_EQ((*pendings)[0], (PendingFileInfo{12, "u", "h", "w", "fix", 1, {"//a", "//b"}}));
    EXPECT_EQ((*pendings)[1], (PendingFileInfo{13, "u", "h", "w", std::nullopt, std::nullopt, {}}));

    auto moved = parse_pending_info("[12,[]]");
    ASSERT_TRUE(moved) << moved.error().detail;
    EXPECT_EQ(*moved, (PendingInfo{12, {}}));
    auto named = parse_pending_info(R"({"arc_file_list":["//x"],"new_pending":3})");
    ASSERT_TRUE(named) << named.error().detail;
    EXPECT_EQ(*named, (PendingInfo{3, {"//x"}}));

    EXPECT_EQ(error_text(parse_pending_info(R"({"new_pending":3})")),
              "missing field `arc_file_list` at line 1 column 17");
    EXPECT_EQ(error_text(parse_pending_file_info_list(
                  R"([{"change":1,"user":"u","host":"h","workspace":"w","file_list":[1]}])")),
              "invalid type: integer `1`, expected a string at line 1 column 65");
}

// IdPath reads from either form. A bare string is not an item, and id is required.
TEST(IdPathReading, ListOfFilesToHash) {
    auto read = parse_id_path_list(R"([{"id":1,"file":"//a/b.txt"},[2,"//c"]])");
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(*read, (std::vector<IdPath>{{1, "//a/b.txt"}, {2, "//c"}}));
    EXPECT_EQ(error_text(parse_id_path_list(R"(["//a"])")),
              "invalid type: string \"//a\", expected struct IdPath at line 1 column 6");
    EXPECT_EQ(error_text(parse_id_path_list(R"([{"file":"//a"}])")),
              "missing field `id` at line 1 column 15");
}

} // namespace
