/*
 * Tests how parse_mapping turns a workspace root and its mapping text into an ordered list of
 * MappingEntry rules, and how map_arc_to_local and map_local_to_arc resolve one path against such
 * a list. The cases pin down several rules: the last matching rule decides, exclusions act
 * backwards only when they have a local side, and folder rules match by prefix while file rules
 * match exactly. Any path with a parent, current-folder or empty component never maps. The PrintTo
 * overloads let gtest print both types readably when an expectation fails.
 */
#include "hvlib/src/db/workspace.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace hvlib::db::workspace {

// Readable failure output.
void PrintTo(const MappedPath& m, std::ostream* os) {
    // The switch has no default, so a Kind added later would print nothing at all.
    switch (m.kind()) {
    case MappedPath::Kind::Mapped:
        *os << "Mapped(\"" << m.text() << "\")";
        break;
    case MappedPath::Kind::Excluded:
        *os << "Excluded";
        break;
    case MappedPath::Kind::NotMapped:
        *os << "NotMapped";
        break;
    }
}

// Prints the arc path, the local path or "none", and whether the rule includes or excludes.
void PrintTo(const MappingEntry& e, std::ostream* os) {
    *os << "{\"" << e.arc_path << "\", " << (e.local_path ? "\"" + *e.local_path + "\"" : "none") << ", "
        << (e.include ? "include" : "exclude") << "}";
}

} // namespace hvlib::db::workspace

namespace {

using namespace hvlib::db::workspace;
using Rules = std::vector<MappingEntry>;

// An include built here always has a local side.
MappingEntry include(std::string arc, std::string local) {
    return {std::move(arc), std::move(local), true};
}
// With no local side given, this matches what parse_mapping yields for a dash line without an
// arrow.
MappingEntry exclude(std::string arc, std::optional<std::string> local = std::nullopt) {
    return {std::move(arc), std::move(local), false};
}
MappedPath mapped(std::string text) {
    return MappedPath::mapped(std::move(text));
}
const MappedPath kExcluded = MappedPath::excluded();
const MappedPath kNotMapped = MappedPath::not_mapped();

TEST(WorkspaceMapping, ParsesRules) {
    struct Case {
        const char* name;
        std::string root;
        std::string mapping;
        Rules expected;
    };
    // Worked joins: root "D:/ws" with "./src/" gives "D:/ws/src/", and root "/" with "./" gives
    // "/". Only literal "./" prefixes are stripped, so ".\\src\\" keeps its dot and becomes
    // "/w/./src/". A repeated arc path drops the earlier line, and the survivor keeps the later
    // line's place. An empty or blank root yields no rules at all.
    const Case cases[] = {
        {"the default text maps the whole arc onto the root",
         "D:/ws/",
         "//    -->     ./",
         {include("//", "D:/ws/")}},
        {"root and local side are joined with one slash",
         "D:/ws",
         "//depot/ --> ./src/",
         {include("//depot/", "D:/ws/src/")}},
        {"extra slashes at the join collapse to one",
         "/home/u/ws///",
         "//depot/ --> ///src/",
         {include("//depot/", "/home/u/ws/src/")}},
        {"an absolute local text still lands under the root",
         "/home/u/ws",
         "//x/ --> /etc/",
         {include("//x/", "/home/u/ws/etc/")}},
        {"a root that is the file-system root", "/", "// --> ./", {include("//", "/")}},
        {"windows line ends, blanks and blank lines",
         "/w",
         "\r\n   //a/ --> ./a/\r\n\r\n\t-//a/tmp/  \r\n  \r\n//b/-->./b/\r\n",
         {include("//a/", "/w/a/"), exclude("//a/tmp/"), include("//b/", "/w/b/")}},
        {"unicode white space is trimmed",
         "/w",
         "\xc2\xa0//a/ --> ./b/\xe3\x80\x80",
         {include("//a/", "/w/b/")}},
        {"comments are skipped",
         "/w",
         "# //x/ --> ./x/\n  #//y/ --> ./y/\n//z/ --> ./z/",
         {include("//z/", "/w/z/")}},
        {"two arrows: ignored with or without a dash", "/w", "//a --> ./b --> ./c\n-//a --> ./b --> ./c", {}},
        {"no arrow: ignored, unless it is an exclusion",
         "/w",
         "//depot/a.txt\n-//depot/b.txt",
         {exclude("//depot/b.txt")}},
        {"exclusion with a local side", "/w", "-//depot/tmp/ --> ./t/", {exclude("//depot/tmp/", "/w/t/")}},
        {"the later of two lines for one arc path wins at its own place",
         "/w",
         "//a/ --> ./1/\n//b/ --> ./2/\n//a/ --> ./3/",
         {include("//b/", "/w/2/"), include("//a/", "/w/3/")}},
        {"an exclusion and an include for the same arc path: the later wins",
         "/w",
         "-//a/\n//a/ --> ./a/",
         {include("//a/", "/w/a/")}},
        {"leading ./ pieces are removed before normalising",
         "/w",
         "//a/ --> ././src/\n//b/ --> .\\src\\",
         {include("//a/", "/w/src/"), include("//b/", "/w/./src/")}},
        {"backslashes in the arc side become slashes",
         "/w",
         "\\\\depot\\x\\ --> ./x/",
         {include("//depot/x/", "/w/x/")}},
        {"a dash alone excludes the empty path", "/w", "-", {exclude("")}},
        {"a line that begins with the arrow is ignored", "/w", "-->./x\n--> ./y", {}},
        {"a dash before the arrow is an exclusion of the empty path",
         "/w",
         "- --> ./x",
         {exclude("", "/w/x")}},
        {"an empty local side is the root itself", "/w", "//a --> ", {include("//a", "/w/")}},
        {"no root: no rules", "", "// --> ./\n-//x/", {}},
        {"a blank root counts as none", "  ", "// --> ./", {}},
        {"empty text", "/w", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing whole vectors checks both the content and the order of the rules, and order
        // decides precedence.
        EXPECT_EQ(parse_mapping(c.root, c.mapping), c.expected);
    }
}

// Picks which of the two mapping functions check calls for a case.
enum class Direction { ArcToLocal, LocalToArc };

struct MapCase {
    const char* name;
    Direction direction;
    std::string path;
    MappedPath expected;
};

// Runs every case against the same rule list, and traces each case by name and path so that a
// failure shows which one broke.
void check(const Rules& rules, const std::vector<MapCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.path);
        const MappedPath got = c.direction == Direction::ArcToLocal ? map_arc_to_local(c.path, rules)
                                                                    : map_local_to_arc(c.path, rules);
        EXPECT_EQ(got, c.expected);
    }
}

