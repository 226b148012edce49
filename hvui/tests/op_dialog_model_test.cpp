/*
 * Tests the plain-data helpers behind the operation dialogs. These read and join a path list typed
 * one path per line, read a sync version and add it to each path, and map an operation byte to a
 * kind and its message keys. They also cover the pending-change choice, which keeps a description
 * per label. That choice turns the chosen label and the box text into a step that either creates a
 * pending or uses an existing one.
 */
#include "hvui/src/ops/sync_targets.hpp"
#include "hvui/src/ops/op_kind.hpp"
#include "hvui/src/ops/path_list.hpp"
#include "hvui/src/ops/pending_choice.hpp"

#include <gtest/gtest.h>

namespace {

using namespace hvui::ops;
using Paths = std::vector<std::string>;

// Blank lines are dropped and duplicates kept. Trimming covers tabs, carriage returns and Unicode
// spaces, so the CRLF case yields three paths with the repeat intact.
TEST(DialogPathList, ReadsOnePathPerNonBlankLineTrimmedInOrder) {
    const struct {
        const char* text;
        Paths paths;
    } cases[] = {
        {"", {}},
        {"\n \n\t\n", {}},
        {"//a/b.txt", {"//a/b.txt"}},
        {"  //a/b.txt \r\n\n\t//c d.txt\t\n//a/b.txt", {"//a/b.txt", "//c d.txt", "//a/b.txt"}},
        // U+3000 IDEOGRAPHIC SPACE and U+00A0 are white space too.
        {"\xe3\x80\x80/home/u/x\xc2\xa0\n", {"/home/u/x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_path_list(c.text), c.paths) << "'" << c.text << "'";
}

// Joining puts a line feed between paths with none at the end. Reading that text back gives the
// same list, repeats included, as long as no path has blanks around it.
TEST(DialogPathList, JoinsWithLineFeedsAndReadsBack) {
    EXPECT_EQ(join_path_list({}), "");
    EXPECT_EQ(join_path_list({"//a"}), "//a");
    const Paths paths{"//a/1.txt", "/ws/b c.txt", "//a/1.txt"};
    EXPECT_EQ(join_path_list(paths), "//a/1.txt\n/ws/b c.txt\n//a/1.txt");
    EXPECT_EQ(read_path_list(join_path_list(paths)), paths);
}

// "max" in any case, once trimmed, means the latest and gives no version. Anything else must parse
// as a signed 64-bit integer, yet the version kept is the trimmed text as typed, so "+12" and
// "007" keep their sign and zeros. Errors quote the trimmed text, so "   " reports an empty value.
TEST(SyncVersion, MaxInAnyCaseMeansTheLatestOtherwiseASigned64BitNumberAsTyped) {
    const struct {
        const char* typed;
        std::optional<std::string> version; // none with an error: the latest
        const char* error;
    } cases[] = {
        {"max", std::nullopt, nullptr},
        {"  MaX \t", std::nullopt, nullptr},
        {"12", "12", nullptr},
        {" +12 ", "+12", nullptr},
        {"-1", "-1", nullptr},
        {"007", "007", nullptr},
        {"9223372036854775807", "9223372036854775807", nullptr},
        {"-9223372036854775808", "-9223372036854775808", nullptr},
        {"12a", std::nullopt, "invalid value 12a, err:invalid digit found in string"},
        {"", std::nullopt, "invalid value , err:cannot parse integer from empty string"},
        {"   ", std::nullopt, "invalid value , err:cannot parse integer from empty string"},
        {"+", std::nullopt, "invalid value +, err:invalid digit found in string"},
        {"1 2", std::nullopt, "invalid value 1 2, err:invalid digit found in string"},
        {"9223372036854775808", std::nullopt,
         "invalid value 9223372036854775808, err:number too large to fit in target type"},
        {"-9223372036854775809", std::nullopt,
         "invalid value -9223372036854775809, err:number too small to fit in target type"},
        {"maximum", std::nullopt, "invalid value maximum, err:invalid digit found in string"},
    };
    for (const auto& c : cases) {
        auto got = read_sync_version(c.typed);
        if (c.error) {
            ASSERT_FALSE(got.has_value()) << c.typed;
            EXPECT_EQ(got.error().detail, c.error);
        } else {
            // The streamed got.error() is only evaluated when the assertion fails, that is, when
            // got holds an error.
            ASSERT_TRUE(got.has_value()) << c.typed << ": " << got.error().detail;
            EXPECT_EQ(*got, c.version) << c.typed;
        }
    }
}

// With no version the paths pass through unchanged; otherwise the given separator and version are
// appended to each path.
TEST(SyncVersion, EveryPathGetsTheSameSuffixOrNoneForTheLatest) {
    const Paths paths{"//a/b.txt", "/ws/c.txt"};
    EXPECT_EQ(file_specs(paths, "@", std::nullopt), paths);
    EXPECT_EQ(file_specs(paths, "#", "12"), (Paths{"//a/b.txt#12", "/ws/c.txt#12"}));
    EXPECT_EQ(file_specs(paths, "@", "+12"), (Paths{"//a/b.txt@+12", "/ws/c.txt@+12"}));
    EXPECT_EQ(file_specs({}, "#", "1"), Paths{});
}

// Bytes 0 and 1 map to Add and Edit, while 2 and every other value map to Delete, including the 9
// whose list key is checked below.
TEST(OpKindByte, AnyOtherValueIsDelete) {
    EXPECT_EQ(op_kind_from_byte(0), OpKind::Add);
    EXPECT_EQ(op_kind_from_byte(1), OpKind::Edit);
    EXPECT_EQ(op_kind_from_byte(2), OpKind::Delete);
    EXPECT_EQ(op_kind_from_byte(200), OpKind::Delete);
    EXPECT_EQ(op_title_key(OpKind::Edit), "edit_files__");
    EXPECT_EQ(op_list_key(op_kind_from_byte(9)), "delete_list");
}

// Builds a pending change record with only its number and description set.
hvlib::proto::ChangeInfo pending(std::int64_t number, std::optional<std::string> desc) {
    hvlib::proto::ChangeInfo info;
    info.change = number;
    info.desc = std::move(desc);
    return info;
}

// Each added pending gives its number as a label, duplicates included, and a later record for the
// same number replaces the earlier description. A pending with no description gives an empty box,
// and an unknown label falls back to the default text.
TEST(PendingChoice, TheBoxFollowsTheChosenLabel) {
    auto descriptions = initial_descriptions("New", "Default description.");
    const auto labels = add_pendings(descriptions, {pending(7, "fix the build"), pending(9, std::nullopt),
                                                    pending(7, "second record wins")});
    EXPECT_EQ(labels, (Paths{"7", "9", "7"}));
    EXPECT_EQ(description_for(descriptions, "New", "Default description."), "Default description.");
    EXPECT_EQ(description_for(descriptions, "7", "Default description."), "second record wins");
    EXPECT_EQ(description_for(descriptions, "9", "Default description."), "");
    EXPECT_EQ(description_for(descriptions, "12", "Default description."), "Default description.");
}

// settle_pending compares the box with the stored description. The New label always creates,
// carrying the box text even when it is unchanged. A known pending gets a new description only
// when the box differs, except one the server sent with no description, which is always updated.
// An unlisted number such as 13 is used with the box text, and a label that is neither New nor a
// number fails.
TEST(PendingChoice, OkCreatesOrUpdatesOnlyWhatChanged) {
    auto descriptions = initial_descriptions("New", "Default description.");
    add_pendings(descriptions, {pending(7, "fix"), pending(9, std::nullopt), pending(11, "")});
    const struct {
        const char* label;
        const char* box;
        PendingStep step;
    } cases[] = {
        {"New", "edited text", CreatePending{"edited text"}},
        {"New", "Default description.", CreatePending{"Default description."}},
        {"7", "fix", UsePending{7, std::nullopt}},
        {"7", "fix ", UsePending{7, "fix "}},
        {"9", "", UsePending{9, ""}}, // the server sent no description: always updated
        {"11", "", UsePending{11, std::nullopt}},
        {"13", "x", UsePending{13, "x"}},
    };
    for (const auto& c : cases) {
        auto step = settle_pending(c.label, "New", c.box, descriptions);
        ASSERT_TRUE(step.has_value()) << c.label;
        EXPECT_EQ(*step, c.step) << c.label << " / " << c.box;
    }
    auto bad = settle_pending("Nouveau", "New", "x", descriptions);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().detail, "failed to convert pending to integer");
}

// Unlike the sync version, nothing is trimmed here. Surrounding blanks, decimals, a lone sign and
// values past the 64-bit range are all rejected with the same message.
TEST(PendingNumber, TheWholeTextIsASignedDecimalWithoutBlanks) {
    EXPECT_EQ(read_pending("7"), 7);
    EXPECT_EQ(read_pending("+12"), 12);
    EXPECT_EQ(read_pending("-1"), -1);
    for (const char* bad : {"", "12 ", " 12", "1.0", "-", "+", "x", "9223372036854775808"}) {
        auto got = read_pending(bad);
        ASSERT_FALSE(got.has_value()) << "'" << bad << "'";
        EXPECT_EQ(got.error().detail, "failed to convert pending to integer");
    }
}

} // namespace
