/*
 * Tests the folder scans behind the file tree: scan_workspace_folders walks local workspace
 * folders, keeps only subfolders that lead to a file, and pairs each item with its server status,
 * while load_arc_folders builds the same kind of items from the server's listing. Each scan
 * returns a batch holding one FolderScan per asked folder, in the order asked, each with its own
 * ok flag, plus a failure text for the batch. The fixture fetches the workspace from the test
 * server, parses its mapping and builds the login that the status and listing queries use. The
 * helpers put folders first and sort each part, so checks do not depend on the order a listing
 * comes back in.
 */
#include "hvclib/src/workspace.hpp"
#include "hvlib/src/path.hpp"
#include "hvui/src/filetree/folder_scan.hpp"
#include "testsupport/server_fixture.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace hvui::ui::treeview;

// Takes the vector by value and returns the sorted copy.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::ranges::sort(names);
    return names;
}

// The names of a scanned folder's items, folders first, each part sorted.
std::vector<std::string> item_names(const FolderScan& scan) {
    std::vector<std::string> folders, files;
    for (const auto& item : scan.items)
        (item.kind == TreeItemKind::Folder ? folders : files).push_back(item.name.value_or("?"));
    auto all = sorted(folders);
    for (auto& f : sorted(files))
        all.push_back(f);
    return all;
}

// First item whose name equals the given one, or nullptr if none does.
const TreeItem* item_named(const FolderScan& scan, const std::string& name) {
    for (const auto& item : scan.items)
        if (item.name == name) return &item;
    return nullptr;
}

class FolderScanTest : public hvtest::ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        auto ws = hvclib::workspace::get_workspace(address(), user(), uid(), workspace());
        // Stops the test here, printing the server's detail, when the workspace cannot be fetched.
        ASSERT_TRUE(ws) << ws.error().detail;
        root_text = ws->root;
        mapping = hvlib::db::workspace::parse_mapping(*ws);
        login = hvui::LoginInfo{address(), user(), workspace(), uid()};
    }
    // Dereferenced unchecked, so it may only be used for folders that exist; the text it gives
    // ends in "/".
    std::string folder(const std::string& below) const { return *existing_folder_text(root_text + below); }

    std::string root_text;
    std::vector<MappingEntry> mapping;
    hvui::LoginInfo login;
};

TEST_F(FolderScanTest, ListsFoldersThatHoldFilesAndEndsLinkLoops) {
    write_local("//a/deep/x/y.txt", "y");
    write_local("//b.txt", "b");
    write_local("//.hidden", "h");
    fs::create_directories(local("//empty/inner"));
    // The loop back to the root is listed because the root holds files, while the loop under
    // "empty" leads to no file, so "empty" is left out.
    fs::create_symlink(root(), local("//loop"));                       // back to the root: holds files
    fs::create_symlink(local("//empty"), local("//empty/inner/back")); // a loop without files
    // A link to a file counts as a file; the dangling link to a missing target is not listed.
    fs::create_symlink(local("//b.txt"), local("//b-link.txt"));
    fs::create_symlink(local("//missing"), local("//dangling"));

    const auto batch = scan_workspace_folders({folder("")}, mapping, status_query(login));
    ASSERT_EQ(batch.folders.size(), 1u);
    EXPECT_EQ(item_names(batch.folders[0]),
              (std::vector<std::string>{"a", "loop", ".hidden", "b-link.txt", "b.txt"}));

    // existing_folder_text adds one trailing slash, keeps an existing one, and gives nothing for a
    // file or a missing path.
    EXPECT_EQ(existing_folder_text(local("//a").string()), local("//a").string() + "/");
    EXPECT_EQ(existing_folder_text(local("//a").string() + "/"), local("//a").string() + "/");
    EXPECT_FALSE(existing_folder_text(local("//b.txt").string()));
    EXPECT_FALSE(existing_folder_text(local("//nowhere").string()));
}

// Folders scanned together tell each other whether they hold a file; a
// scanned folder without files of its own is still walked below.
TEST_F(FolderScanTest, FoldersScannedTogetherListTheSameSubFoldersAsAloneFolders) {
    write_local("//with/f.txt", "f");
    write_local("//deep/only/inner/g.txt", "g");
    fs::create_directories(local("//hollow/a/b"));
    const std::vector<std::string> folders{folder(""), folder("with/"), folder("deep/"), folder("hollow/")};
    const auto batch = scan_workspace_folders(folders, mapping, status_query(login));
    ASSERT_EQ(batch.folders.size(), folders.size());
    // Every scanned folder must list exactly the subfolders that list_child_dirs_with_files finds
    // for it.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE(folders[i]);
        std::vector<std::string> scanned;
        for (const auto& item : batch.folders[i].items)
            if (item.kind == TreeItemKind::Folder) scanned.push_back(*item.name);
        EXPECT_EQ(sorted(scanned), sorted(hvlib::path::list_child_dirs_with_files(folders[i])));
    }
    EXPECT_EQ(item_names(batch.folders[0]), (std::vector<std::string>{"deep", "with"}));
    // "only" is listed though its file sits two levels down, so the search for a file goes deeper
    // than the direct children.
    EXPECT_EQ(item_names(batch.folders[2]), std::vector<std::string>{"only"});
    // Under "hollow" every folder is empty, so the scan lists nothing.
    EXPECT_TRUE(batch.folders[3].items.empty());
}