constexpr auto kToLocal = Direction::ArcToLocal;
constexpr auto kToArc = Direction::LocalToArc;

TEST(WorkspaceMapping, LaterRulesTakePrecedenceAndExclusionsOnlyWorkOnTheArcSide) {
    const Rules rules =
        parse_mapping("D:/ws/", "//depot/ --> ./\n-//depot/tmp/\n//depot/tmp/keep/ --> ./keep/");
    // This is an ASSERT because every mapping case below relies on exactly these three rules in
    // this order.
    ASSERT_EQ(rules, (Rules{include("//depot/", "D:/ws/"), exclude("//depot/tmp/"),
                            include("//depot/tmp/keep/", "D:/ws/keep/")}));
    // "//depot/tmp/keep/a.txt" matches all three rules, and the last one maps it to "D:/ws/keep/".
    // "//depot/tmp/b.txt" matches only the first two, so the exclusion wins. Backwards, the
    // exclusion has no local side, so "D:/ws/tmp/b.txt" maps through the first rule. "D:/ws" fails
    // because the local side is "D:/ws/" with its slash.
    check(rules,
          {
              {"kept below an exclusion", kToLocal, "//depot/tmp/keep/a.txt", mapped("D:/ws/keep/a.txt")},
              {"excluded", kToLocal, "//depot/tmp/b.txt", kExcluded},
              {"the folder itself is excluded", kToLocal, "//depot/tmp/", kExcluded},
              {"covered by the first rule", kToLocal, "//depot/x.txt", mapped("D:/ws/x.txt")},
              {"outside every rule", kToLocal, "//other/y.txt", kNotMapped},
              {"a one-sided exclusion takes no part backwards", kToArc, "D:/ws/tmp/b.txt",
               mapped("//depot/tmp/b.txt")},
              {"back through the later rule", kToArc, "D:/ws/keep/a.txt", mapped("//depot/tmp/keep/a.txt")},
              {"the root itself", kToArc, "D:/ws/", mapped("//depot/")},
              {"the root without its slash is not under it", kToArc, "D:/ws", kNotMapped},
          });
}

