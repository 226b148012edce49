/*
 * Tests the admin record readers. Each record is read from an object or, in a list, from a
 * positional array. Every failure's detail text must match exactly, line and column included.
 * error_text turns a success into "<read>", so a read that succeeds by mistake shows up as a text
 * mismatch and does not touch error() of a success.
 */
#include "hvlib/src/proto/admin_records.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace hvlib::proto;

template <class T> std::string error_text(const hvlib::Result<T>& result) {
    return result ? std::string("<read>") : result.error().detail;
}

TEST(UserQueryItemReading, ReadsEveryFieldAndNamesTheFirstMissing) {
    auto read = parse_user_query_item(
        R"({"name":"ann","fullname":"Ann Lee","email":"a@x","desc":"","group":"dev,ops","user":"root",)"
        R"("host":"h","time":-5})");
    ASSERT_TRUE(read) << read.error().detail;
    // An empty desc and a negative time are read exactly as given.
    EXPECT_EQ(*read, (UserQueryItem{"ann", "Ann Lee", "a@x", "", "dev,ops", "root", "h", -5}));

    struct Row {
        const char* name;
        std::string json;
        std::string error;
    };
    // A missing field is reported once the object closes, naming the first one in field order, so
    // the column is that of the closing brace (77 in the first row). A null is reported where its
    // token ends, which is column 12 for both null rows.
    const std::vector<Row> rows = {
        {"no desc", R"({"name":"a","fullname":"","email":"","group":"","user":"","host":"","time":0})",
         "missing field `desc` at line 1 column 77"},
        {"no fullname and no time", R"({"name":"a","email":"","desc":"","group":"","user":"","host":""})",
         "missing field `fullname` at line 1 column 64"},
        {"time null", R"({"time":null})", "invalid type: null, expected i64 at line 1 column 12"},
        {"text null", R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(error_text(parse_user_query_item(row.json)), row.error) << row.name;
    }
}

TEST(UserQueryItemReading, ListsAcceptBothFormsAndEmpty) {
    // The array form is positional in field order, while the object's keys may come in any order;
    // both forms read into the same record.
    auto read = parse_user_query_item_list(
        R"([["a","A","","","g","u","h",1],{"time":2,"host":"h","user":"u","group":"","desc":"d","email":"",)"
        R"("fullname":"B","name":"b"}])");
    ASSERT_TRUE(read) << read.error().detail;
    EXPECT_EQ(*read, (std::vector<UserQueryItem>{{"a", "A", "", "", "g", "u", "h", 1},
                                                 {"b", "B", "", "d", "", "u", "h", 2}}));
    auto empty = parse_user_query_item_list("[]");
    ASSERT_TRUE(empty) << empty.error().detail;
    EXPECT_TRUE(empty->empty());
}

TEST(GroupQueryItemReading, ExtraFieldIsDropped) {
    auto read = parse_group_query_item(
        R"({"name":"dev","email":"","desc":"","group":"all","members":["x"],"user":"u","host":"h","time":3})");
    ASSERT_TRUE(read) << read.error().detail;
    // members has no field in GroupQueryItem and is dropped without error. The array form allows
    // no extra element: an eighth one fails at its own position, column 28.
    EXPECT_EQ(*read, (GroupQueryItem{"dev", "", "", "all", "u", "h", 3}));

    auto list = parse_group_query_item_list(R"([["g","e","d","","u","h",4]])");
    ASSERT_TRUE(list) << list.error().detail;
    EXPECT_EQ(*list, (std::vector<GroupQueryItem>{{"g", "e", "d", "", "u", "h", 4}}));
    EXPECT_EQ(
        error_text(parse_group_query_item_list(R"([["g","e","d","","u","h",4,5]])")),
        "invalid length: more than 7 elements, expected struct GroupQueryItem with 7 elements at line 1 "
        "column 28");
}

TEST(PrivilegeQueryItemReading, ArrayFormReadsLikeTheObjectForm) {
    const PrivilegeQueryItem expected{9, "dev", "Write", "//depot/...", "note", "root", "h", 100};
    auto array =
        parse_privilege_query_item_list(R"([[9,"dev","Write","//depot/...","note","root","h",100]])");
    ASSERT_TRUE(array) << array.error().detail;
    auto object = parse_privilege_query_item_list(
        R"([{"id":9,"group_name":"dev","permission":"Write","path":"//depot/...","comment":"note",)"
        R"("user":"root","host":"h","time":100}])");
    ASSERT_TRUE(object) << object.error().detail;
    EXPECT_EQ(*array, std::vector<PrivilegeQueryItem>{expected});
    EXPECT_EQ(*object, *array);

    // A short array is reported at its closing bracket, column 50, with the count it actually
    // found.
    EXPECT_EQ(
        error_text(parse_privilege_query_item_list(R"([[9,"dev","Write","//depot/...","note","root","h"]])")),
        "invalid length 7, expected struct PrivilegeQueryItem with 8 elements at line 1 column 50");
}

} // namespace
