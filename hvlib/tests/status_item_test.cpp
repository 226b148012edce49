/*
 * Tests the reading of StatusItem records from JSON, their equality, their builders, the swap to
 * local paths, and the checks of local file state. parse_status_item_list takes a JSON array whose
 * elements are either objects keyed by field name or 18-element arrays in field order. read_one
 * wraps a single record in brackets and unwraps the result. Fields such as client_file and size
 * have three states (absent, present without a value, present with a value), and equality must
 * tell them apart. LocalFileState writes real files in a temporary folder so that
 * client_file_state and arc_file_state can compare a record's mod_time and size against the file
 * on disk.
 */
#include "hvlib/src/path.hpp"
#include "hvlib/src/proto/status_item.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace hvlib::proto;
namespace fs = std::filesystem;

// Gives the error text of a failed read, or the marker "<read>" on success, so a row that expected
// an error fails with a readable mismatch instead of touching an empty error.
template <class T> std::string error_text(const hvlib::Result<T>& result) {
    return result ? std::string("<read>") : result.error().detail;
}

// On a parse failure, or a count other than one, this records a test failure and returns a default
// StatusItem so that the caller can go on.
StatusItem read_one(const std::string& json) {
    auto read = parse_status_item_list("[" + json + "]");
    EXPECT_TRUE(read) << json << ": " << read.error().detail;
    if (!read || read->size() != 1) return {};
    return read->front();
}

TEST(StatusItemReading, OnlyArcFileIsRequired) {
    const StatusItem bare = new_status_item("//a/b.txt");
    // Explicit nulls, the 18-element array form filled with nulls, and unknown keys with nested
    // values all read the same as a record with only arc_file.
    const std::vector<std::string> texts = {
        R"({"arc_file":"//a/b.txt"})",
        R"({"arc_file":"//a/b.txt","client_file":null,"hash":null,"size":null,"last_is_deleted":null})",
        R"(["//a/b.txt",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
        R"({"arc_file":"//a/b.txt","other":{"deep":[{"list":[1,2]}]}})",
    };
    for (const auto& text : texts) {
        const StatusItem item = read_one(text);
        EXPECT_TRUE(equal_status_items(item, bare)) << text;
        // A JSON null for client_file reads as absent, not as present without a value, so the
        // record must differ from one built with a nullopt client_file.
        EXPECT_FALSE(equal_status_items(item, new_status_item_with_client_file("//a/b.txt", std::nullopt)))
            << text;
    }
}

TEST(StatusItemReading, ReadsEveryField) {
    // HostItem appears in both forms: as an object whose keys may come in any order, and as a
    // 4-element array in the order id, user, host, workspace.
    const StatusItem item = read_one(
        R"({"arc_file":"//a","client_file":"/w/a","self_edit_pending":3,"self_edit_op":"edit",)"
        R"("other_edit_pending_list":[4,5],"other_edit_op_list":["add","delete"],)"
        R"("other_edit_host_item_list":[{"id":1,"user":"u1","host":"h1","workspace":"w1"},[2,"u2","h2","w2"]],)"
        R"("self_lock_pending":6,"other_lock_pending":7,"other_lock_host_item":{"workspace":"w3","host":"h3",)"
        R"("user":"u3","id":3},"version_count":9,"mod_time":1000,"version":8,"hash":"abc","size":12,)"
        R"("change":20,"submit_time":2000,"last_is_deleted":false})");
    StatusItem expected;
    expected.arc_file = "//a";
    expected.client_file = std::optional<std::string>("/w/a");
    expected.self_edit_pending = 3;
    expected.self_edit_op = "edit";
    expected.other_edit_pending_list = std::vector<std::int64_t>{4, 5};
    expected.other_edit_op_list = std::vector<std::string>{"add", "delete"};
    expected.other_edit_host_item_list = std::vector<HostItem>{{1, "u1", "h1", "w1"}, {2, "u2", "h2", "w2"}};
    expected.self_lock_pending = 6;
    expected.other_lock_pending = 7;
    expected.other_lock_host_item = HostItem{3, "u3", "h3", "w3"};
    expected.version_count = 9;
    expected.mod_time = 1000;
    expected.version = 8;
    expected.hash = std::optional<std::string>("abc");
    expected.size = std::optional<std::int64_t>(12);
    expected.change = 20;
    expected.submit_time = 2000;
    expected.last_is_deleted = false;
    EXPECT_TRUE(equal_status_items(item, expected));
    // Both equal_status_items and operator== are checked, so the two comparisons must agree on a
    // fully filled record.
    EXPECT_EQ(item, expected);
}

