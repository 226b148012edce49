#pragma once

#include "testsupport/temp_dir.hpp"
#include "testsupport/test_server.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

namespace hvtest {

// A test with a running TestServer, a logged-in user and his workspace in a
// temporary folder:
//
//   class SyncTest : public hvtest::ServerTest {};
//   TEST_F(SyncTest, FetchesTheLatestVersion) {
//       server().submit_file("//depot/a.txt", "alpha");
//       auto synced = hvclib::sync::sync_files(address(), user(), uid(), workspace(), {"//depot/a.txt"},
//       ...); EXPECT_EQ(read_local("//depot/a.txt"), "alpha");
//   }
//
// The workspace maps the whole arc onto the root ("//    -->     ./"), so the
// arc file //depot/a.txt lives at root()/depot/a.txt.
class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    [[nodiscard]] TestServer& server() { return *m_server; }
    [[nodiscard]] std::string address() const { return m_server->address(); }
    [[nodiscard]] const std::string& user() const { return m_user; }
    [[nodiscard]] const std::string& password() const { return m_password; }
    [[nodiscard]] const std::string& uid() const { return m_uid; }
    [[nodiscard]] const std::string& workspace() const { return m_workspace; }
    [[nodiscard]] const std::filesystem::path& root() const { return m_root->path(); }

    // The local path of an arc file under the workspace's mapping.
    [[nodiscard]] std::filesystem::path local(const std::string& arc) const;
    // Writes a local file (making its folders); returns its path.
    std::filesystem::path write_local(const std::string& arc, const std::string& contents) const;
    // A local file's contents, or none when it cannot be read.
    [[nodiscard]] std::optional<std::string> read_local(const std::string& arc) const;

  private:
    std::unique_ptr<TestServer> m_server;
    std::optional<TempDir> m_root;
    std::string m_user = "alice";
    std::string m_password = "secret";
    std::string m_uid;
    std::string m_workspace = "alice_ws";
};

} // namespace hvtest
