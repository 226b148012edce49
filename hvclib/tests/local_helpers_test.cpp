#include "hvclib/src/add.hpp"
#include "hvclib/src/file.hpp"
#include "hvclib/src/revert.hpp"
#include "hvclib/src/sync.hpp"
#include "hvclib/tests/transfer_fixture.hpp"
#include "hvlib/src/hash.hpp"
#include "testsupport/odd_files.hpp"
#include "testsupport/workspace_item.hpp"

#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_set>

namespace {

using hvclib::add::FilePair;
using hvtransfer::LogCapture;
using hvtransfer::LogRecord;
using hvtransfer::ScratchFolder;
using hvtransfer::write_file;

class LocalHelpersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        logs = std::make_shared<LogCapture>();
        logs->set_level(spdlog::level::trace);
        hvlib::log::set_outputs({logs});
    }
    void TearDown() override { hvlib::log::set_outputs({}); }

    std::string local(std::string_view relative) const { return root / relative; }

    // The workspace rooted in the scratch folder, with the mapping given.
    hvclib::bounds::WorkspaceBounds workspace(std::string mapping = "//depot/ --> ./") const {
        return hvclib::bounds::WorkspaceBounds::make(hvtest::workspace_item(root.str(), std::move(mapping)))
            .value();
    }

    // Files of a workspace whose mapping excludes one folder and puts the
    // server's doc/ in manual/; gives the workspace.
    hvclib::bounds::WorkspaceBounds plant_mapped_files() const {
        for (const char* file : {"a.txt", "dir/b.txt", "dir/skip/c.txt", "manual/m.txt", "doc/d.txt"})
            write_file(local(file), file);
        return workspace("//depot/ --> ./\n-//depot/dir/skip/\n//depot/doc/ --> ./manual/\n");
    }
    std::int64_t mtime(std::string_view relative) const {
        return hvlib::platform::modified_millis(local(relative)).value();
    }

    ScratchFolder root;
    std::shared_ptr<LogCapture> logs;
};

// A file that sync or delete removes loses its read-only attribute first. A
// link is removed by itself: the file it points to, here one outside the
// folder, keeps its attribute and its place.
TEST_F(LocalHelpersTest, RemovingAFileClearsOnlyItsOwnReadOnlyAttribute) {
    ScratchFolder elsewhere;
    const std::string target = elsewhere / "theirs.txt";
    write_file(target, "not ours");
    ASSERT_TRUE(hvlib::platform::set_readonly(target, true).has_value());
    write_file(local("plain.txt"), "ours");
    ASSERT_TRUE(hvlib::platform::set_readonly(local("plain.txt"), true).has_value());
    std::filesystem::create_symlink(target, local("link.txt"));

    for (const char* name : {"plain.txt", "link.txt"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(hvclib::file::remove_file(local(name)).has_value());
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(local(name))));
    }
    EXPECT_TRUE(hvlib::platform::is_readonly(target).value());
    EXPECT_EQ(hvtransfer::read_file(target), "not ours");
    EXPECT_EQ(hvclib::file::remove_file(local("gone.txt")).error().detail,
              "No such file or directory (os error 2)");
}

TEST_F(LocalHelpersTest, ChangedFlagsKeepEveryCopyTheUserTouched) {
    write_file(local("same"), "x");
    write_file(local("later"), "x");
    write_file(local("unrecorded"), "x");
    struct Case {
        std::string file;
        std::optional<std::int64_t> recorded;
        bool changed;
        std::optional<std::string> warning;
    };
    const std::vector<Case> cases = {
        {"same", mtime("same"), false, std::nullopt},
        {"later", mtime("later") - 1, true, " -- local file has been modified, ignore"},
        {"unrecorded", std::nullopt, true, " -- different local file exists, ignore"},
        {"missing", 5, false, std::nullopt},
        {"missing", std::nullopt, false, std::nullopt},
    };
    std::vector<hvclib::sync::SyncFile> files;
    std::vector<bool> expected{true}; // the flags are appended
    for (const Case& c : cases) {
        hvclib::sync::SyncFile f;
        f.cli_file = local(c.file);
        f.local_mod_time = c.recorded;
        files.push_back(f);
        expected.push_back(c.changed);
    }
    std::vector<bool> flags{true};
    hvclib::sync::collect_changed_flags(files, flags);
    EXPECT_EQ(flags, expected);
    std::vector<LogRecord> warnings;
    for (const Case& c : cases) {
        if (c.warning) warnings.push_back({"warning", "hvclib::sync", local(c.file) + *c.warning});
    }
    EXPECT_EQ(logs->records(), warnings);
}

