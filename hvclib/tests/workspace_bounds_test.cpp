/*
 * Checks how WorkspaceBounds turns arc paths into local paths under a workspace root, which
 * claimed local paths it accepts, which roots it takes, and how links on disk change what can be
 * reached or opened. Most checks are parameterised tables, each row run through one TEST_P body.
 * LinkTest builds a real folder tree with links that lead inside, lead outside or dangle, and
 * every disk test runs twice: once from the root's own path and once from a link to it. The cached
 * forms, a FolderLinks pass and SettledFolders, are checked to give the same verdicts as fresh
 * checks, and start_pass is checked to make folders be judged again.
 */
#include "hvclib/src/workspace_bounds.hpp"
#include "hvclib/tests/transfer_support.hpp"
#include "testsupport/workspace_item.hpp"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using hvclib::bounds::Reach;
using hvclib::bounds::WorkspaceBounds;
using Outcome = WorkspaceBounds::Outcome;
using namespace std::string_literals;

// Shortens the test-support builder: only the root and the mapping text vary in these tests.
hvlib::proto::WorkspaceItem workspace(std::string root, std::string mapping) {
    return hvtest::workspace_item(std::move(root), std::move(mapping));
}

// One row of the placing table: the arc path sent, the root and mapping it is placed by, and the
// outcome and local path expected.
struct PlaceCase {
    const char* name;
    std::string root;
    std::string mapping;
    std::string arc;
    Outcome outcome;
    // Empty when the arc is Excluded or NotMapped. For InvalidName the table mostly expects the
    // arc text exactly as sent, not a joined path.
    std::string local;
};

class PlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceTest, PlacesArcPathsOnlyInsideTheRoot) {
    const PlaceCase& c = GetParam();
    // Every root in this table is a valid one, so make is expected to succeed.
    const WorkspaceBounds bounds = WorkspaceBounds::make(workspace(c.root, c.mapping)).value();
    // Reach::Name places a path as a name to be written. The ReachTest table shows that it differs
    // from Reach::File, which reads an existing file through whatever the name links to.
    const auto placement = bounds.place(c.arc, Reach::Name);
    EXPECT_EQ(placement.outcome, c.outcome);
    EXPECT_EQ(placement.local_path, c.local);
    // Nothing of these is on disk: the texts alone tell the same.
    const auto by_name = bounds.place_by_name(c.arc);
    EXPECT_EQ(by_name.outcome, c.outcome);
    EXPECT_EQ(by_name.local_path, c.local);
}

// Worked example, "plain": the rule swaps the prefix //depot/ for root plus "./", so
// //depot/a/b.txt becomes /w/ws/a/b.txt. For "root_without_slash" the missing separator is
// supplied. "dot_in_rule" still yields the joined text, but its "." component makes it Outside.
// For "blank_after_an_unmapped_arc" NotMapped is expected rather than InvalidName.
INSTANTIATE_TEST_SUITE_P(
    Mappings, PlaceTest,
    ::testing::Values(
        PlaceCase{"plain", "/w/ws/", "//depot/ --> ./", "//depot/a/b.txt", Outcome::Inside, "/w/ws/a/b.txt"},
        PlaceCase{"root_without_slash", "/w/ws", "//depot/ --> ./", "//depot/b.txt", Outcome::Inside,
                  "/w/ws/b.txt"},
        PlaceCase{"excluded", "/w/ws/", "//depot/ --> ./\n-//depot/tmp/", "//depot/tmp/x", Outcome::Excluded,
                  ""},
        PlaceCase{"not_mapped", "/w/ws/", "//depot/ --> ./", "//other/x", Outcome::NotMapped, ""},
        PlaceCase{"dot_dot_in_arc", "/w/ws/", "//depot/ --> ./", "//depot/../../etc/passwd",
                  Outcome::NotMapped, ""},
        PlaceCase{"dot_dot_in_rule", "/w/ws/", "//depot/ --> ../../etc/", "//depot/passwd",
                  Outcome::NotMapped, ""},
        PlaceCase{"dot_in_rule", "/w/ws/", "//depot/ --> sub/./x/", "//depot/a", Outcome::Outside,
                  "/w/ws/sub/./x/a"},
        PlaceCase{"nul_in_arc", "/w/ws/", "//depot/ --> ./", "//depot/a\0b"s, Outcome::InvalidName,
                  "/w/ws/a\0b"s},
        // A name the local path rules would change is refused as the server sent it, never read
        // as the other name.
        PlaceCase{"trailing_blank_in_arc", "/w/ws/", "//depot/ --> ./", "//depot/a.txt ",
                  Outcome::InvalidName, "//depot/a.txt "},
        PlaceCase{"leading_no_break_space_in_arc", "/w/ws/", "//depot/ --> ./", "\xC2\xA0//depot/a.txt",
                  Outcome::InvalidName, "\xC2\xA0//depot/a.txt"},
        PlaceCase{"backslash_in_arc", "/w/ws/", "//depot/ --> ./", "//depot/b\\a.txt", Outcome::InvalidName,
                  "//depot/b\\a.txt"},
        PlaceCase{"blank_after_an_unmapped_arc", "/w/ws/", "//depot/ --> ./", "//other/x ",
                  Outcome::NotMapped, ""}),
    [](const auto& test) { return std::string(test.param.name); });

