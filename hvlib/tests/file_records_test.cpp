/*
 * Checks the JSON readers of the protocol records. Each record reads alike from an object with
 * named fields in any order or from an array that lists the fields by position. A fault comes back
 * as one text that names the cause and ends with the line and column where reading stopped.
 * error_text turns any result into that text, or into a fixed marker when reading succeeded, so a
 * row that expects a fault compares unequal instead of reaching an error that is not there. Each
 * test pins which fields are required, which may be null or absent, and which JSON types a field
 * refuses.
 */
#include "hvlib/src/proto/file_records.hpp"
#include "hvlib/src/proto/index_path.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace hvlib::proto;

// result.error() may only be reached on a failed result, so a success maps to "<read>", a text no
// expected fault equals; the failing comparison then shows that the record was read.
template <class T> std::string error_text(const hvlib::Result<T>& result) {
    return result ? std::string("<read>") : result.error().detail;
}

TEST(AddEditReading, ObjectAndArrayFormsAreEqual) {
    // The same record spelled four ways: either field order, the positional array, and an unknown
    // field whose nested value is skipped without disturbing the two known fields.
    const std::vector<std::string> texts = {
        R"({"pending":12,"arc_file_list":["//depot/a.txt"]})",
        R"({"arc_file_list":["//depot/a.txt"],"pending":12})",
        R"([12,["//depot/a.txt"]])",
        R"({"pending":12,"extra":{"nested":{"list":[1,2,{"x":null}]}},"arc_file_list":["//depot/a.txt"]})",
    };
    for (const auto& text : texts) {
        // Both readers take every text here to the same values, so an add record and an edit
        // record share one layout of pending and arc_file_list.
        auto add = parse_add_info(text);
        ASSERT_TRUE(add) << text << ": " << add.error().detail;
        EXPECT_EQ(*add, (AddInfo{12, {"//depot/a.txt"}}));
        auto edit = parse_edit_info(text);
        ASSERT_TRUE(edit) << text << ": " << edit.error().detail;
        EXPECT_EQ(*edit, (EditInfo{12, {"//depot/a.txt"}}));
    }
}