TEST_F(LocalHelpersTest, UnchangedFilterKeepsOnlyEditedIdenticalCopies) {
    write_file(local("same"), "server text");
    write_file(local("other"), "SERVER TEXT");
    const std::string server_hash = hvlib::hash::content_hash(local("same")).value();
    const std::int64_t size = 11;
    auto item = [&](std::string arc, std::optional<std::string> op, std::optional<std::string> file,
                    std::optional<std::int64_t> file_size, std::optional<std::string> hash) {
        hvlib::proto::StatusItem s;
        s.arc_file = std::move(arc);
        s.self_edit_op = std::move(op);
        if (file) s.client_file = std::optional<std::string>(local(*file));
        if (file_size) s.size = std::optional<std::int64_t>(*file_size);
        if (hash) s.hash = std::optional<std::string>(*hash);
        return s;
    };
    std::vector<hvlib::proto::StatusItem> items = {
        item("//d/same", "edit", "same", size, server_hash),
        item("//d/added", "add", "same", size, server_hash),
        item("//d/no_op", std::nullopt, "same", size, server_hash),
        item("//d/other", "edit", "other", size, server_hash),
        item("//d/wrong_size", "edit", "same", size + 1, server_hash),
        item("//d/no_size", "edit", "same", std::nullopt, server_hash),
        item("//d/no_hash", "edit", "same", size, std::nullopt),
        item("//d/missing", "edit", "missing", size, server_hash),
        item("//d/no_file", "edit", std::nullopt, size, server_hash),
    };
    // Each record's local path is where the mapping puts its arc path.
    std::string mapping;
    for (const auto& [arc, file] :
         std::vector<std::pair<std::string, std::string>>{{"//d/same", "same"},
                                                          {"//d/added", "same"},
                                                          {"//d/no_op", "same"},
                                                          {"//d/other", "other"},
                                                          {"//d/wrong_size", "same"},
                                                          {"//d/no_size", "same"},
                                                          {"//d/no_hash", "same"},
                                                          {"//d/missing", "missing"}})
        mapping += arc + " --> ./" + file + "\n";
    hvlib::proto::WorkspaceItem workspace;
    workspace.root = root.str();
    workspace.mapping = mapping;
    const auto area = hvclib::bounds::WorkspaceBounds::make(workspace).value();
    auto pass = hvclib::revert::EditedFilesPass::create(area).value();
    std::vector<std::string> refused;
    EXPECT_EQ(hvclib::revert::hash_edited_files(items, pass, refused).value(),
              std::vector<std::string>{"//d/same"});
    EXPECT_TRUE(refused.empty());

    // A record whose local path is not where the mapping puts it is not even looked at.
    items = {item("//d/elsewhere", "edit", "same", size, server_hash)};
    EXPECT_TRUE(hvclib::revert::hash_edited_files(items, pass, refused).value().empty());
    EXPECT_EQ(refused, std::vector<std::string>{local("same") + " -- outside workspace"});
}

using NotRegularCase = hvtest::OddFile;

class NotRegularCopy : public LocalHelpersTest, public ::testing::WithParamInterface<NotRegularCase> {};

// What stands at the place of a file opened for edit and is not a regular
// file, the server's size being 0, is not unchanged: it is never waited at
// for a writer nor read, and the filter goes on with the files after it.
TEST_P(NotRegularCopy, IsNotUnchangedAndNeverWaitedAt) {
    const std::string path = local("odd");
    ASSERT_NO_FATAL_FAILURE(GetParam().make(path));
    write_file(local("same"), "server text");
    write_file(local("empty"), ""); // for the server's hash of size 0
    hvlib::proto::WorkspaceItem workspace;
    workspace.root = root.str();
    workspace.mapping = "//d/ --> ./\n";
    const auto area = hvclib::bounds::WorkspaceBounds::make(workspace).value();
    auto record = [&](std::string arc, std::int64_t size, std::string hash) {
        hvlib::proto::StatusItem s;
        s.arc_file = "//d/" + arc;
        s.self_edit_op = "edit";
        s.client_file = std::optional<std::string>(local(arc));
        s.size = std::optional<std::int64_t>(size);
        s.hash = std::optional<std::string>(std::move(hash));
        return s;
    };
    const std::vector<hvlib::proto::StatusItem> items = {
        record("odd", 0, hvlib::hash::content_hash(local("empty")).value()),
        record("same", 11, hvlib::hash::content_hash(local("same")).value()),
    };

    std::vector<std::string> refused;
    auto running = std::async(std::launch::async, [&] {
        auto pass = hvclib::revert::EditedFilesPass::create(area).value();
        return hvclib::revert::hash_edited_files(items, pass, refused).value();
    });
    if (!hvtest::ends_without_a_writer(running, path)) ADD_FAILURE() << "the filter waits at " << path;

    EXPECT_EQ(running.get(), std::vector<std::string>{"//d/same"});
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(logs->records(),
              (std::vector<LogRecord>{{"warning", "hvclib::revert", path + " -- not a regular file"}}));
}