// One claim: an arc path, the local path sent with it, and either the accepted path or the exact
// failure text.
struct ClaimCase {
    const char* name;
    std::string arc;
    std::string claimed;
    hvlib::Result<std::string> expected;
};

class ClaimTest : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(ClaimTest, AcceptsOnlyWhereTheMappingPutsTheFile) {
    const ClaimCase& c = GetParam();
    // The mapping has three rules: //depot/ maps to the root, //depot/tmp/ is excluded, and //lib/
    // maps to vendor/ below the root.
    const WorkspaceBounds bounds =
        WorkspaceBounds::make(workspace("/w/ws/", "//depot/ --> ./\n-//depot/tmp/\n//lib/ --> vendor/"))
            .value();
    // A claim is accepted only when the claimed path is where the mapping puts the arc, and the
    // accepted value is that path.
    EXPECT_EQ(bounds.check_claimed(c.arc, c.claimed, Reach::Name), c.expected);
}

// Each failure text is the refused path followed by " -- " and the reason. That is why a trailing
// blank shows as two spaces before the dashes, and why a nul appears as the two characters
// backslash and 0. "sibling_with_the_root_as_prefix" shows that /w/ws2 is not taken as being below
// /w/ws. An excluded or unmapped arc makes even a claimed path under the root count as outside.
INSTANTIATE_TEST_SUITE_P(
    Claims, ClaimTest,
    ::testing::Values(ClaimCase{"same_place", "//depot/a.txt", "/w/ws/a.txt", std::string("/w/ws/a.txt")},
                      // A claimed path the local path rules would change is refused as sent,
                      // not matched once changed.
                      ClaimCase{"backslashes_and_blanks", "//lib/x.h", " \\w\\ws\\vendor\\x.h ",
                                hvlib::fail(" \\w\\ws\\vendor\\x.h  -- invalid file name")},
                      ClaimCase{"trailing_blank", "//depot/a.txt", "/w/ws/a.txt ",
                                hvlib::fail("/w/ws/a.txt  -- invalid file name")},
                      ClaimCase{"backslash", "//depot/b/a.txt", "/w/ws/b\\a.txt",
                                hvlib::fail("/w/ws/b\\a.txt -- invalid file name")},
                      // So is an arc path the rules would change, whatever path comes with it.
                      ClaimCase{"trailing_blank_in_arc", "//depot/a.txt ", "/w/ws/a.txt",
                                hvlib::fail("//depot/a.txt  -- invalid file name")},
                      ClaimCase{"backslash_in_arc", "//depot/b\\a.txt", "/w/ws/b/a.txt",
                                hvlib::fail("//depot/b\\a.txt -- invalid file name")},
                      ClaimCase{"elsewhere_in_the_workspace", "//depot/a.txt", "/w/ws/b.txt",
                                hvlib::fail("/w/ws/b.txt -- outside workspace")},
                      ClaimCase{"outside_the_root", "//depot/a.txt", "/etc/passwd",
                                hvlib::fail("/etc/passwd -- outside workspace")},
                      ClaimCase{"climbing_out", "//depot/a.txt", "/w/ws/../../etc/passwd",
                                hvlib::fail("/w/ws/../../etc/passwd -- outside workspace")},
                      ClaimCase{"sibling_with_the_root_as_prefix", "//depot/a.txt", "/w/ws2/a.txt",
                                hvlib::fail("/w/ws2/a.txt -- outside workspace")},
                      ClaimCase{"excluded_arc", "//depot/tmp/a", "/w/ws/tmp/a",
                                hvlib::fail("/w/ws/tmp/a -- outside workspace")},
                      ClaimCase{"unmapped_arc", "//else/a", "/w/ws/a",
                                hvlib::fail("/w/ws/a -- outside workspace")},
                      ClaimCase{"nul_in_name", "//depot/a.txt", "/w/ws/a.txt\0/../../x"s,
                                hvlib::fail("/w/ws/a.txt\\0/../../x -- invalid file name")}),
    [](const auto& test) { return std::string(test.param.name); });