TEST(StatusItemReading, Faults) {
    struct Row {
        const char* name;
        std::string json;
        std::string error;
    };
    // Each error names the expected shape and the line and column where reading stopped. One bad
    // element fails the whole list, and a top-level object is refused because a list is required.
    const std::vector<Row> rows = {
        {"seventeen elements",
         R"([["//a",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null]])",
         "invalid length 17, expected struct StatusItem with 18 elements at line 1 column 88"},
        {"no arc_file", R"([{"client_file":"/w"}])", "missing field `arc_file` at line 1 column 21"},
        {"host item without workspace",
         R"([{"arc_file":"//a","other_lock_host_item":{"id":1,"user":"u","host":"h"}}])",
         "missing field `workspace` at line 1 column 72"},
        {"short host item", R"([{"arc_file":"//a","other_edit_host_item_list":[[1,"u","h"]]}])",
         "invalid length 3, expected struct HostItem with 4 elements at line 1 column 59"},
        {"host item as text", R"([{"arc_file":"//a","other_lock_host_item":"u"}])",
         "invalid type: string \"u\", expected struct HostItem at line 1 column 45"},
        {"size with a fraction", R"([{"arc_file":"//a","size":1.5}])",
         "invalid type: floating point `1.5`, expected i64 at line 1 column 29"},
        {"flag as number", R"([{"arc_file":"//a","last_is_deleted":0}])",
         "invalid type: integer `0`, expected a boolean at line 1 column 38"},
        {"one bad element fails the list", R"([{"arc_file":"//a"},{"arc_file":1}])",
         "invalid type: integer `1`, expected a string at line 1 column 33"},
        {"single record instead of a list", R"({"arc_file":"//a"})",
         "invalid type: map, expected a sequence at line 1 column 1"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(error_text(parse_status_item_list(row.json)), row.error) << row.name;
    }
}

TEST(HostItemReading, OptionalAndListForms) {
    // Covers null as an empty optional, an object whose extra unknown key is skipped, and the
    // array form inside a list.
    auto none = json::read_json<std::optional<HostItem>>("null");
    ASSERT_TRUE(none) << none.error().detail;
    EXPECT_EQ(*none, std::nullopt);
    auto one =
        json::read_json<std::optional<HostItem>>(R"({"id":1,"user":"u","host":"h","workspace":"w","x":0})");
    ASSERT_TRUE(one) << one.error().detail;
    EXPECT_EQ(*one, (HostItem{1, "u", "h", "w"}));
    auto list = json::read_json<std::vector<HostItem>>(R"([[1,"u","h","w"]])");
    ASSERT_TRUE(list) << list.error().detail;
    EXPECT_EQ(*list, (std::vector<HostItem>{{1, "u", "h", "w"}}));
}

TEST(StatusItemEquality, TellsTheThreeStatesApart) {
    StatusItem none = new_status_item("//a");
    StatusItem present_without = new_status_item_with_client_file("//a", std::nullopt);
    StatusItem present_with = new_status_item_with_client_file("//a", "/w/a");
    StatusItem other_path = new_status_item_with_client_file("//a", "/w/b");
    const std::vector<const StatusItem*> items = {&none, &present_without, &present_with, &other_path};
    // Every pair of the four records is compared, including each with itself, so equality may hold
    // only where i equals j. This keeps absent, present without a value, and two different present
    // paths all distinct.
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t j = 0; j < items.size(); ++j) {
            EXPECT_EQ(equal_status_items(*items[i], *items[j]), i == j) << i << " " << j;
        }
    }

    // Every field takes part.
    StatusItem base = read_one(R"({"arc_file":"//a","other_edit_host_item_list":[[1,"u","h","w"]]})");
    // Each block below edits one field of a fresh copy, including a workspace nested inside a
    // list, and each edit must make the records unequal.
    StatusItem changed = base;
    (*changed.other_edit_host_item_list)[0].workspace = "x";
    EXPECT_FALSE(equal_status_items(base, changed));
    changed = base;
    changed.last_is_deleted = false;
    EXPECT_FALSE(equal_status_items(base, changed));
    changed = base;
    // size goes from absent to present without a value, which must count as a difference.
    changed.size = std::optional<std::int64_t>();
    EXPECT_FALSE(equal_status_items(base, changed));
    changed = base;
    // hash goes from unset to an empty text, so an empty value is not treated as no value.
    changed.hash = std::optional<std::string>("");
    EXPECT_FALSE(equal_status_items(base, changed));
    changed = base;
    changed.submit_time = 0;
    EXPECT_FALSE(equal_status_items(base, changed));
    // A plain copy compares equal, so the inequalities above come from the edits, not from
    // copying.
    EXPECT_TRUE(equal_status_items(base, StatusItem(base)));
}