// The workspace tree shows a folder by the folder listings' rule: a link in
// the workspace is looked through, but the search for a file below it never
// goes on through another link, however far that one leads.
TEST_F(FolderScanTest, AFolderIsShownByTheListingsRuleForLinks) {
    auto elsewhere = hvtest::TempDir::create("hv_elsewhere");
    ASSERT_TRUE(elsewhere.has_value());
    const fs::path outside = elsewhere->path();
    fs::create_directories(outside / "big" / "a" / "b");
    std::ofstream(outside / "big" / "a" / "b" / "far.txt") << "far";
    std::ofstream(outside / "top.txt") << "top";
    fs::create_directories(outside / "holding");
    std::ofstream(outside / "holding" / "h.txt") << "h";
    // A folder whose only way to a file is a chain of links.
    fs::create_directories(outside / "chain");
    // chain/next points to chain_next, which points to holding, so chain reaches a file only
    // through two links in a row.
    fs::create_directory_symlink(outside / "chain_next", outside / "chain" / "next");
    fs::create_directory_symlink(outside / "holding", outside / "chain_next");

    struct Case {
        const char* name;
        std::function<void(const fs::path& at)> make;
        bool shown;
    };
    // Each case builds one entry under the workspace root and says whether the tree must show it;
    // a link may be followed once, but a second link met while searching below it is not, so
    // to_a_link_chain and holding_a_folder_link stay hidden while through_two_links, whose own
    // link resolves to holding, is shown.
    const std::vector<Case> cases = {
        {"plain",
         [](const fs::path& at) {
             fs::create_directories(at);
             std::ofstream(at / "f.txt") << "f";
         },
         true},
        {"hollow", [](const fs::path& at) { fs::create_directories(at / "x" / "y"); }, false},
        {"to_big_folder", [&](const fs::path& at) { fs::create_directory_symlink(outside / "big", at); },
         true},
        {"to_folder_with_a_file",
         [&](const fs::path& at) { fs::create_directory_symlink(outside / "holding", at); }, true},
        {"to_a_link_chain", [&](const fs::path& at) { fs::create_directory_symlink(outside / "chain", at); },
         false},
        {"through_two_links",
         [&](const fs::path& at) { fs::create_directory_symlink(outside / "chain_next", at); }, true},
        {"holding_a_folder_link",
         [&](const fs::path& at) {
             fs::create_directories(at);
             fs::create_directory_symlink(outside / "holding", at / "link");
         },
         false},
        {"holding_a_file_link",
         [&](const fs::path& at) {
             fs::create_directories(at);
             fs::create_symlink(outside / "top.txt", at / "link.txt");
         },
         true},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        const fs::path at = root() / c.name;
        c.make(at);
        if (c.shown) expected.push_back(c.name);
    }

    const auto batch = scan_workspace_folders({folder("")}, mapping, status_query(login));
    ASSERT_EQ(batch.folders.size(), 1u);
    // On a failed scan the batch's failure text is printed to explain it.
    ASSERT_TRUE(batch.folders[0].ok) << batch.failure.value_or("");
    EXPECT_EQ(item_names(batch.folders[0]), sorted(expected));
    // The same cases checked against the folder listings, so the tree and the listings keep one
    // rule.
    EXPECT_EQ(sorted(hvlib::path::list_child_dirs_with_files(root())), sorted(expected))
        << "the tree and the listings differ";
}

TEST_F(FolderScanTest, MatchesStatusRecordsByLocalPathWhateverTheirOrder) {
    for (const char* name : {"//a.txt", "//b.txt", "//c.txt"}) {
        server().submit_file(name, "server");
        write_local(name, "local");
    }
    write_local("//new.txt", "not on the server");
    write_local("//sub/d.txt", "d");

    const std::vector<std::string> folders{folder("")};
    // The server answers in its own order; a shuffled answer must match the same way.
    const auto real = status_query(login);
    // Wraps the real query and reverses its records, so matching must go by path and not by
    // position.
    const StatusQuery reversed = [&real](std::vector<std::string> paths) {
        auto records = real(std::move(paths));
        if (records) std::ranges::reverse(*records);
        return records;
    };
    for (const auto* query : {&real, &reversed}) {
        const auto batch = scan_workspace_folders(folders, mapping, *query);
        ASSERT_EQ(batch.folders.size(), 1u);
        const auto& scan = batch.folders[0];
        EXPECT_TRUE(scan.ok);
        EXPECT_EQ(item_names(scan), (std::vector<std::string>{"sub", "a.txt", "b.txt", "c.txt", "new.txt"}));
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            const auto* item = item_named(scan, name);
            ASSERT_NE(item, nullptr);
            // Each file must get its own server record, with one version, whichever order the
            // records came in.
            EXPECT_EQ(item->status->arc_file, folders[0] + name);
            EXPECT_EQ(item->status->client_file,
                      std::make_optional(std::make_optional("//" + std::string(name))));
            EXPECT_EQ(item->status->version_count, 1);
        }
        const auto* fresh = item_named(scan, "new.txt");
        // A file the server does not know gets the new-file status for its path and an unknown
        // change state.
        EXPECT_EQ(fresh->status, hvlib::proto::new_status_item(folders[0] + "new.txt"));
        EXPECT_EQ(fresh->changed, Changed::Unknown);
        // A folder's status is matched too, giving its depot path with a trailing slash.
        EXPECT_EQ(item_named(scan, "sub")->status->client_file,
                  std::make_optional(std::make_optional(std::string("//sub/"))));
    }
}