// The root itself is never contained, with or without its slash; only paths strictly below it are.
TEST(WorkspaceBoundsTest, ContainsWholeComponentsOnly) {
    const WorkspaceBounds bounds = WorkspaceBounds::make(workspace("/w/ws/", "")).value();
    EXPECT_TRUE(bounds.contains("/w/ws/a"));
    EXPECT_TRUE(bounds.contains("/w/ws/a/b"));
    EXPECT_FALSE(bounds.contains("/w/ws"));
    EXPECT_FALSE(bounds.contains("/w/ws/"));
    EXPECT_FALSE(bounds.contains("/w/wsx/a"));
    // An empty component, a "." or a ".." makes a path not contained, even when it would resolve
    // to somewhere below the root.
    EXPECT_FALSE(bounds.contains("/w/ws//a"));
    EXPECT_FALSE(bounds.contains("/w/ws/./a"));
    EXPECT_FALSE(bounds.contains("/w/ws/a/.."));
}

struct RootCase {
    const char* name;
    std::string root;
    bool usable;
};

class RootTest : public ::testing::TestWithParam<RootCase> {};

// Below a root that names no folder every path, or none, would be inside.
TEST_P(RootTest, OnlyAnAbsoluteFolderIsARoot) {
    const RootCase& c = GetParam();
    // The mapping is fixed, so only the root decides whether make succeeds.
    auto made = WorkspaceBounds::make(workspace(c.root, "//depot/ --> ./"));
    if (c.usable) {
        // gtest evaluates the streamed message only when the check fails, so error() is read only
        // when make has failed.
        EXPECT_TRUE(made.has_value()) << made.error().detail;
        return;
    }
    ASSERT_FALSE(made.has_value());
    // The message quotes the root exactly as it was given.
    EXPECT_EQ(made.error().detail,
              "invalid workspace root \"" + c.root + "\": it must be an absolute path that names a folder");
}

// A root must be absolute and name a folder below "/": "/", "///" and "//ws" are all refused. A
// root written with backslash separators is accepted, but a lone backslash is not.
INSTANTIATE_TEST_SUITE_P(
    Roots, RootTest,
    ::testing::Values(RootCase{"empty", "", false}, RootCase{"blanks", "  ", false},
                      RootCase{"slash", "/", false}, RootCase{"slashes", "///", false},
                      RootCase{"backslash", "\\", false}, RootCase{"relative", "ws/", false},
                      RootCase{"double_slash_start", "//ws", false},
                      RootCase{"dot_dot", "/w/ws/../../etc", false}, RootCase{"dot", "/w/./ws", false},
                      RootCase{"nul", "/w/ws\0x"s, false}, RootCase{"folder", "/w/ws", true},
                      RootCase{"folder_with_slash", "/w/ws/", true},
                      RootCase{"windows_separators", "\\w\\ws\\", true}),
    [](const auto& test) { return std::string(test.param.name); });

