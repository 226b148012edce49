// The decisions of the administration and own-account windows, without a
// display: group lists, the group tree and its ring guard, forms, permission
// edits and the cross-pane membership.

#include "hvui/src/ui/admin/group_form.hpp"
#include "hvui/src/ui/admin/group_hierarchy.hpp"
#include "hvui/src/ui/admin/group_list.hpp"
#include "hvui/src/ui/admin/membership.hpp"
#include "hvui/src/ui/admin/permission_model.hpp"
#include "hvui/src/ui/admin/user_form.hpp"

#include <gtest/gtest.h>
#include <list>
#include <memory>

namespace {

using namespace hvui::ui::admin;
using hvlib::proto::GroupQueryItem;
using hvlib::proto::UserQueryItem;
using Names = std::vector<std::string>;

// parse_group_list splits on commas, trims ordinary, tab, newline, no-break and full-width spaces,
// drops empty parts, and keeps case, inner spaces and repeats in input order.
TEST(GroupListText, SplitsTrimsAndDropsEmptyPartsKeepingOrderAndRepeats) {
    struct Case {
        std::string text;
        Names names;
    };
    const std::vector<Case> cases{
        {"", {}},
        {" , ,", {}},
        {" dev , qa,, dev,", {"dev", "qa", "dev"}},
        {"\u3000dev\u00a0,\tqa\n", {"dev", "qa"}},
        {"Dev,dev", {"Dev", "dev"}},
        {"a b , c", {"a b", "c"}},
    };
    // The input text is streamed with each failure so that a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(parse_group_list(c.text), c.names) << c.text;
    // join_names keeps empty names, so a blank middle name gives two separators in a row.
    EXPECT_EQ(join_names({"a", "", "b"}, ", "), "a, , b");
    // distinct_names keeps each name at its first place: b, a, b, a gives b, a.
    EXPECT_EQ(distinct_names({"b", "a", "b", "a"}), (Names{"b", "a"}));
    // Only a name whose first character is a colon reads as a mode: ":+admin" is found before
    // ":x", and "a:b" is no match.
    EXPECT_EQ(first_mode_like_name({"dev", ":+admin", ":x"}), ":+admin");
    EXPECT_EQ(first_mode_like_name({"dev", "a:b"}), std::nullopt);
}

TEST(GroupListText, TraceListsQuoteEveryNameSoNoNameCanEndItsQuote) {
    EXPECT_EQ(quoted_list({}), "[]");
    EXPECT_EQ(quoted_list({"dev", "qa"}), "[\"dev\", \"qa\"]");
    EXPECT_EQ(quoted_list({"a\"b", "c\\"}), "[\"a\\\"b\", \"c\\\\\"]");
}

TEST(GroupListText, ADiffRemovesWhatIsGoneAndAppendsWhatIsNew) {
    // Removed names keep the old list's order (b) and added ones the new list's (d, e); a and c,
    // present in both, are left alone although their order changed.
    EXPECT_EQ(diff_names({"a", "b", "c"}, {"c", "d", "a", "e"}), (NameDiff{{"b"}, {"d", "e"}}));
    EXPECT_EQ(diff_names({"a"}, {"a"}), (NameDiff{}));
    EXPECT_EQ(diff_names({}, {}), (NameDiff{}));
    // Emptying the list removes every old name.
    EXPECT_EQ(diff_names({"a", "b"}, {}), (NameDiff{{"a", "b"}, {}}));
}

// A tree of named rows in memory; rows are kept by identity so a test sees
// which rows survived a reload.
struct MemoryRows {
    // Each child is owned by a unique_ptr in a std::list, so erasing a row frees its whole subtree
    // while every other Node pointer stays valid.
    struct Node {
        std::string name;
        std::list<std::unique_ptr<Node>> children;
    };
    using Row = Node*;
    Node top;
    // Counts of append and remove calls; a test resets them to prove that a reload with nothing
    // changed edits no row.
    int appended = 0;
    int removed = 0;