TEST_F(FolderScanTest, AFailedListingOrStatusMarksOnlyItsFolders) {
    write_local("//a/one.txt", "1");
    fs::create_directories(local("//b/only-folders/x"));
    write_local("//b/only-folders/x/f", "f");
    // The single status failure lands on folder "a", the only folder with a file of its own to ask
    // about.
    server().fail_next_reply("status is down", hvtest::Command::Status);
    // Built from root_text since folder() would dereference nothing for a folder that does not
    // exist.
    const std::vector<std::string> folders{folder("a/"), folder("b/"), root_text + "gone/"};
    const auto batch = scan_workspace_folders(folders, mapping, status_query(login));
    ASSERT_EQ(batch.folders.size(), 3u);
    EXPECT_FALSE(batch.folders[0].ok); // its file's status failed
    EXPECT_TRUE(batch.folders[0].items.empty());
    EXPECT_TRUE(batch.folders[1].ok); // no file of its own to ask for
    EXPECT_EQ(item_names(batch.folders[1]), std::vector<std::string>{"only-folders"});
    EXPECT_FALSE(batch.folders[2].ok); // cannot be listed
    // The first failure travels with the batch: a refusal never looks like an empty folder.
    EXPECT_TRUE(batch.failure && batch.failure->starts_with("cannot list " + root_text + "gone/"))
        << batch.failure.value_or("none");

    server().fail_next_reply("status is down", hvtest::Command::Status);
    const auto status_failed = scan_workspace_folders({folder("a/")}, mapping, status_query(login));
    // Alone, the failed status reply's text becomes the batch's failure.
    EXPECT_EQ(status_failed.failure, std::make_optional<std::string>("status is down"));

    // No folders asked gives an empty batch with no failure.
    const auto none = scan_workspace_folders({}, mapping, status_query(login));
    EXPECT_TRUE(none.folders.empty());
    EXPECT_FALSE(none.failure);
}

TEST_F(FolderScanTest, LoadsServerFoldersWithTheirFilesStatus) {
    server().submit_file("//depot/a.txt", "a");
    server().submit_file("//depot/sub/b.txt", "b");
    server().submit_file("//top.txt", "t");
    server().delete_arc_file("//depot/gone.txt");
    // Server folders are given as depot paths, starting with "//".
    const std::vector<std::string> folders{"//", "//depot/"};
    const auto batch = load_arc_folders(folders, mapping, arc_listing(login, false), status_query(login));
    ASSERT_EQ(batch.folders.size(), 2u);
    EXPECT_TRUE(batch.folders[0].ok);
    EXPECT_EQ(item_names(batch.folders[0]), (std::vector<std::string>{"depot", "top.txt"}));
    EXPECT_EQ(item_names(batch.folders[1]), (std::vector<std::string>{"sub", "a.txt"}));
    const auto* depot = item_named(batch.folders[0], "depot");
    EXPECT_EQ(depot->status->arc_file, "//depot/");
    // The folder's local path comes from the workspace mapping: the root text plus "depot/".
    EXPECT_EQ(depot->status->client_file, std::make_optional(std::make_optional(root_text + "depot/")));
    EXPECT_EQ(item_named(batch.folders[1], "a.txt")->status->version_count, 1);

    const auto with_deleted =
        load_arc_folders({"//depot/"}, mapping, arc_listing(login, true), status_query(login));
    EXPECT_EQ(item_names(with_deleted.folders[0]), (std::vector<std::string>{"sub", "a.txt", "gone.txt"}));

    EXPECT_FALSE(batch.failure);

    server().fail_next_reply("no listing", hvtest::Command::List);
    const auto before = server().requests_of(hvtest::Command::List).size();
    // One failed listing fails every folder, and only one List request is sent for the whole
    // batch.
    const auto failed = load_arc_folders(folders, mapping, arc_listing(login, false), status_query(login));
    EXPECT_FALSE(failed.folders[0].ok);
    EXPECT_FALSE(failed.folders[1].ok);
    EXPECT_EQ(failed.failure, std::make_optional<std::string>("no listing"));
    EXPECT_EQ(server().requests_of(hvtest::Command::List).size(), before + 1) << "not asked again";

    server().fail_next_reply("no status", hvtest::Command::Status);
    const auto no_status = load_arc_folders(folders, mapping, arc_listing(login, false), status_query(login));
    // A failed status reply after a good listing is also reported as the batch's failure.
    EXPECT_EQ(no_status.failure, std::make_optional<std::string>("no status"));
}

} // namespace