// A workspace on disk with links in it: one into a folder outside, one to a
// file outside, links that stay inside, and a dangling one.
class LinkTest : public ::testing::Test {
  protected:
    // Targets: out_dir leads to outside/dir, out_file to outside/secret, alias_dir to ws/real, and
    // dangling to ws/nowhere, which is never made. alias_file has the relative target "real/file",
    // so it resolves from the link's own folder to ws/real/file. self leads back to ws.
    void SetUp() override {
        namespace fs = std::filesystem;
        fs::create_directories(root() + "/real/deep");
        fs::create_directories(outside() + "/dir");
        hvtransfer::write_file(outside() + "/secret", "secret");
        hvtransfer::write_file(outside() + "/dir/file", "outside");
        hvtransfer::write_file(root() + "/real/file", "inside");
        fs::create_directory_symlink(outside() + "/dir", root() + "/out_dir");
        fs::create_symlink(outside() + "/secret", root() + "/out_file");
        fs::create_directory_symlink(root() + "/real", root() + "/alias_dir");
        fs::create_symlink("real/file", root() + "/alias_file");
        fs::create_symlink(root() + "/nowhere", root() + "/dangling");
        fs::create_directory_symlink(root(), root() + "/self");
        // This link lies outside the workspace and lets the tests give the root as a path that is
        // itself a link.
        fs::create_directory_symlink(root(), scratch / "root_link");
    }

    // Both folders lie side by side below the scratch folder, so a ".." from the root reaches
    // outside().
    [[nodiscard]] std::string root() const { return scratch / "ws"; }
    [[nodiscard]] std::string outside() const { return scratch / "outside"; }

    // Every path the fixture makes lies below this folder.
    hvtransfer::ScratchFolder scratch;
};

// One reach check: a path below the root, the kind of reach asked for, and the verdict expected.
struct ReachCase {
    const char* name;
    std::string relative;
    Reach reach;
    bool reachable;
};

class ReachTest : public LinkTest, public ::testing::WithParamInterface<ReachCase> {};

TEST_P(ReachTest, NoLinkOnTheWayLeadsOut) {
    const ReachCase& c = GetParam();
    // The verdict must not depend on whether the root was given by its own path or through
    // root_link.
    for (const std::string& given_root : {root(), scratch / "root_link"}) {
        // The mapping is empty because reachable judges the local path on disk alone.
        const WorkspaceBounds bounds = WorkspaceBounds::make(workspace(given_root, "")).value();
        EXPECT_EQ(bounds.reachable(given_root + "/" + c.relative, c.reach), c.reachable) << given_root;
    }
}

// A file link that leads out is reachable as a Name, since the name itself is what is written, but
// not as a File, since reading follows the link out. A folder link that leads out refuses paths at
// any depth below it, and so does a dangling link. Missing folders below the root do not block a
// new name. Reaching the root itself through self is refused as a File, while paths below self are
// inside.
INSTANTIATE_TEST_SUITE_P(
    Links, ReachTest,
    ::testing::Values(ReachCase{"plain_file", "real/file", Reach::File, true},
                      ReachCase{"new_file_in_new_folders", "new/dir/a.txt", Reach::Name, true},
                      ReachCase{"through_a_folder_link_out", "out_dir/a.txt", Reach::Name, false},
                      ReachCase{"through_a_folder_link_out_deeper", "out_dir/x/y/a.txt", Reach::Name, false},
                      ReachCase{"file_link_out_replaced", "out_file", Reach::Name, true},
                      ReachCase{"file_link_out_read", "out_file", Reach::File, false},
                      ReachCase{"folder_link_inside", "alias_dir/deep/a.txt", Reach::Name, true},
                      ReachCase{"file_link_inside_read", "alias_file", Reach::File, true},
                      ReachCase{"through_a_dangling_link", "dangling/a.txt", Reach::Name, false},
                      ReachCase{"through_a_link_to_the_root", "self/real/file", Reach::File, true},
                      ReachCase{"the_root_itself_through_a_link", "self", Reach::File, false}),
    [](const auto& test) { return std::string(test.param.name); });