// new_status_item sets only arc_file. The other builder also sets client_file, and a nullopt
// passed there still makes client_file present, holding no path.
TEST(StatusItemBuilders, FillOnlyThePaths) {
    const StatusItem bare = new_status_item("//x/y");
    EXPECT_EQ(bare.arc_file, "//x/y");
    StatusItem empty;
    empty.arc_file = "//x/y";
    EXPECT_EQ(bare, empty);

    const StatusItem folder = new_status_item_with_client_file("//x/", "/w/x/");
    StatusItem expected;
    expected.arc_file = "//x/";
    expected.client_file.emplace("/w/x/");
    EXPECT_EQ(folder, expected);
    EXPECT_EQ(folder.hash, std::nullopt);
    EXPECT_EQ(folder.size, std::nullopt);

    const StatusItem unmapped = new_status_item_with_client_file("//x/", std::nullopt);
    ASSERT_TRUE(unmapped.client_file.has_value());
    EXPECT_FALSE(unmapped.client_file->has_value());
}

TEST(ToLocalStatusItem, SwapsThePathsWhenThereIsALocalPath) {
    // There is no local item unless client_file holds a path.
    EXPECT_EQ(to_local_status_item(new_status_item("//a")), std::nullopt);
    EXPECT_EQ(to_local_status_item(new_status_item_with_client_file("//a", std::nullopt)), std::nullopt);

    StatusItem item =
        read_one(R"({"arc_file":"//a","client_file":"/w/a","size":5,"version":2,"self_edit_op":"edit"})");
    auto local = to_local_status_item(item);
    ASSERT_TRUE(local);
    // The expected local item is the input with arc_file and client_file swapped and every other
    // field kept.
    StatusItem expected = item;
    expected.arc_file = "/w/a";
    expected.client_file = std::optional<std::string>("//a");
    EXPECT_EQ(*local, expected);
    // Both swap helpers are expected to give the same optional result as to_local_status_item.
    EXPECT_EQ(swap_status_item_paths(item), local);
    EXPECT_EQ(swap_status_paths(item), local);
}

// A folder of its own for the files of one test, removed afterwards.
class LocalFileState : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place and creates the folder, which is why a
        // writable string is passed.
        std::string pattern = (fs::temp_directory_path() / "hv_status_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // Errors during removal are ignored, so a failed cleanup never fails the test.
        fs::remove_all(m_dir, ignored);
    }

    // Writes a file of the given length and gives its modification time in
    // the milliseconds that the server would have on record.
    std::int64_t write_file(const std::string& name, std::size_t length) {
        // The temporary ofstream closes at the end of this statement, so the file's length and
        // time are final before the time is read.
        std::ofstream(m_dir / name, std::ios::binary) << std::string(length, 'x');
        return hvlib::path::system_time_to_millis(fs::last_write_time(m_dir / name));
    }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

TEST_F(LocalFileState, ComparesTimeThenLength) {
    const std::int64_t written = write_file("f.txt", 10);
    struct Row {
        const char* name;
        std::optional<std::int64_t> mod_time;
        DoublyOptional<std::int64_t> size;
        std::uint8_t expected;
    };
    // written is the file's own time, so only the first row matches both time and length. A time
    // off by one millisecond already counts as changed. An absent size, a size without a value, or
    // an absent mod_time gives unknown.
    const std::vector<Row> rows = {
        {"time and length equal", written, std::optional<std::int64_t>(10), file_unchanged},
        {"length differs", written, std::optional<std::int64_t>(11), file_changed},
        {"time differs", written + 1, std::optional<std::int64_t>(10), file_changed},
        {"time differs, length too", written - 1000, std::optional<std::int64_t>(3), file_changed},
        {"size none", written, std::nullopt, file_state_unknown},
        {"size present without a value", written, std::optional<std::int64_t>(), file_state_unknown},
        {"mod_time none", std::nullopt, std::optional<std::int64_t>(10), file_state_unknown},
    };
    for (const auto& row : rows) {
        // Each row gets a fresh record whose client_file points at the file written above.
        StatusItem item = new_status_item_with_client_file("//f.txt", path("f.txt"));
        item.mod_time = row.mod_time;
        item.size = row.size;
        EXPECT_EQ(client_file_state(item), row.expected) << row.name;

        // Keyed by local path, the same test reads arc_file.
        auto local = to_local_status_item(item);
        ASSERT_TRUE(local);
        // After the swap the local path sits in arc_file, so arc_file_state must reach the same
        // verdict as client_file_state.
        EXPECT_EQ(arc_file_state(*local), row.expected) << row.name;
    }
}

TEST_F(LocalFileState, UnknownWithoutAReadableFile) {
    const std::int64_t written = write_file("f.txt", 4);
    auto with = [&](StatusItem item) {
        item.mod_time = written;
        item.size = std::optional<std::int64_t>(4);
        return item;
    };
    // Time and length match in every case here, so unknown comes only from the file: a path that
    // does not exist, no client_file at all, or a client_file present without a path.
    EXPECT_EQ(client_file_state(with(new_status_item_with_client_file("//f", path("missing.txt")))),
              file_state_unknown);
    EXPECT_EQ(client_file_state(with(new_status_item("//f"))), file_state_unknown);
    EXPECT_EQ(client_file_state(with(new_status_item_with_client_file("//f", std::nullopt))),
              file_state_unknown);
    EXPECT_EQ(arc_file_state(with(new_status_item(path("missing.txt")))), file_state_unknown);
    // arc_file_state does not look at client_file.
    EXPECT_EQ(arc_file_state(with(new_status_item_with_client_file(path("f.txt"), std::nullopt))),
              file_unchanged);

    // A folder has a time but no length to compare.
    fs::create_directory(m_dir / "sub");
    StatusItem folder = new_status_item(path("sub"));
    // The time is read from the folder itself, so a time mismatch cannot be what makes the result
    // unknown.
    folder.mod_time = hvlib::path::system_time_to_millis(fs::last_write_time(m_dir / "sub"));
    folder.size = std::optional<std::int64_t>(0);
    EXPECT_EQ(arc_file_state(folder), file_state_unknown);
}

} // namespace