TEST(WorkspaceMapping, DefaultMappingUnderALinuxRoot) {
    hvlib::proto::WorkspaceItem workspace;
    workspace.root = "/home/u/ws";
    workspace.mapping = "//    -->     ./";
    // This overload reads its root and mapping text from the workspace item.
    const Rules rules = parse_mapping(workspace);
    ASSERT_EQ(rules, Rules{include("//", "/home/u/ws/")});
    // Input is trimmed and its backslashes turn into slashes before matching. "/home/u/wsx/" is
    // not under the rule's "/home/u/ws/", and the comparison is case-sensitive. Any "..", "." or
    // empty component rejects the path outright instead of normalising it.
    check(rules, {
                     {"joined with one slash", kToLocal, "//depot/a.txt", mapped("/home/u/ws/depot/a.txt")},
                     {"and back", kToArc, "/home/u/ws/depot/a.txt", mapped("//depot/a.txt")},
                     {"a folder keeps its slash", kToLocal, "//depot/a/", mapped("/home/u/ws/depot/a/")},
                     {"the arc root is the root", kToLocal, "//", mapped("/home/u/ws/")},
                     {"written with backslashes and blanks", kToLocal, "  \\\\depot\\a.txt\t",
                      mapped("/home/u/ws/depot/a.txt")},
                     {"a sibling that shares the root's letters", kToArc, "/home/u/wsx/a.txt", kNotMapped},
                     {"case matters", kToArc, "/home/U/ws/a.txt", kNotMapped},
                     // The server names arc paths; none of them may climb out of the root.
                     {"a parent component", kToLocal, "//depot/../../etc/passwd", kNotMapped},
                     {"a parent component at the end", kToLocal, "//depot/..", kNotMapped},
                     {"only a parent component", kToLocal, "//..", kNotMapped},
                     {"a parent component as a folder", kToLocal, "//../", kNotMapped},
                     {"a current-folder component", kToLocal, "//depot/./a", kNotMapped},
                     {"an empty component", kToLocal, "//a//b.txt", kNotMapped},
                     {"three leading slashes", kToLocal, "///a", kNotMapped},
                     {"a doubled trailing slash", kToLocal, "//a//", kNotMapped},
                     {"a local path that climbs out", kToArc, "/home/u/ws/../etc/passwd", kNotMapped},
                     {"a local path with a doubled slash", kToArc, "/home/u/ws//a", kNotMapped},
                 });
}

// Both the "../../etc/" rule and the "./a/../../y/" rule would leave the root, so nothing maps
// through them, while the "//ok/" rule in the same list still works.
TEST(WorkspaceMapping, ASideThatClimbsOutOfTheRootNeverMaps) {
    const Rules rules =
        parse_mapping("/home/u/ws", "//depot/ --> ../../etc/\n//x/ --> ./a/../../y/\n//ok/ --> ./ok/");
    check(rules, {
                     {"parent pieces in the local side", kToLocal, "//depot/passwd", kNotMapped},
                     {"parent pieces after a name", kToLocal, "//x/f", kNotMapped},
                     {"a sound rule beside them", kToLocal, "//ok/f", mapped("/home/u/ws/ok/f")},
                 });
}

