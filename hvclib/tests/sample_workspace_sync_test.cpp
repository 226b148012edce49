/*
 * Tests that the sample repository seeded on a test server syncs into a workspace's folder on
 * disk, both for the seeded workspace (its root given with or without a trailing slash) and for a
 * workspace created by hand without one. The fixture's SetUp starts the server and a scratch
 * folder, and TearDown stops the server. seed must run before sync, because it logs in and stores
 * the uid that sync sends. files_on_disk lists every regular file below the scratch folder,
 * relative and sorted, so the tests can compare whole trees as plain vectors.
 */
#include "hvclib/src/sync.hpp"
#include "hvclib/src/workspace.hpp"
#include "testsupport/sample_repository.hpp"
#include "testsupport/temp_dir.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Binary mode, so the bytes are compared exactly, newlines included.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sample server as a user meets it: its own workspace, and one he makes.
class SampleWorkspaceSyncTest : public ::testing::Test {
  protected:
    // An ASSERT failing here ends the test before its body runs; the server is started before the
    // scratch folder is made.
    void SetUp() override {
        auto started = hvtest::TestServer::start();
        ASSERT_TRUE(started.has_value()) << started.error().detail;
        server = std::move(*started);
        auto made = hvtest::TempDir::create("hv_sample");
        ASSERT_TRUE(made.has_value()) << made.error().detail;
        scratch.emplace(std::move(*made));
    }
    void TearDown() override { server->stop(); }

    // Seeds the sample repository with the given root, then logs in as "demo". The uid kept here
    // is what sync and the workspace calls send.
    void seed(const std::string& root) {
        hvtest::seed_sample_repository(*server, root);
        uid = server->login("demo");
    }

    // Syncs everything below "//depot/" for the named workspace, as user "demo" with the uid from
    // seed.
    hvlib::Result<std::vector<hvclib::sync::SyncedFile>> sync(const std::string& workspace) {
        return hvclib::sync::sync_files(server->address(), "demo", uid, workspace, {"//depot/"}, {}, false,
                                        "");
    }

    // Every file below the scratch folder, relative to it.
    std::vector<std::string> files_on_disk() const {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(scratch->path()))
            if (entry.is_regular_file())
                files.push_back(fs::relative(entry.path(), scratch->path()).string());
        // recursive_directory_iterator gives no fixed order, so the list is sorted before it is
        // compared with a literal vector.
        std::sort(files.begin(), files.end());
        return files;
    }

    std::unique_ptr<hvtest::TestServer> server;
    std::optional<hvtest::TempDir> scratch;
    std::string uid;
};

// Any number of trailing slashes collapses to exactly one, and a bare "/" stays "/".
TEST(WorkspaceRoot, EndsInOneSlash) {
    struct Case {
        const char* given;
        const char* root;
    } const cases[] = {
        {"/home/u/hv_demo_ws", "/home/u/hv_demo_ws/"},
        {"/home/u/hv_demo_ws/", "/home/u/hv_demo_ws/"},
        {"/home/u/hv_demo_ws///", "/home/u/hv_demo_ws/"},
        {"/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hvtest::as_workspace_root(c.given), c.root) << c.given;
}

// The root as given on the sample server's command line: with or without its slash.
class SampleRootTest : public SampleWorkspaceSyncTest, public ::testing::WithParamInterface<std::string> {};

// Runs once with the root given plainly and once with "/" appended. For example, ".../ws" and
// ".../ws/" must both be listed back as ".../ws/", and both must sync the same five files.
TEST_P(SampleRootTest, TheSampleWorkspaceFillsItsFolder) {
    seed((scratch->path() / "ws").string() + GetParam());
    auto listed = hvclib::workspace::get_workspace(server->address(), "demo", uid, "demo_ws");
    ASSERT_TRUE(listed.has_value()) << listed.error().detail;
    EXPECT_EQ(listed->root, (scratch->path() / "ws").string() + "/");

    auto synced = sync("demo_ws");
    ASSERT_TRUE(synced.has_value()) << synced.error().detail;
    EXPECT_EQ(files_on_disk(), (std::vector<std::string>{"ws/depot/README.md", "ws/depot/assets/logo.bin",
                                                         "ws/depot/docs/guide.txt", "ws/depot/src/main.cpp",
                                                         "ws/depot/src/util/strings.hpp"}));
    EXPECT_EQ(read_file(scratch->path() / "ws/depot/docs/guide.txt"),
              "Step 1: log in.\nStep 2: sync.\nStep 3: submit.\n");
}

// The generator names the two instances "plain" and "slash" after the suffix, so a failure shows
// which spelling of the root broke.
INSTANTIATE_TEST_SUITE_P(Roots, SampleRootTest, ::testing::Values("", "/"),
                         [](const ::testing::TestParamInfo<std::string>& root) {
                             return root.param.empty() ? "plain" : "slash";
                         });

// The seeded workspace sits under "demo" and is never synced here, so only the hand-made workspace
// can put files on disk.
TEST_F(SampleWorkspaceSyncTest, AWorkspaceCreatedWithoutATrailingSlashReceivesTheFilesInsideItsRoot) {
    seed((scratch->path() / "demo").string());
    const std::string root = (scratch->path() / "mine").string();
    // The mapping has extra spaces around the arrow, and the root has no trailing slash.
    auto created = hvclib::workspace::new_workspace(server->address(), "demo", uid, "mine", root,
                                                    "//    -->     ./", "made by hand", 0);
    ASSERT_TRUE(created.has_value()) << created.error().detail;

    auto synced = sync("mine");
    ASSERT_TRUE(synced.has_value()) << synced.error().detail;
    // All five sample files must come back, each with a client path that has a separator between
    // the root and "depot/".
    ASSERT_EQ(synced->size(), 5u);
    for (const auto& file : *synced)
        EXPECT_TRUE(file.cli_file.starts_with(root + "/depot/")) << file.cli_file;
    EXPECT_EQ(read_file(fs::path(root) / "depot/src/main.cpp"),
              "#include <cstdio>\nint main() { std::puts(\"hi\"); return 0; }\n");
    // The same five files, and no others, are all the scratch folder holds.
    EXPECT_EQ(files_on_disk().size(), 5u) << "nothing lands beside the root";
}

} // namespace
