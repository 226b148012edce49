// The server's side of accounts and their groups: the modes of a groups
// value, and listings that only an administrator gets.

#include "testsupport/group_value.hpp"
#include "testsupport/tests/seeded_server.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;
using Names = std::vector<std::string>;

// The cases pin the modes down. A plain value replaces the list, and so does a value starting with
// ":!". A value starting with ":+" appends to the current names. It skips blank entries and names
// already present, so ":+ops,dev, ,ops" adds only "ops" after "dev","qa". An empty value, or ":!"
// alone, clears the list, while ":+" alone keeps it. Any other ":" prefix fails, and the error
// names the two-character mode.
TEST(GroupsValue, ModesReplaceOrAddAndAnUnknownModeFails) {
    const Names current{"dev", "qa"};
    struct Case {
        std::string value;
        Names expected;
    };
    const std::vector<Case> cases{
        {"ops", {"ops"}},
        {":!ops, dev", {"ops", "dev"}},
        {":!", {}},
        {"", {}},
        {":+ops,dev, ,ops", {"dev", "qa", "ops"}},
        {":+", {"dev", "qa"}},
    };
    // Every case starts again from the same current list, so the cases do not build on each other.
    for (const Case& c : cases) {
        auto got = hvtest::apply_groups_value(current, c.value);
        ASSERT_TRUE(got.has_value()) << c.value;
        EXPECT_EQ(*got, c.expected) << c.value;
    }
    auto unknown = hvtest::apply_groups_value(current, ":-dev");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().detail, "unknown groups mode :-");
}

// The fixture builds an account-edit body on the seeded server that sets only username and groups,
// with every other field null.
class AccountGroups : public rawtest::SeededServer {
  protected:
    std::string edit_groups(const std::string& who, const std::string& value) const {
        return head() + R"(,"username":")" + who +
               R"(","fullname":null,"passwd":null,"new_passwd":null,"groups":")" + value +
               R"(","email":null,"desc":null})";
    }
    // Reads the groups from the server's repository through inspect, so the check does not depend
    // on any protocol reply.
    Names groups_of(const std::string& who) const {
        return server->inspect([&](const hvtest::Repository& r) { return r.users.at(who).groups; });
    }
};

// The group "qa" has to be added first because an edit naming an unknown group is refused, as
// ":+nope" shows below. The edit adding "dev" succeeds, so the seeded server already knows "dev".
TEST_F(AccountGroups, AnEditAddsWithPlusAndReplacesWithBang) {
    server->add_group("qa");
    EXPECT_EQ(exchange(0x2b, edit_groups("alice", ":+qa,dev")).detail, "user alice updated");
    EXPECT_EQ(groups_of("alice"), (Names{"dev", "qa"}));
    EXPECT_EQ(exchange(0x2b, edit_groups("alice", ":!qa")).detail, "user alice updated");
    EXPECT_EQ(groups_of("alice"), (Names{"qa"}));
    // A refused edit must leave the groups exactly as they were, which the last check confirms.
    auto missing = exchange(0x2b, edit_groups("alice", ":+nope"));
    EXPECT_EQ(missing.mf, "Error");
    EXPECT_EQ(missing.detail, "group nope not found");
    EXPECT_EQ(groups_of("alice"), (Names{"qa"}));
}

// The loop runs for both codes. Each body is first sent under alice, which must get the not-admin
// error, and then under head()'s default account, which must get a JSON array.
TEST_F(AccountGroups, OnlyAnAdministratorListsUsersAndGroups) {
    const std::string users =
        R"(,"username":"","fullname":null,"passwd":null,"new_passwd":null,"groups":null,"email":null,"desc":null})";
    const std::string groups = R"(,"grp_name":"","email":null,"desc":null,"groups":null})";
    for (auto [code, body] :
         std::vector<std::pair<std::uint8_t, std::string>>{{0x2d, users}, {0x10, groups}}) {
        auto refused = exchange(code, head("alice") + body);
        EXPECT_EQ(refused.mf, "Error") << int(code);
        EXPECT_EQ(refused.detail, hvtest::kNotAdmin) << int(code);
        auto listed = exchange(code, head() + body);
        EXPECT_EQ(listed.mf, "Ok") << int(code);
        EXPECT_TRUE(Json::parse(listed.detail).is_array()) << int(code);
    }
    // Reading one's own account stays open to everyone.
    auto own = exchange(
        0x2c,
        head("alice") +
            R"(,"username":"alice","fullname":null,"passwd":null,"new_passwd":null,"groups":null,"email":null,"desc":null})");
    EXPECT_EQ(own.mf, "Ok");
}

} // namespace