// Forwards, the later rule matches, giving "C:/ws/manual/a.txt". Backwards, "C:/ws/manual/a.txt"
// also matches the first rule's "C:/ws/", which would give "//depot/manual/a.txt", but the later
// rule wins with "//depot/doc/a.txt". "C:/ws/doc/a.txt" matches only the first rule, so two local
// paths lead back to one arc path.
TEST(WorkspaceMapping, LastRuleWinsAndRoundTripsCanDiffer) {
    const Rules rules = {include("//depot/", "C:/ws/"), include("//depot/doc/", "C:/ws/manual/")};
    check(rules,
          {
              {"the later rule decides", kToLocal, "//depot/doc/a.txt", mapped("C:/ws/manual/a.txt")},
              {"the earlier rule maps the local path back", kToArc, "C:/ws/doc/a.txt",
               mapped("//depot/doc/a.txt")},
              {"the later rule's local side", kToArc, "C:/ws/manual/a.txt", mapped("//depot/doc/a.txt")},
          });
}

// A rule ending in a slash covers only what lies strictly below it. A rule without one matches
// only its exact path, in either direction.
TEST(WorkspaceMapping, FolderAndFileRules) {
    const Rules rules = parse_mapping("/w", "//depot/src/ --> ./src/\n//depot/a.txt --> ./b.txt");
    check(rules, {
                     {"a folder rule does not cover the folder without its slash", kToLocal, "//depot/src",
                      kNotMapped},
                     {"nor a longer name", kToLocal, "//depot/srcx/a.txt", kNotMapped},
                     {"but what lies below it", kToLocal, "//depot/src/x/y.c", mapped("/w/src/x/y.c")},
                     {"a file rule maps exactly its path", kToLocal, "//depot/a.txt", mapped("/w/b.txt")},
                     {"not a longer name", kToLocal, "//depot/a.txt.bak", kNotMapped},
                     {"not anything below it", kToLocal, "//depot/a.txt/x", kNotMapped},
                     {"and back", kToArc, "/w/b.txt", mapped("//depot/a.txt")},
                     {"not a longer local name", kToArc, "/w/b.txt2", kNotMapped},
                 });
}

TEST(WorkspaceMapping, OnlyTheLeadingOccurrenceIsReplaced) {
    const Rules rules = {include("a/", "/w/b/")};
    // Only the prefix is swapped: "a/x/a/y" loses its leading "a/" to give "/w/b/" + "x/a/y", and
    // the later "a/" stays as it is.
    check(rules, {
                     {"arc text repeated further on", kToLocal, "a/x/a/y", mapped("/w/b/x/a/y")},
                     {"local text repeated further on", kToArc, "/w/b/x/w/b/y", mapped("a/x/w/b/y")},
                 });
}

TEST(WorkspaceMapping, ExclusionsAndRulesWithoutALocalSide) {
    // An empty local side matches no local path, so "/w/d/x" falls through to the "//" rule.
    check({include("//", "/w/"), include("//d/", "")},
          {
              {"an empty local side covers nothing backwards", kToArc, "/w/d/x", mapped("//d/x")},
          });
    // A rule with no local side at all is skipped forwards as well, so the "//" rule maps "//d/x".
    check({include("//", "/w/"), MappingEntry{"//d/", std::nullopt, true}},
          {
              {"an include without a local side is passed over", kToLocal, "//d/x", mapped("/w/d/x")},
          });
    // Given a local side, the exclusion is the later match both ways, so "/w/d/x" and "//d/x" are
    // both excluded.
    check({include("//", "/w/"), exclude("//d/", "/w/d/")},
          {
              {"an exclusion with a local side decides backwards", kToArc, "/w/d/x", kExcluded},
              {"and forwards", kToLocal, "//d/x", kExcluded},
          });
    // The bare dash becomes an exclusion of "", and with no trailing slash it matches only the
    // empty path.
    check(parse_mapping("/w", "-"), {
                                        {"a bare dash excludes the empty path", kToLocal, "", kExcluded},
                                        {"and nothing else", kToLocal, "//x", kNotMapped},
                                    });
    // With an empty rule list both directions report NotMapped, never Excluded.
    check({}, {
                  {"no rules", kToLocal, "//depot/a.txt", kNotMapped},
                  {"no rules backwards", kToArc, "/w/a.txt", kNotMapped},
              });
}

} // namespace