// One pass over many claims, as a sync list makes, judges each path as a
// claim on its own does: a folder remembered from the path before is never
// taken for another one.
TEST_F(LinkTest, OnePassOverManyClaimsJudgesEachAsAloneDoes) {
    // With this mapping, arc //depot/p maps to root/p, so each claim below is the one the mapping
    // makes.
    const WorkspaceBounds bounds = WorkspaceBounds::make(workspace(root(), "//depot/ --> ./")).value();
    // The order mixes inside, outside, dangling and missing folders, and repeats folders out of
    // sequence. A folder cached for one path is therefore often followed by a path whose folder
    // differs.
    const std::vector<std::string> paths = {
        "real/a.txt", "real/b.txt",      "out_dir/a.txt",   "out_dir/b.txt",
        "real/c.txt", "alias_dir/a.txt", "out_dir/c.txt",   "dangling/a.txt",
        "new/a.txt",  "new/b.txt",       "out_dir/x/a.txt", "a.txt",
    };
    // Shared across the whole loop, so verdicts after the first may come from folders cached in
    // earlier iterations.
    hvclib::bounds::FolderLinks pass;
    for (const std::string& path : paths) {
        const std::string arc = "//depot/" + path;
        const std::string local = root() + "/" + path;
        // The cached check must equal a fresh check on the same claim, including the failure text.
        EXPECT_EQ(bounds.check_claimed(arc, local, Reach::Name, pass),
                  bounds.check_claimed(arc, local, Reach::Name))
            << path;
    }
}