INSTANTIATE_TEST_SUITE_P(Files, NotRegularCopy,
                         ::testing::Values(NotRegularCase{"fifo", hvtest::make_fifo},
                                           NotRegularCase{"socket", hvtest::make_socket},
                                           NotRegularCase{"folder",
                                                          [](const std::string& path) {
                                                              std::filesystem::create_directory(path);
                                                          }}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(LocalHelpersTest, FilesBelowWalksFilesOnly) {
    write_file(local("top/a"), "a");
    write_file(local("top/sub/b"), "b");
    std::filesystem::create_directories(local("top/empty"));
    std::filesystem::create_symlink(local("top/sub"), local("top/link-to-sub"));
    const auto area = workspace();
    auto found = hvclib::add::files_below(area, local("top"));
    std::sort(found.files.begin(), found.files.end());
    EXPECT_EQ(found.files, (std::vector<std::string>{local("top/a"), local("top/sub/b")}));
    EXPECT_EQ(hvclib::add::files_below(area, local("top/a")).files, std::vector<std::string>{local("top/a")});
    EXPECT_TRUE(hvclib::add::files_below(area, local("nothing")).files.empty());
    EXPECT_TRUE(found.refused.empty());
}

struct ListingCase {
    const char* name;
    std::string given;                // below the root
    std::vector<std::string> files;   // below the root, in any order
    std::vector<std::string> refused; // below the root, in any order, told "<path> -- outside workspace"
};

class FilesBelowBoundsTest : public LocalHelpersTest, public ::testing::WithParamInterface<ListingCase> {
  protected:
    // Files inside and beside the workspace, and links from inside to both.
    void SetUp() override {
        LocalHelpersTest::SetUp();
        namespace fs = std::filesystem;
        write_file(outside / "secret.txt", "not ours");
        write_file(outside / "deeper/plan.txt", "not ours either");
        write_file(local("real/a.txt"), "a");
        write_file(local("real/sub/b.txt"), "b");
        fs::create_symlink(outside / "secret.txt", local("real/leak.txt"));
        fs::create_symlink("a.txt", local("real/alias.txt"));
        fs::create_symlink(local("nowhere"), local("real/dangling.txt"));
        fs::create_directory_symlink(outside.path(), local("real/out_below"));
        fs::create_directory_symlink(outside.path(), local("out"));
        fs::create_directory_symlink(local("real"), local("alias"));
        fs::create_symlink(outside / "secret.txt", local("leak.txt"));
        fs::create_directory_symlink(local("nowhere"), local("dangling"));
    }

    ScratchFolder outside;
};

// A folder is listed only when it lies inside the workspace, and a file only
// when it does: a link met on the way that leads out is refused, and nothing
// below it is listed; a link that stays inside is followed.
TEST_P(FilesBelowBoundsTest, ListsOnlyWhatLiesInside) {
    const ListingCase& c = GetParam();
    const auto area = workspace();

    auto found = hvclib::add::files_below(area, local(c.given));

    std::vector<std::string> files;
    for (const std::string& file : c.files)
        files.push_back(local(file));
    std::vector<std::string> refused;
    for (const std::string& path : c.refused)
        refused.push_back(local(path) + " -- outside workspace");
    for (auto* texts : {&found.files, &files, &found.refused, &refused})
        std::sort(texts->begin(), texts->end());
    EXPECT_EQ(found.files, files);
    EXPECT_EQ(found.refused, refused);
}

INSTANTIATE_TEST_SUITE_P(
    Links, FilesBelowBoundsTest,
    ::testing::Values(ListingCase{"folder_with_links_in_it",
                                  "real/",
                                  {"real/a.txt", "real/sub/b.txt", "real/alias.txt"},
                                  {"real/leak.txt"}},
                      ListingCase{"folder_link_inside",
                                  "alias/",
                                  {"alias/a.txt", "alias/sub/b.txt", "alias/alias.txt"},
                                  {"alias/leak.txt"}},
                      ListingCase{"folder_link_out", "out/", {}, {"out/"}},
                      ListingCase{"folder_below_a_folder_link_out", "out/deeper/", {}, {"out/deeper/"}},
                      ListingCase{"missing_folder_below_a_folder_link_out", "out/none/", {}, {"out/none/"}},
                      ListingCase{"dangling_folder_link", "dangling/", {}, {"dangling/"}},
                      ListingCase{"file_link_out", "leak.txt", {}, {"leak.txt"}},
                      ListingCase{"file_through_a_folder_link_out", "out/secret.txt", {}, {"out/secret.txt"}},
                      ListingCase{"file_link_inside", "real/alias.txt", {"real/alias.txt"}, {}},
                      ListingCase{"the_root",
                                  "",
                                  {"real/a.txt", "real/sub/b.txt", "real/alias.txt"},
                                  {"real/leak.txt", "leak.txt"}},
                      ListingCase{"missing", "nothing/", {}, {}}),
    [](const auto& test) { return std::string(test.param.name); });

// The listing goes through the folder that was settled, not through its path
// again: a folder replaced by a link that leads out after it was opened and
// judged inside is still the one listed, and nothing out there is named.
TEST_F(LocalHelpersTest, FilesBelowListsTheFolderThatWasSettled) {
    const ScratchFolder outside;
    write_file(outside / "secret.txt", "not ours");
    write_file(local("dir/a.txt"), "a");
    const auto area = workspace();
    hvclib::bounds::SettledFolders folders(area);
    auto settled = folders.open_folder(local("dir/"));
    ASSERT_TRUE(settled.has_value()) << settled.error().error.detail;

    std::filesystem::rename(local("dir"), local("moved"));
    std::filesystem::create_directory_symlink(outside.path(), local("dir"));
    auto found =
        hvclib::add::files_below(area, std::move(*settled), local("dir/"), hvlib::platform::Interrupt{});

    ASSERT_TRUE(found.has_value()) << found.error().detail;
    EXPECT_EQ(found->files, std::vector<std::string>{local("dir/a.txt")});
    EXPECT_TRUE(found->refused.empty());
    EXPECT_EQ(hvclib::add::files_below(area, local("dir/")).refused,
              std::vector<std::string>{local("dir/") + " -- outside workspace"});
}

// Stop ends a listing between its entries, with the interrupt's text, rather
// than once the whole tree below the folder was read.
TEST_F(LocalHelpersTest, FilesBelowEndsBetweenEntriesOnStop) {
    for (int i = 0; i < 100; ++i)
        write_file(local("top/d" + std::to_string(i / 10) + "/f" + std::to_string(i)), "x");
    int asked = 0;
    const hvlib::platform::Interrupt stop{[&asked] { return ++asked > 5; }, "get stop signal"};
    const auto area = workspace();

    auto stopped = hvclib::add::files_below(area, local("top"), stop);

    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().detail, "get stop signal");
    EXPECT_EQ(asked, 6);
    auto whole = hvclib::add::files_below(area, local("top"), hvlib::platform::Interrupt{});
    ASSERT_TRUE(whole.has_value()) << whole.error().detail;
    EXPECT_EQ(whole->files.size(), 100u);
}

// A walk that cannot open one more folder (here: the process has no
// descriptor left for it) does not end there. The walk lets go of the folders
// above it when descriptors run short and comes back to them by "..", so a
// tree deeper than the descriptors left (two) is walked whole. Run in a child
// process, whose limit the test may lower.
TEST_F(LocalHelpersTest, FilesBelowWalksATreeDeeperThanTheDescriptorsLeft) {
    std::string deep = local("top");
    for (int i = 0; i < 12; ++i) {
        deep += "/level" + std::to_string(i);
        write_file(deep + "/file.txt", "x");
    }
    write_file(local("top/last.txt"), "x");
    const auto area = workspace();

    int answer[2];
    ASSERT_EQ(::pipe(answer), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Every descriptor below the highest in use is taken, and two above it are left.
        int highest = answer[1];
        for (int fd = 0; fd < 1024; ++fd) {
            if (::fcntl(fd, F_GETFD) >= 0) highest = fd;
        }
        int above = -1;
        while ((above = ::open("/dev/null", O_RDONLY)) < highest) {
        }
        ::close(above);
        const rlimit few{static_cast<rlim_t>(highest + 3), static_cast<rlim_t>(highest + 3)};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(100);
        const auto found = hvclib::add::files_below(area, local("top"));
        ::_exit(static_cast<int>(std::min<std::size_t>(found.files.size(), 99)));
    }
    ::close(answer[0]);
    ::close(answer[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 13) << "files found below the tree";
}

// The walk of given local paths: every file of each path once, at its first
// meeting, even across walks that share the set of texts met; files that
// the mapping excludes or puts elsewhere are passed over without a word.
TEST_F(LocalHelpersTest, NextFileToAddOffersEachMappedFileOnce) {
    const auto area = plant_mapped_files();
    std::unordered_set<std::string> met;
    std::vector<std::string> refused;
    auto walk_all = [&](std::deque<std::string> given) {
        hvclib::add::FileWalk walk{std::move(given), {}, met, area, refused};
        std::vector<FilePair> pairs;
        while (auto pair = hvclib::add::next_file_to_add(walk))
            pairs.push_back(std::move(*pair));
        return pairs;
    };

    auto first = walk_all(
        {local("dir"), local("nothing"), local("a.txt"), local("dir"), local("doc"), local("manual")});
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, (std::vector<FilePair>{{"//depot/a.txt", local("a.txt")},
                                            {"//depot/dir/b.txt", local("dir/b.txt")},
                                            {"//depot/doc/m.txt", local("manual/m.txt")}}));
    EXPECT_TRUE(walk_all({local("a.txt"), local("dir")}).empty());
    EXPECT_TRUE(walk_all({}).empty());
    EXPECT_TRUE(logs->records().empty());
    EXPECT_TRUE(refused.empty());
}

struct PairCase {
    const char* name;
    std::vector<std::string> paths; // "~" stands for the root
    std::vector<std::pair<std::string, std::string>> pairs;
};

class CollectPairsTest : public LocalHelpersTest, public ::testing::WithParamInterface<PairCase> {};

std::string expand(const std::string& text, const std::string& root) {
    std::string out = text;
    if (auto at = out.find('~'); at != std::string::npos) out.replace(at, 1, root);
    return out;
}

TEST_P(CollectPairsTest, MapsFilesBothWaysAndKeepsEachOnce) {
    const auto area = plant_mapped_files();
    std::vector<std::string> paths;
    for (const std::string& p : GetParam().paths)
        paths.push_back(expand(p, root.str()));
    hvclib::file_op::Warnings warnings("hvclib::add");
    auto pairs = hvclib::add::collect_file_pairs(paths, area, warnings);
    std::vector<FilePair> expected;
    for (const auto& [arc, file] : GetParam().pairs)
        expected.emplace_back(arc, expand(file, root.str()));
    std::sort(pairs.begin(), pairs.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(pairs, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, CollectPairsTest,
    ::testing::Values(
        PairCase{"local_file", {"~/a.txt"}, {{"//depot/a.txt", "~/a.txt"}}},
        PairCase{"server_file", {"//depot/a.txt"}, {{"//depot/a.txt", "~/a.txt"}}},
        PairCase{"named_twice", {"~/a.txt", "~\\a.txt", " //depot/a.txt"}, {{"//depot/a.txt", "~/a.txt"}}},
        PairCase{"file_and_its_folder", {"~/dir/b.txt", "~/dir/"}, {{"//depot/dir/b.txt", "~/dir/b.txt"}}},
        PairCase{"folder_twice", {"//depot/dir/", "~/dir/"}, {{"//depot/dir/b.txt", "~/dir/b.txt"}}},
        PairCase{"excluded_file", {"~/dir/skip/c.txt"}, {}},
        PairCase{"mapped_elsewhere", {"~/doc/d.txt"}, {}},
        PairCase{"server_folder_of_another_local_folder",
                 {"//depot/doc/"},
                 {{"//depot/doc/m.txt", "~/manual/m.txt"}}},
        PairCase{"unmapped_folder", {"/elsewhere/"}, {}}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