TEST(AddEditReading, Faults) {
    struct Row {
        const char* name;
        std::string json;
        std::string error;
    };
    // The column is that of the last character read when the fault was found: in "[1,[],3]" the
    // extra 3 is character 7, and in the 2^63 row the 19 digits fill columns 12 to 30. A missing
    // field is reported at the closing brace, column 2 of "{}".
    const std::vector<Row> rows = {
        {"neither field", "{}", "missing field `pending` at line 1 column 2"},
        {"pending twice", R"({"pending":1,"pending":1,"arc_file_list":[]})",
         "duplicate field `pending` at line 1 column 22"},
        {"pending with a fraction", R"({"pending":1.0,"arc_file_list":[]})",
         "invalid type: floating point `1.0`, expected i64 at line 1 column 14"},
        {"pending of 2^63", R"({"pending":9223372036854775808,"arc_file_list":[]})",
         "number out of range at line 1 column 30"},
        {"list null", R"({"pending":1,"arc_file_list":null})",
         "invalid type: null, expected a sequence at line 1 column 33"},
        {"three elements", "[1,[],3]",
         "invalid length: more than 2 elements, expected struct AddInfo with 2 elements at line 1 column 7"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(error_text(parse_add_info(row.json)), row.error) << row.name;
    }
    // The edit reader cites its own record.
    EXPECT_EQ(error_text(parse_edit_info("[1]")),
              "invalid length 1, expected struct EditInfo with 2 elements at line 1 column 3");
}

TEST(DeleteReading, ItemsWithAndWithoutLocalFile) {
    // Items come as objects with client_file and mod_time absent, objects with both null, a
    // three-element array with nulls, and an object with the fields out of order; absent and null
    // read the same.
    auto read = parse_delete_info(
        R"({"pending":4,"delete_item_list":[{"arc_file":"//a"},{"arc_file":"//b","client_file":null,"mod_time":null},)"
        R"(["//c",null,null],{"mod_time":17,"client_file":"/w/d","arc_file":"//d"}]})");
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(read->pending, 4);
    const std::vector<DeleteItem> expected = {
        {"//a", std::nullopt, std::nullopt},
        {"//b", std::nullopt, std::nullopt},
        {"//c", std::nullopt, std::nullopt},
        {"//d", "/w/d", 17},
    };
    EXPECT_EQ(read->delete_item_list, expected);

    // The array form of an item needs all three positions even when the last two would be null;
    // column 40 is the bracket closing the one-element array.
    EXPECT_EQ(error_text(parse_delete_info(R"({"pending":4,"delete_item_list":[["//a"]]})")),
              "invalid length 1, expected struct DeleteItem with 3 elements at line 1 column 40");
    // arc_file is the one required field of an item; the fault is raised at the item's closing
    // brace, column 53.
    EXPECT_EQ(error_text(parse_delete_info(R"({"pending":4,"delete_item_list":[{"client_file":"/x"}]})")),
              "missing field `arc_file` at line 1 column 53");
}

TEST(EraseReading, BothListsAreRequired) {
    // Unlike an item's optional fields, both lists of an erase record must be present and not
    // null; an empty list is accepted.
    auto read =
        parse_erase_info(R"({"process_erasing_path_list":["//a","//b"],"unable_to_deleted_file_list":[]})");
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(*read, (EraseInfo{{"//a", "//b"}, {}}));

    EXPECT_EQ(error_text(
                  parse_erase_info(R"({"process_erasing_path_list":[],"unable_to_deleted_file_list":null})")),
              "invalid type: null, expected a sequence at line 1 column 66");
    EXPECT_EQ(error_text(parse_erase_info(R"({"process_erasing_path_list":[]})")),
              "missing field `unable_to_deleted_file_list` at line 1 column 32");
}

TEST(FindReading, OnlyLiteralBooleans) {
    // An empty array is an empty list, not a fault.
    auto empty = parse_find_item_list("[]");
    ASSERT_TRUE(empty) << empty.error().detail;
    EXPECT_TRUE(empty->empty());

    auto read = parse_find_item_list(R"([{"path":"//a","latest_is_deleted":true},["//b",false]])");
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(*read, (std::vector<FindItem>{{"//a", true}, {"//b", false}}));

    struct Row {
        std::string value;
        std::string error;
    };
    // Each value starts at column 36, so the column is 36 plus its length less one: 36 for "1", 41
    // for the six characters of "\"true\"", 39 for null.
    const std::vector<Row> rows = {
        {"1", "invalid type: integer `1`, expected a boolean at line 1 column 36"},
        {"\"true\"", "invalid type: string \"true\", expected a boolean at line 1 column 41"},
        {"null", "invalid type: null, expected a boolean at line 1 column 39"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(
            error_text(parse_find_item_list(R"([{"path":"//a","latest_is_deleted":)" + row.value + "}]")),
            row.error);
    }
}

TEST(HistoryReading, OnlyVersionIsRequired) {
    // Of a history version only version must be given; the other eight fields may be absent or
    // null, but the array form still needs all nine positions, nulls included.
    auto read = parse_history_info(
        R"({"file":"//a","history_version":[{"version":3},)"
        R"({"version":2,"op":"edit","time":1000,"submitted_user":"u","submitted_host":"h",)"
        R"("submitted_workspace":"w","size":10,"change":7,"desc":"two\nlines"},)"
        R"([1,"add",null,null,null,null,null,null,null]]})");
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(read->file, "//a");
    // The empty braces give each optional field its empty value, which is what an absent or null
    // field reads as.
    const std::vector<FileHistoryVersion> expected = {
        {3, {}, {}, {}, {}, {}, {}, {}, {}},
        {2, "edit", 1000, "u", "h", "w", 10, 7, "two\nlines"},
        {1, "add", {}, {}, {}, {}, {}, {}, {}},
    };
    EXPECT_EQ(read->history_version, expected);

    EXPECT_EQ(error_text(parse_history_info(R"({"file":"//a","history_version":[{}]})")),
              "missing field `version` at line 1 column 35");
    EXPECT_EQ(error_text(parse_history_info(R"({"file":"//a","history_version":[[1,null]]})")),
              "invalid length 2, expected struct FileHistoryVersion with 9 elements at line 1 column 41");
}

TEST(InfoHeaderReading, OpIsRequiredThoughUnused) {
    // op is required alongside change; path_list is read as given.
    auto read = parse_info_header(R"({"change":40,"op":"submit","path_list":["//a"]})");
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(*read, (InfoHeader{40, "submit", {"//a"}}));
    // Without op the fault is raised at the closing brace, column 13 here and 28 once path_list
    // comes before it.
    EXPECT_EQ(error_text(parse_info_header(R"({"change":40})")), "missing field `op` at line 1 column 13");
    EXPECT_EQ(error_text(parse_info_header(R"({"change":40,"path_list":[]})")),
              "missing field `op` at line 1 column 28");
}

TEST(IndexPathReading, NegativeIndexIsReadAsIs) {
    // The index is a signed integer taken as written, so -1 comes through unchanged in the object
    // form and 0 in the array form.
    auto read = parse_index_path(R"({"index":-1,"path":"//a"})");
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(*read, (IndexPath{-1, "//a"}));
    auto array = parse_index_path(R"([0,"//b"])");
    ASSERT_TRUE(array) << array.error().detail;
    EXPECT_EQ(*array, (IndexPath{0, "//b"}));
    EXPECT_EQ(error_text(parse_index_path(R"({"path":"//a"})")), "missing field `index` at line 1 column 14");
}

} // namespace