    // An empty parent stands for the top level, the same convention append uses.
    std::vector<Row> children(std::optional<Row> parent) {
        std::vector<Row> out;
        for (auto& child : (parent ? *parent : &top)->children)
            out.push_back(child.get());
        return out;
    }
    std::string name(Row row) { return row->name; }
    void remove(Row row) {
        ++removed;
        // The search runs depth-first from the top and stops at the first row with this identity.
        remove_below(top, row);
    }
    void append(std::optional<Row> parent, const std::string& name) {
        ++appended;
        auto node = std::make_unique<Node>();
        node->name = name;
        (parent ? *parent : &top)->children.push_back(std::move(node));
    }
    // Returns as soon as the row is erased, since the loop's iterator is then invalid; true tells
    // each caller up the recursion to stop too.
    static bool remove_below(Node& node, Row row) {
        for (auto it = node.children.begin(); it != node.children.end(); ++it) {
            if (it->get() == row) {
                node.children.erase(it);
                return true;
            }
            if (remove_below(**it, row)) return true;
        }
        return false;
    }
    // "a(b(c)) b(c) c": sorted by name at each level, as the store shows them.
    static std::string text(const Node& node) {
        std::vector<std::string> parts;
        for (const auto& child : node.children) {
            std::string part = child->name;
            if (!child->children.empty()) part += "(" + text(*child) + ")";
            parts.push_back(part);
        }
        // Siblings are sorted by their text, so the result does not depend on the order the
        // reconcile appended them: children appended as c then a read "a c".
        std::sort(parts.begin(), parts.end());
        return join_names(parts, " ");
    }
    std::string text() const { return text(top); }
    // Follows the names level by level from the top: an empty path gives the top node, a missing
    // name gives nullptr, and among same-named siblings the last one wins.
    Row find(const std::vector<std::string>& path) {
        Node* node = &top;
        for (const std::string& n : path) {
            Node* next = nullptr;
            for (auto& child : node->children)
                if (child->name == n) next = child.get();
            if (next == nullptr) return nullptr;
            node = next;
        }
        return node;
    }
};

GroupQueryItem group(std::string name, std::string parents = "") {
    GroupQueryItem g;
    g.name = std::move(name);
    // The parent names go into the group field as one comma-separated text.
    g.group = std::move(parents);
    return g;
}

// Starts from an empty store, so the text shows only what one reconcile appends.
std::string tree_of(const std::vector<GroupQueryItem>& groups) {
    MemoryRows rows;
    reconcile_group_tree(rows, GroupHierarchy(groups));
    return rows.text();
}

// Each group is a top row and also nests below every known parent. Parent names are trimmed, empty
// parts dropped and matched case-sensitively, so dev nests under ops and not under Ops. Nesting
// stops before a group already on the path: in the ring of three, c would get a again below it, so
// a(b(c)) ends there.
TEST(GroupTree, NestsEveryGroupBelowItsParentsAndEndsOnRings) {
    struct Case {
        std::string what;
        std::vector<GroupQueryItem> groups;
        std::string tree;
    };
    const std::vector<Case> cases{
        {"empty", {}, ""},
        {"two parents, blank after the comma",
         {group("base"), group("ops"), group("dev", "base, ops")},
         "base(dev) dev ops(dev)"},
        {"blanks, empty parts, case",
         {group("Ops"), group("ops"), group("dev", " ,ops,, ")},
         "Ops dev ops(dev)"},
        {"unknown parent adds nothing", {group("dev", "ghost")}, "dev"},
        {"three levels in any order", {group("c", "b"), group("b", "a"), group("a")}, "a(b(c)) b(c) c"},
        {"a group that names itself is shown once", {group("a", "a")}, "a"},
        {"a ring of two", {group("a", "b"), group("b", "a")}, "a(b) b(a)"},
        {"a ring of three", {group("a", "c"), group("b", "a"), group("c", "b")}, "a(b(c)) b(c(a)) c(a(b))"},
        {"a ring with a second parent",
         {group("root"), group("a", "b,root"), group("b", "a")},
         "a(b) b(a) root(a(b))"},
    };
    // The case's description is streamed so that a failure names the hierarchy that broke.
    for (const Case& c : cases)
        EXPECT_EQ(tree_of(c.groups), c.tree) << c.what;
}

TEST(GroupTree, AReloadKeepsTheRowsThatStayAndTouchesNothingWhenNothingChanged) {
    MemoryRows rows;
    reconcile_group_tree(rows, GroupHierarchy({group("staff"), group("ops"), group("dev", "staff,ops")}));
    // Rows are kept by address to check that later reloads keep these very rows.
    MemoryRows::Row dev_below_staff = rows.find({"staff", "dev"});
    MemoryRows::Row ops = rows.find({"ops"});
    ASSERT_NE(dev_below_staff, nullptr);

    // Only the second reconcile, with an identical hierarchy, is counted: it must append and
    // remove nothing.
    rows.appended = rows.removed = 0;
    reconcile_group_tree(rows, GroupHierarchy({group("staff"), group("ops"), group("dev", "staff,ops")}));
    EXPECT_EQ(rows.appended, 0);
    EXPECT_EQ(rows.removed, 0);

    // dev leaves ops: only that nested row goes.
    reconcile_group_tree(rows, GroupHierarchy({group("staff"), group("ops"), group("dev", "staff")}));
    // dev stays at the top and below staff; only the dev row under ops is removed.
    EXPECT_EQ(rows.text(), "dev ops staff(dev)");
    // The surviving rows are the same objects, not re-created copies.
    EXPECT_EQ(rows.find({"staff", "dev"}), dev_below_staff);
    EXPECT_EQ(rows.find({"ops"}), ops);

    // staff is deleted: its top row and every row below it go.
    reconcile_group_tree(rows, GroupHierarchy({group("ops"), group("dev", "staff")}));
    // dev keeps its top row although its only parent, staff, is now unknown.
    EXPECT_EQ(rows.text(), "dev ops");
}

TEST(GroupTree, DeepChainsStopAtTheDepthLimit) {
    // A chain of 151 groups, g0 to g150, each below the one before.
    std::vector<GroupQueryItem> chain{group("g0")};
    for (int i = 1; i <= 150; ++i)
        chain.push_back(group("g" + std::to_string(i), "g" + std::to_string(i - 1)));
    MemoryRows rows;
    reconcile_group_tree(rows, GroupHierarchy(chain));
    std::size_t depth = 0;
    MemoryRows::Node* node = rows.find({"g0"});
    // Each group here has at most one child, so following the first child counts the nesting
    // levels below g0.
    while (node != nullptr && !node->children.empty()) {
        node = node->children.front().get();
        ++depth;
    }
    // The nesting stops exactly at the limit rather than at the chain's end.
    EXPECT_EQ(depth, k_max_group_depth);
}

// parent_closing_ring names the proposed parent that would put the group below itself, following
// stored parents upward. With b below a and c below b, giving a the parent c closes a-b-c-a, so c
// is returned; a brand-new group closes a ring only by naming itself.
TEST(GroupTree, ParentListsThatPutAGroupBelowItselfAreFound) {
    const std::vector<GroupQueryItem> groups{group("a"), group("b", "a"), group("c", "b"), group("x")};
    struct Case {
        std::string name;
        Names parents;
        std::optional<std::string> closing;
    };
    const std::vector<Case> cases{
        {"a", {"x"}, std::nullopt},   {"a", {"a"}, "a"},
        {"a", {"x", "c"}, "c"},       {"a", {"b"}, "b"},
        {"new", {"c", "new"}, "new"}, {"new", {"c"}, std::nullopt},
        {"b", {"x"}, std::nullopt}, // b's own stored parents are replaced
    };
    for (const Case& c : cases)
        EXPECT_EQ(parent_closing_ring(groups, c.name, c.parents), c.closing) << c.name;

    // A ring already on the server does not hang the check.
    const std::vector<GroupQueryItem> ring{group("p", "q"), group("q", "p")};
    // Walking up from p circles p, q, p; the check must end and report nothing, since z is not on
    // that ring.
    EXPECT_EQ(parent_closing_ring(ring, "z", {"p"}), std::nullopt);
}

TEST(GroupHierarchyDeletion, TakesOutTheSelectedLinksOnly) {
    const std::vector<GroupQueryItem> groups{group("staff"), group("ops"), group("dev", " staff ,, ops "),
                                             group("qa", "Staff"), group("solo", "ops")};
    // distinct_links drops the repeated dev-ops link and keeps the unknown ghost, leaving four.
    const std::vector<HierarchyLink> links =
        distinct_links({{"dev", "ops"}, {"dev", "ops"}, {"qa", "staff"}, {"solo", "ops"}, {"ghost", "ops"}});
    ASSERT_EQ(links.size(), 4u);
    // Each known group that a link touches is listed with the parent text it keeps: dev keeps
    // staff, trimmed and without empty parts; qa keeps Staff, the link naming lower-case staff;
    // solo loses its only parent and gets an empty text; ghost is not listed.
    EXPECT_EQ(affected_groups(groups, links),
              (std::vector<AffectedGroup>{{"dev", "staff"}, {"qa", "Staff"}, {"solo", ""}}));
    // One line per link: the child first, then the label and the parent joined by a colon.
    EXPECT_EQ(hierarchy_links_text({{"dev", "staff"}, {"qa", "ops"}}, "Up Level"),
              "dev, Up Level:staff\nqa, Up Level:ops");
    // With no rows to check, all_nested holds.
    EXPECT_TRUE(all_nested({}));
    EXPECT_TRUE(all_nested({true, true}));
    EXPECT_FALSE(all_nested({true, false}));
}

UserQueryItem user(std::string name, std::string groups) {
    UserQueryItem u;
    u.name = std::move(name);
    u.group = std::move(groups);
    return u;
}

TEST(Membership, GroupsOfUsersAndUsersOfGroups) {
    const std::vector<UserQueryItem> users{user("alice", "dev, ,  qa "), user("bob", "ops,dev"),
                                           user("carol", "Dev"), user("dan", "")};
    // Group names come in the order of the user list, not of the requested names: alice's dev and
    // qa, then bob's ops; the unknown gone adds nothing.
    EXPECT_EQ(group_names_of_users(users, {"bob", "alice", "gone"}), (Names{"dev", "qa", "ops"}));
    EXPECT_EQ(group_names_of_users(users, {}), Names{});
    // Matching is case-sensitive, so carol's Dev is not in dev, while alice's blank-padded qa
    // still counts.
    EXPECT_EQ(user_names_in_groups(users, {"dev"}), (Names{"alice", "bob"}));
    EXPECT_EQ(user_names_in_groups(users, {"qa", "ops"}), (Names{"alice", "bob"}));
    // add_to_groups_value prefixes ":+" and joins with plain commas.
    EXPECT_EQ(add_to_groups_value({"dev", "qa"}), ":+dev,qa");
}

// The full name is checked before the password match, and the match is exact, so a leading blank
// or a case change fails. A password is required only for a new account; own=true asks for the old
// password when a new one is typed, even under EditUser, and the own-account kind skips the
// full-name check.
TEST(UserFormCheck, TheFirstProblemInOrderOrNone) {
    UserForm good{" bob ", " Bob ", "", "pw", "pw", "", "", "dev"};
    struct Case {
        std::string what;
        UserForm form;
        UserFormKind kind;
        bool own;
        std::optional<std::string> title;
    };
    // Copies the complete form and applies one change, so each case differs from good only where
    // it says.
    auto with = [&](auto change) {
        UserForm f = good;
        change(f);
        return f;
    };
    const std::vector<Case> cases{
        {"complete new account", good, UserFormKind::NewUser, false, std::nullopt},
        {"blank full name", with([](UserForm& f) { f.fullname = " \t"; }), UserFormKind::NewUser, false,
         "missing_fullname"},
        {"blank full name beats a mismatch", with([](UserForm& f) {
             f.fullname = "";
             f.confirm_password = "x";
         }),
         UserFormKind::EditUser, false, "missing_fullname"},
        {"a leading blank is a mismatch", with([](UserForm& f) { f.confirm_password = " pw"; }),
         UserFormKind::NewUser, false, "confirm_password_error"},
        {"case differs", with([](UserForm& f) { f.confirm_password = "PW"; }), UserFormKind::EditUser, false,
         "confirm_password_error"},
        {"new account without password", with([](UserForm& f) { f.password = f.confirm_password = ""; }),
         UserFormKind::NewUser, false, "missing_password"},
        {"edit without passwords", with([](UserForm& f) { f.password = f.confirm_password = ""; }),
         UserFormKind::EditUser, false, std::nullopt},
        {"administrator sets another's password", good, UserFormKind::EditUser, false, std::nullopt},
        {"own password without the old one", good, UserFormKind::EditUser, true, "missing_old_password"},
        {"own account without the old one", good, UserFormKind::OwnAccount, true, "missing_old_password"},
        {"own account with the old one", with([](UserForm& f) { f.old_password = "old"; }),
         UserFormKind::OwnAccount, true, std::nullopt},
        {"own account with an empty full name saves", with([](UserForm& f) {
             f.fullname = "";
             f.old_password = "old";
         }),
         UserFormKind::OwnAccount, true, std::nullopt},
        {"group read as a mode", with([](UserForm& f) { f.groups = "dev, :+admin"; }), UserFormKind::NewUser,
         false, "invalid_group_name"},
    };
    for (const Case& c : cases) {
        auto problem = check_user_form(c.form, c.kind, c.own);
        EXPECT_EQ(problem ? std::optional(problem->title_key) : std::nullopt, c.title) << c.what;
    }
    auto colon =
        check_user_form(with([](UserForm& f) { f.groups = ":+admin"; }), UserFormKind::EditUser, false);
    ASSERT_TRUE(colon.has_value());
    // The full problem also carries the offending name as its argument.
    EXPECT_EQ(*colon, (InputProblem{"invalid_group_name", "group_name_cannot_begin_with_colon", ":+admin"}));
}

TEST(UserFormValues, EachWindowSendsItsOwnShape) {
    UserForm form{" bob ", " Bob B ", "", "", "", " b@x ", "\n line one\nline two \n", "  a , ,b, "};
    // For a new account, name, full name and e-mail are trimmed, groups joined without blanks or
    // empty parts, and the description loses its surrounding blank lines and edge spaces; the
    // password goes as passwd and new_passwd stays empty.
    UserRequestValues added = user_request_values(form, UserFormKind::NewUser);
    EXPECT_EQ(added,
              (UserRequestValues{"bob", "Bob B", "", std::nullopt, "a,b", "b@x", "line one\nline two"}));

    UserRequestValues edited = user_request_values(form, UserFormKind::EditUser);
    // An edit sends no passwd without an old password and prefixes the groups with ":!".
    EXPECT_EQ(edited, (UserRequestValues{"bob", "Bob B", std::nullopt, std::nullopt, ":!a,b", "b@x",
                                         "line one\nline two"}));
    form.old_password = " old";
    edited = user_request_values(form, UserFormKind::EditUser);
    // The old password is sent as typed, blanks included.
    EXPECT_EQ(edited.passwd, " old");
    EXPECT_EQ(edited.new_passwd, std::nullopt);
    form.groups = "";
    // An empty list still sends ":!" for an edit, while a new account sends an empty text.
    EXPECT_EQ(user_request_values(form, UserFormKind::EditUser).groups, ":!");
    EXPECT_EQ(user_request_values(form, UserFormKind::NewUser).groups, "");

    form.password = form.confirm_password = "new ";
    UserRequestValues own = user_request_values(form, UserFormKind::OwnAccount);
    // The own-account shape sends neither full name nor groups; passwd carries the old password
    // and new_passwd the new one, both untrimmed.
    EXPECT_EQ(own, (UserRequestValues{"bob", std::nullopt, " old", "new ", std::nullopt, "b@x",
                                      "line one\nline two"}));
}

TEST(GroupFormCheck, NamesAndParentsThatCannotBeSent) {
    // read_group_form trims each field's ends; the parent text keeps its inner blanks, as in "a ,
    // b".
    EXPECT_EQ(read_group_form("  dev team ", " e ", "\n d \n", " a , b "),
              (GroupForm{"dev team", "e", "d", "a , b"}));
    struct Case {
        GroupForm form;
        GroupFormKind kind;
        std::optional<InputProblem> problem;
    };
    // A name is required only for a new group; a leading colon is refused in the name and in any
    // parent, and naming the group among its own parents is a cycle.
    const std::vector<Case> cases{
        {{"dev", "", "", "staff, ops"}, GroupFormKind::NewGroup, std::nullopt},
        {{"", "", "", ""}, GroupFormKind::NewGroup, InputProblem{"missing_name", "need_to_fill_in_name"}},
        {{"", "", "", ""}, GroupFormKind::EditGroup, std::nullopt},
        {{":+x", "", "", ""},
         GroupFormKind::NewGroup,
         InputProblem{"invalid_group_name", "group_name_cannot_begin_with_colon", ":+x"}},
        {{"dev", "", "", "staff,:!x"},
         GroupFormKind::EditGroup,
         InputProblem{"invalid_group_name", "group_name_cannot_begin_with_colon", ":!x"}},
        {{"dev", "", "", "staff, dev"},
         GroupFormKind::EditGroup,
         InputProblem{"group_cycle", "group_cannot_be_its_own_parent", "dev"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check_group_form(c.form, c.kind), c.problem) << c.form.name << " / " << c.form.groups;
    // ring_problem carries both the group and the parent that closes the ring.
    EXPECT_EQ(ring_problem("a", "c"), (InputProblem{"group_cycle", "group_parents_close_a_ring", "a", "c"}));
}

TEST(PermissionModel, IdsPastThirtyTwoBitsStayWhole) {
    hvlib::proto::PrivilegeQueryItem item;
    // Ids at and past 2^32, 2^53 + 1 (which a double cannot hold exactly) and a negative one must
    // come back unchanged through every permission edit.
    for (std::int64_t id : {std::int64_t{1} << 32, (std::int64_t{1} << 32) + 5,
                            std::int64_t{9007199254740993}, std::int64_t{-2}}) {
        item.id = id;
        item.group_name = "dev";
        EXPECT_EQ(permission_form(item).id, id);
        PermissionRow row{permission_form(item), true};
        auto edits = level_change_edits({row}, 0, "Write");
        ASSERT_EQ(edits.size(), 1u);
        EXPECT_EQ(edits[0].id, id);
        EXPECT_EQ(comment_edit(row.form, "c")->id, id);
    }
}

// If the edited row is selected, every selected row not yet at the level is sent; otherwise only
// the edited row is. With edited 1, row 2 already has Write, so rows 1 and 4 go, and the
// unselected row 3 is never swept in.
TEST(PermissionModel, ALevelGoesToTheEditedRowAndToTheSelectionOnlyWhenTheRowIsInIt) {
    auto row = [](std::int64_t id, std::string level, bool selected) {
        return PermissionRow{{"g", std::move(level), "//p/", "", id}, selected};
    };
    const std::vector<PermissionRow> rows{row(1, "Read", true), row(2, "Write", true), row(3, "Read", false),
                                          row(4, "Edit", true)};
    // Also checks that every edit carries the new level.
    auto ids = [](const std::vector<PermissionForm>& edits) {
        std::vector<std::int64_t> out;
        for (const auto& e : edits) {
            EXPECT_EQ(e.permission, "Write");
            out.push_back(e.id);
        }
        return out;
    };
    struct Case {
        std::size_t edited;
        std::vector<std::int64_t> sent;
    };
    const std::vector<Case> cases{
        {0, {1, 4}}, // in the selection: every selected row but the one that has the level
        {1, {1, 4}},
        {2, {3}}, // outside the selection: that row alone
        {9, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(level_change_edits(rows, c.edited, "Write")), c.sent) << c.edited;
    // A row already at the level produces no edit, and an index past the rows (9 above) sends
    // nothing.
    EXPECT_TRUE(level_change_edits({row(5, "Write", false)}, 0, "Write").empty());
}

TEST(PermissionModel, CommentAndPathEditsSendOnlyAChange) {
    PermissionForm row{"g", "Read", "dir/sub", "note", 7};
    // Comments compare exactly: the same text gives no edit, while one with added blanks is sent
    // untouched.
    EXPECT_EQ(comment_edit(row, "note"), std::nullopt);
    EXPECT_EQ(comment_edit(row, " note ")->comment, " note ");
    // Paths are trimmed and backslashes turned into slashes before comparing, so "  dir\sub "
    // equals dir/sub and gives no edit.
    EXPECT_EQ(path_edit(row, "  dir\\sub "), std::nullopt);
    EXPECT_EQ(path_edit(row, "a\\b")->path, "a/b");

    std::vector<hvlib::proto::PrivilegeQueryItem> items(3);
    items[0].group_name = "dev";
    items[1].group_name = "Dev";
    items[2].group_name = "qa";
    // Without a filter every row is kept; with one, group names match case-sensitively, so Dev is
    // dropped.
    EXPECT_EQ(permission_forms(items, std::nullopt).size(), 3u);
    auto only = permission_forms(items, Names{"dev", "qa"});
    ASSERT_EQ(only.size(), 2u);
    EXPECT_EQ(only[1].group, "qa");
}

TEST(PermissionModel, NewEntriesAreCheckedAndAPartialFailureLeavesTheRest) {
    // Groups are split with empty parts dropped, the path trimmed with its backslash kept, and the
    // comment stripped of its surrounding blank lines and edge blanks while the second line keeps
    // its indent.
    NewPermission values = read_new_permission("a, ,b,", "Read", "  dir\\sub ", "\n\n one\n two \n");
    EXPECT_EQ(values.groups, (Names{"a", "b"}));
    EXPECT_EQ(values.path, "dir\\sub");
    EXPECT_EQ(values.comment, "one\n two");
    EXPECT_EQ(check_new_permission(values), std::nullopt);
    EXPECT_EQ(check_new_permission(read_new_permission(" , ", "Read", "", ""))->title_key, "missing_group");
    EXPECT_EQ(check_new_permission(read_new_permission("a", "Read", "  ", ""))->title_key, "missing_path");

    // groups_left_to_add joins the groups from the given index on, repeats included, and gives an
    // empty text when none are left.
    EXPECT_EQ(groups_left_to_add({"a", "b", "c"}, 1), "b,c");
    EXPECT_EQ(groups_left_to_add({"a", "a"}, 1), "a");
    EXPECT_EQ(groups_left_to_add({"a"}, 1), "");
}

} // namespace
