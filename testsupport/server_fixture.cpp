/*
 * Prepares and clears each ServerTest. SetUp starts a TestServer, creates a temporary root, adds
 * the user, logs in to get the uid, and registers the workspace on that root. The local-file
 * helpers place arc paths under that root.
 */
#include "testsupport/server_fixture.hpp"

#include <fstream>
#include <sstream>

namespace hvtest {

void ServerTest::SetUp() {
    auto started = TestServer::start();
    // ASSERT_TRUE returns from SetUp on failure, so the later steps are skipped and m_server or
    // m_root may stay empty.
    ASSERT_TRUE(started.has_value()) << started.error().detail;
    m_server = std::move(*started);
    auto root = TempDir::create("hv_ws");
    ASSERT_TRUE(root.has_value()) << root.error().detail;
    m_root.emplace(std::move(*root));
    m_server->add_user(m_user, m_password);
    // The uid from login is the ticket that tests pass to client calls.
    m_uid = m_server->login(m_user);
    m_server->add_workspace(m_workspace, m_user, m_root->path().string());
}

void ServerTest::TearDown() {
    // Guarded because SetUp may have stopped before m_server was set.
    if (m_server) m_server->stop();
}

std::filesystem::path ServerTest::local(const std::string& arc) const {
    std::string_view rest = arc;
    // "//depot/a.txt" becomes root()/depot/a.txt; a path without the leading "//" is joined to the
    // root unchanged.
    if (rest.starts_with("//")) rest.remove_prefix(2);
    return root() / std::filesystem::path(rest);
}

std::filesystem::path ServerTest::write_local(const std::string& arc, const std::string& contents) const {
    std::filesystem::path path = local(arc);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

std::optional<std::string> ServerTest::read_local(const std::string& arc) const {
    std::ifstream in(local(arc), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

} // namespace hvtest
