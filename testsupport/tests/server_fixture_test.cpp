/*
 * Checks the shared server fixture and its temporary folder helper. The fixture test confirms the
 * logged-in user's ticket, the address string, the root folder and the depot-to-disk mapping, then
 * fetches the user's workspace over a raw connection. The TempDir test confirms the folder is
 * removed when it leaves scope, even with read-only contents inside.
 */
#include "testsupport/server_fixture.hpp"
#include "testsupport/tests/raw_client.hpp"

#include <fstream>
#include <sys/stat.h>

namespace {

class FixtureTest : public hvtest::ServerTest {};

TEST_F(FixtureTest, UserIsLoggedInAndHisWorkspaceMapsOntoTheTemporaryRoot) {
    EXPECT_TRUE(server().ticket_is_valid(user(), uid()));
    EXPECT_EQ(address(), "127.0.0.1:" + std::to_string(server().port()));
    EXPECT_TRUE(std::filesystem::is_directory(root()));
    // Depot paths land under root() without their leading slashes, so //depot/a.txt maps to
    // root/depot/a.txt.
    EXPECT_EQ(local("//depot/a.txt"), root() / "depot" / "a.txt");

    rawtest::Client client(server().port());
    client.send(
        rawtest::request(0x31, R"({"user":"alice","host":"h","uid":")" + uid() +
                                   R"(","name":"alice_ws","new_name":"","root":"","mapping":"","desc":"",)"
                                   R"("lock":0,"max_number":500,"offset":0,"descending":false})"));
    auto reply = client.read_envelope();
    ASSERT_EQ(reply.mf, "Ok") << reply.detail;
    // The workspace root comes back as the fixture root with a slash appended.
    EXPECT_EQ(nlohmann::json::parse(reply.detail)["root"], root().string() + "/");
}

TEST(TempDir, RemovesItsFolderWithReadOnlyContents) {
    std::filesystem::path kept;
    {
        auto dir = hvtest::TempDir::create();
        ASSERT_TRUE(dir.has_value());
        kept = dir->path();
        std::filesystem::create_directories(kept / "sub");
        std::ofstream(kept / "sub" / "f.txt") << "x";
        ::chmod((kept / "sub" / "f.txt").c_str(), 0444);
        ::chmod((kept / "sub").c_str(), 0555);
    }
    // The folder must be gone once dir leaves its scope, although sub was made unwritable and
    // f.txt read-only.
    EXPECT_FALSE(std::filesystem::exists(kept));
}

} // namespace