// What an opened file holds, read from its descriptor.
std::string contents_of(int fd) {
    // Sixty-four bytes exceeds every file the fixture writes, so one read gets a whole file.
    std::string out(64, '\0');
    // pread reads at offset 0 and leaves the descriptor's file position as it was.
    const ssize_t n = ::pread(fd, out.data(), out.size(), 0);
    // A failed read gives an empty string rather than a negative size.
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

struct SettleCase {
    const char* name;
    std::string relative;
    std::string contents; // of the file reached; empty: not reached
    // Expected through_link flag of the opened file and of its facts.
    bool through_link;
    std::string error; // when not reached: "@" for "<path> -- outside workspace"
};

class SettleTest : public LinkTest, public ::testing::WithParamInterface<SettleCase> {};

// Opening a file and looking at it reach the same file, only inside, through
// the links that stay inside, from a root given by its path or by a link.
TEST_P(SettleTest, ReachesOnlyFilesInside) {
    const SettleCase& c = GetParam();
    for (const std::string& given_root : {root(), scratch / "root_link"}) {
        SCOPED_TRACE(given_root);
        const WorkspaceBounds bounds = WorkspaceBounds::make(workspace(given_root, "")).value();
        // Built fresh for each root, so folders settled from one root are never reused for the
        // other.
        hvclib::bounds::SettledFolders folders(bounds);
        const std::string path = given_root + "/" + c.relative;
        // For example, "@" with relative "out_file" becomes "<root>/out_file -- outside
        // workspace".
        const std::string error = c.error == "@" ? path + " -- outside workspace" : c.error;

        // Opening and looking at a file must agree on the verdict and on through_link.
        auto opened = folders.open(path);
        auto facts = folders.facts(path);

        if (c.contents.empty()) {
            ASSERT_FALSE(opened.has_value());
            // failure turns the error into the detail text a caller would show, for either the
            // outside case or an OS error.
            EXPECT_EQ(hvclib::bounds::SettledFolders::failure(path, opened.error()).detail, error);
            ASSERT_FALSE(facts.has_value());
            EXPECT_EQ(hvclib::bounds::SettledFolders::failure(path, facts.error()).detail, error);
            continue;
        }
        ASSERT_TRUE(opened.has_value()) << opened.error().error.detail;
        EXPECT_EQ(contents_of(opened->fd.get()), c.contents);
        EXPECT_EQ(opened->through_link, c.through_link);
        ASSERT_TRUE(facts.has_value()) << facts.error().error.detail;
        // Size must equal the contents read, which holds because contents_of read each file whole.
        EXPECT_EQ(facts->facts.size, c.contents.size());
        EXPECT_TRUE(facts->facts.regular);
        EXPECT_EQ(facts->through_link, c.through_link);
    }
}

// through_link is expected only when the last component is itself a link (alias_file). Folder
// links on the way, such as alias_dir and self, leave it false. A missing file or folder gives the
// OS error text rather than "outside workspace".
INSTANTIATE_TEST_SUITE_P(
    Links, SettleTest,
    ::testing::Values(
        SettleCase{"plain_file", "real/file", "inside", false, ""},
        SettleCase{"file_link_inside", "alias_file", "inside", true, ""},
        SettleCase{"folder_link_inside", "alias_dir/file", "inside", false, ""},
        SettleCase{"through_a_link_to_the_root", "self/real/file", "inside", false, ""},
        SettleCase{"file_link_out", "out_file", "", false, "@"},
        SettleCase{"through_a_folder_link_out", "out_dir/file", "", false, "@"},
        SettleCase{"dangling_file_link", "dangling", "", false, "@"},
        SettleCase{"through_a_dangling_link", "dangling/a.txt", "", false, "@"},
        SettleCase{"the_root_itself_through_a_link", "self", "", false, "@"},
        SettleCase{"missing_file", "real/missing", "", false, "No such file or directory (os error 2)"},
        SettleCase{"missing_folders", "new/dir/a.txt", "", false, "No such file or directory (os error 2)"}),
    [](const auto& test) { return std::string(test.param.name); });

struct SettleFolderCase {
    const char* name;
    std::string relative; // the folder opened, below the root ("" for the root)
    std::string reached;  // the folder the descriptor holds, below the scratch folder; empty: not reached
    std::string error;    // when not reached: "@" for "<path> -- outside workspace"
};

class SettleFolderTest : public LinkTest, public ::testing::WithParamInterface<SettleFolderCase> {};

// A folder opened for listing is the folder its path leads to, links and
// all, and only when that folder lies inside; the descriptor handed over is
// the caller's and lists it.
TEST_P(SettleFolderTest, OpensOnlyFoldersInside) {
    const SettleFolderCase& c = GetParam();
    for (const std::string& given_root : {root(), scratch / "root_link"}) {
        SCOPED_TRACE(given_root);
        const WorkspaceBounds bounds = WorkspaceBounds::make(workspace(given_root, "")).value();
        // An empty relative path opens the root itself, with no slash appended.
        const std::string path = c.relative.empty() ? given_root : given_root + "/" + c.relative;
        // The SettledFolders object is destroyed when the lambda returns, so the descriptor still
        // working afterwards shows it is not tied to that object.
        auto opened = [&] {
            hvclib::bounds::SettledFolders folders(bounds);
            return folders.open_folder(path);
        }();

        if (c.reached.empty()) {
            ASSERT_FALSE(opened.has_value());
            const std::string error = c.error == "@" ? path + " -- outside workspace" : c.error;
            EXPECT_EQ(hvclib::bounds::SettledFolders::failure(path, opened.error()).detail, error);
            continue;
        }
        ASSERT_TRUE(opened.has_value()) << opened.error().error.detail;
        struct stat held {};
        struct stat expected {};
        ASSERT_EQ(::fstat(opened->get(), &held), 0);
        ASSERT_EQ(::stat((scratch / c.reached).c_str(), &expected), 0);
        // Device and inode together identify the folder, so this checks that the descriptor holds
        // the very folder expected, links resolved.
        EXPECT_EQ(std::pair(held.st_dev, held.st_ino), std::pair(expected.st_dev, expected.st_ino));
        // Opening "." through the held descriptor with O_DIRECTORY shows that it can be listed.
        const hvlib::platform::UniqueFd listing(
            ::openat(opened->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        EXPECT_GE(listing.get(), 0);
    }
}

// "real/" reaches the same folder as "real". "../outside/dir" is refused as outside, not as
// malformed. A file opened as a folder gives the OS "Not a directory" text.
INSTANTIATE_TEST_SUITE_P(
    Links, SettleFolderTest,
    ::testing::Values(SettleFolderCase{"the_root", "", "ws", ""},
                      SettleFolderCase{"plain_folder", "real", "ws/real", ""},
                      SettleFolderCase{"written_as_a_folder", "real/", "ws/real", ""},
                      SettleFolderCase{"folder_link_inside", "alias_dir", "ws/real", ""},
                      SettleFolderCase{"link_to_the_root", "self", "ws", ""},
                      SettleFolderCase{"folder_link_out", "out_dir/", "", "@"},
                      SettleFolderCase{"missing_below_a_folder_link_out", "out_dir/none", "", "@"},
                      SettleFolderCase{"dangling_link", "dangling", "", "@"},
                      SettleFolderCase{"up_and_out", "../outside/dir", "", "@"},
                      SettleFolderCase{"missing_folder", "real/none", "",
                                       "No such file or directory (os error 2)"},
                      SettleFolderCase{"a_file", "real/file", "", "Not a directory (os error 20)"}),
    [](const auto& test) { return std::string(test.param.name); });

// A folder judged inside and then replaced by a link that leads out: the
// folder held open is the one judged and stays in use; in the next pass the
// folder is opened again, judged again and refused. So is a folder moved out
// of the workspace and linked back.
TEST_F(LinkTest, AFolderReplacedByALinkOutIsRefusedInTheNextPass) {
    namespace fs = std::filesystem;
    const WorkspaceBounds bounds = WorkspaceBounds::make(workspace(root(), "")).value();
    hvclib::bounds::SettledFolders folders(bounds);
    const std::string path = root() + "/real/file";
    hvtransfer::write_file(root() + "/real/deep/file", "deep");
    // Opening these two files settles real and real/deep in this pass before the tree is changed.
    ASSERT_TRUE(folders.open(path).has_value());
    ASSERT_TRUE(folders.open(root() + "/real/deep/file").has_value());

    // real becomes moved, and a link named real now leads to outside/dir. Then moved/deep is moved
    // outside and linked back under moved.
    fs::rename(root() + "/real", root() + "/moved");
    fs::create_directory_symlink(outside() + "/dir", root() + "/real");
    fs::rename(root() + "/moved/deep", outside() + "/deep");
    fs::create_directory_symlink(outside() + "/deep", root() + "/moved/deep");

    // Still in the same pass, the held folder real/deep is reused, so the read reaches the file
    // that was moved outside along with it, "deep".
    auto held = folders.open(root() + "/real/deep/file");
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(contents_of(held->fd.get()), "deep");
    // start_pass drops the settled folders, so the next opens walk and judge every folder again.
    folders.start_pass();
    for (const std::string relative : {"real/file", "moved/deep/file"}) {
        SCOPED_TRACE(relative);
        auto opened = folders.open(root() + "/" + relative);
        // gtest evaluates the streamed message only when the check fails, that is, only when the
        // open succeeded and fd is valid.
        ASSERT_FALSE(opened.has_value()) << contents_of(opened->fd.get());
        // The refusal is flagged as leading outside, not reported as an OS error.
        EXPECT_TRUE(opened.error().outside);
        EXPECT_FALSE(folders.facts(root() + "/" + relative).has_value());
    }
    // The folder moved within the workspace is still inside.
    auto moved = folders.open(root() + "/moved/file");
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(contents_of(moved->fd.get()), "inside");
}

} // namespace
