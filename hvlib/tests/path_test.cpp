/*
 * These tests cover hvlib::path: a key registry that maps names to store paths under the per-user
 * configuration folder or the program folder, text helpers that trim, normalize and compare depot
 * and local paths, folder listing and walking that treat links in set ways, and time and host
 * helpers. Environment variables are set through ScopedEnv objects that live only for the block
 * that needs them. Filesystem cases build small trees in a fresh temp_dir with put_file. Listings
 * are compared through sorted because the order the file system gives is not fixed.
 */
#include "hvlib/src/path.hpp"
#include "testsupport/test_env.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace hvlib::path;

namespace {

using hvtest::ScopedEnv;
using hvtest::temp_dir;
using hvtest::TempDir;

// Creates every missing parent first, so one call can set up a file several levels deep; the file
// gets one character, so it is a non-empty regular file.
void put_file(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// Takes the vector by value and returns it sorted, so a listing and a literal list that are both
// passed through it compare equal whatever the walk order.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::ranges::sort(v);
    return v;
}

using Texts = std::vector<std::string>;

} // namespace

// XDG_CONFIG_HOME points two levels into a temp folder that does not exist yet, so the test can
// tell which call creates it.
TEST(PathRegistry, PerUserStoresLiveInTheConfigFolderWhichIsCreatedOnLookup) {
    const TempDir tmp = temp_dir();
    const fs::path base = tmp.path() / "cfg" / "deeper";
    ScopedEnv xdg("XDG_CONFIG_HOME", base.string());

    auto dir = get_config_dir();
    ASSERT_TRUE(dir) << dir.error().detail;
    EXPECT_EQ(*dir, base / "hv");
    // get_config_dir only computes base/hv; the base must still be absent at this point.
    EXPECT_FALSE(fs::exists(base)) << "get_config_dir creates nothing";

    const std::vector<std::pair<std::string, std::string>> keys = {
        {"c_cert", "cert.db"},
        {"c_login_history", "login_history.db"},
        {"c_login_ticket", "login_ticket.db"},
        {"c_path_expand", "path_expand.db"},
        {"c_preference", "preference.db"},
        {"c_version_status", "version_status.db"},
    };
    // Each c_<name> key maps to <name>.db inside base/hv. get_path creates the hv folder, and base
    // with it, but never the store file. After the first key the folder already exists, so later
    // lookups also show that an existing folder is not an error.
    for (const auto& [key, file] : keys) {
        SCOPED_TRACE(key);
        auto p = get_path(key);
        ASSERT_TRUE(p) << p.error().detail;
        EXPECT_EQ(*p, base / "hv" / file);
        EXPECT_TRUE(fs::is_directory(base / "hv"));
        EXPECT_FALSE(fs::exists(*p)) << "only the folder is created";
    }
}

TEST(PathRegistry, ConfigFolderFallsBackToHomeAndFailsWithoutEither) {
    const TempDir tmp = temp_dir();
    {
        // A relative XDG_CONFIG_HOME is not a valid base; HOME/.config is used.
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative/dir");
        ScopedEnv home("HOME", tmp.path().string());
        auto dir = get_config_dir();
        ASSERT_TRUE(dir) << dir.error().detail;
        EXPECT_EQ(*dir, tmp.path() / ".config" / "hv");
    }
    {
        // With both variables given as nullopt there is no base left, and both calls fail with the
        // same fixed text.
        ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
        ScopedEnv home("HOME", std::nullopt);
        auto dir = get_config_dir();
        ASSERT_FALSE(dir);
        EXPECT_EQ(dir.error().detail, "failed to get config dir");
        // A c_ key reports the config folder's own error, so its lookup depends on get_config_dir.
        auto p = get_path("c_login_ticket");
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().detail, "failed to get config dir");
    }
}

TEST(PathRegistry, ConfigFolderCreationFailureCarriesTheOsText) {
    const TempDir tmp = temp_dir();
    put_file(tmp.path() / "blocker");
    // The relative target "loop" resolves to the link itself, so any path that passes through it
    // cannot be resolved.
    fs::create_directory_symlink("loop", tmp.path() / "loop");
    struct Case {
        const char* name;
        fs::path base;
        std::string error;
    };
    const std::vector<Case> cases = {
        // The configuration base is a regular file, so "hv" cannot be made below it.
        {"base is a file", tmp.path() / "blocker", "Not a directory (os error 20)"},
        // Faults that even the test for an existing folder meets come back as
        // texts too, never as exceptions.
        {"name too long", tmp.path() / std::string(300, 'n'), "File name too long (os error 36)"},
        {"link to itself", tmp.path() / "loop" / "below", "Too many levels of symbolic links (os error 40)"},
    };
    // Each case points XDG_CONFIG_HOME at a base below which hv cannot be made. The detail must be
    // exactly the system message followed by "(os error N)".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv xdg("XDG_CONFIG_HOME", c.base.string());
        auto p = get_path("c_preference");
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().detail, c.error);
    }
}

// f_config is only a path. f_log_dir creates exe_dir/log, and a second lookup, which finds the
// folder already there, succeeds with the same path.
TEST(PathRegistry, ProgramFolderKeys) {
    const fs::path exe_dir = get_exe_dir();
    ASSERT_TRUE(fs::is_directory(exe_dir));

    auto cfg = get_path("f_config");
    ASSERT_TRUE(cfg) << cfg.error().detail;
    EXPECT_EQ(*cfg, exe_dir / "hvs.cfg");
    EXPECT_FALSE(fs::exists(*cfg)) << "f_config never creates anything";

    auto log1 = get_path("f_log_dir");
    ASSERT_TRUE(log1) << log1.error().detail;
    EXPECT_EQ(*log1, exe_dir / "log");
    EXPECT_TRUE(fs::is_directory(*log1));
    auto log2 = get_path("f_log_dir");
    ASSERT_TRUE(log2);
    EXPECT_EQ(*log2, *log1);

    const Texts stores = {"s_change",
                          "s_change_desc",
                          "s_change_host",
                          "s_change_status",
                          "s_change_time",
                          "s_color",
                          "s_edit",
                          "s_edit_op",
                          "s_edit_src",
                          "s_erasing",
                          "s_file",
                          "s_file_change",
                          "s_file_op",
                          "s_file_size",
                          "s_file_src",
                          "s_group",
                          "s_hash",
                          "s_host",
                          "s_local",
                          "s_lock",
                          "s_login",
                          "s_mac",
                          "s_pending_writing",
                          "s_privilege",
                          "s_shelve",
                          "s_ssl_group",
                          "s_user",
                          "s_workspace"};
    // Each s_ key drops its two-letter prefix and gets ".db": "s_change_desc" becomes
    // exe_dir/change_desc.db. No store file is created.
    for (const auto& key : stores) {
        SCOPED_TRACE(key);
        auto p = get_path(key);
        ASSERT_TRUE(p) << p.error().detail;
        EXPECT_EQ(*p, exe_dir / (key.substr(2) + ".db"));
        EXPECT_FALSE(fs::exists(*p));
    }
}

// These are near misses: a wrong prefix, wrong case, empty, a bare prefix, a shortened key, a
// trailing blank and a file name. The error is "unknown path for " followed by the key exactly as
// given, so the empty key yields the text with nothing after it.
TEST(PathRegistry, KeysOutsideTheTableAreUnknown) {
    for (const std::string key :
         {"x_user", "c_nothing", "C_cert", "", "c_", "f_log", "s_user ", "f_hvs.cfg"}) {
        SCOPED_TRACE(key);
        auto p = get_path(key);
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error().detail, "unknown path for " + key);
    }
}

TEST(PathText, Normalize) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  C:\\ws\\a b\\x.txt \t", "C:/ws/a b/x.txt"},
        {"\\\\depot\\a\\", "//depot/a/"},
        {"//a//b/./../c", "//a//b/./../c"}, // nothing but trimming and slashes
        {"ABC", "ABC"},
        {"", ""},
        {" \t\r\n ", ""},
        {"\xc2\xa0x\xe3\x80\x80", "x"},                             // U+00A0 and U+3000 are white space
        {"\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b"}, // U+200B is not
        {"\xe2\x80\xa8x\xe2\x80\xaf", "x"},                         // U+2028, U+202F
        {"a\xc2\x85", "a"},                                         // U+0085
        {"a\xe2\x80\xa0", "a\xe2\x80\xa0"}, // U+2020 shares its first two bytes with spaces
        {"a \\ b", "a / b"},
    };
    // Both entry points must give the same text for every input.
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(normalize_path(in), out);
        EXPECT_EQ(normalize_path_text(in), out);
    }
}

// A prefix that ends in a slash matches anything below it. A prefix without one matches only the
// identical path, so "//depot/a" is not under "//depot/a" with a trailing slash, or the reverse.
// Both sides are normalized first (blanks and backslashes), the comparison is case-sensitive, and
// an empty path or prefix never matches.
TEST(PathText, IsSubPath) {
    struct Case {
        const char* path;
        const char* prefix;
        bool expected;
    };
    const Case cases[] = {
        {"//depot/a/x", "//depot/a/", true},
        {"//depot/a/x", "//depot/a", false},
        {"//depot/a", "//depot/a", true},
        {"//depot/abc", "//depot/ab", false},
        {"//depot/abc", "//depot/ab/", false},
        {"//depot/a/", "//depot/a", false},
        {"//depot/a", "//depot/a/", false},
        {"", "//", false},
        {"//depot", "", false},
        {"", "", false},
        {"/anything/below", "/", true},
        {"//depot/x", "/", true},
        {"depot/x", "/", false},
        {"//depot/a/x", "\\\\depot\\a\\", true},
        {"  //depot/a/x ", "//depot/a/", true},
        {"//Depot/a", "//depot/", false},
        {"/home/u/ws/a.txt", "/home/u/ws/", true},
        {"/home/u/wsx/a.txt", "/home/u/ws", false},
        {"//", "//", true},
        {"//depot/a//b", "//depot/a/", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " under " + c.prefix);
        EXPECT_EQ(is_sub_path(c.path, c.prefix), c.expected);
    }
}

// Each list holds every ancestor folder with a trailing slash, then the path itself unchanged.
// Slash runs collapse in the ancestors but not in the last entry. arc_ancestor_dirs gives
// ancestors a leading "//", so "C:/ws/a/b.txt" starts with "//C:/", while ancestor_dirs keeps one
// slash ("/depot/"). arc_parent_dir is the entry before the last, or "//" when there is only one
// entry.
TEST(PathText, AncestorLists) {
    struct Case {
        const char* path;
        Texts arc;
        Texts local;
        const char* parent;
    };
    const Case cases[] = {
        {"//depot/a/b.txt",
         {"//depot/", "//depot/a/", "//depot/a/b.txt"},
         {"/depot/", "/depot/a/", "//depot/a/b.txt"},
         "//depot/a/"},
        {"//depot/a/", {"//depot/", "//depot/a/"}, {"/depot/", "//depot/a/"}, "//depot/"},
        {"//depot", {"//depot"}, {"//depot"}, "//"},
        {"depot/a", {"//depot/", "depot/a"}, {"depot/", "depot/a"}, "//depot/"},
        {"", {""}, {""}, "//"},
        {"//", {"//"}, {"//"}, "//"},
        {"C:/ws/a/b.txt",
         {"//C:/", "//C:/ws/", "//C:/ws/a/", "C:/ws/a/b.txt"},
         {"C:/", "C:/ws/", "C:/ws/a/", "C:/ws/a/b.txt"},
         "//C:/ws/a/"},
        {"C:/ws/", {"//C:/", "C:/ws/"}, {"C:/", "C:/ws/"}, "//C:/"},
        {"/home/a/b",
         {"//home/", "//home/a/", "/home/a/b"},
         {"/home/", "/home/a/", "/home/a/b"},
         "//home/a/"},
        {"/home", {"/home"}, {"/home"}, "//"},
        {"/", {"/"}, {"/"}, "//"},
        {"//depot//a///b",
         {"//depot/", "//depot/a/", "//depot//a///b"},
         {"/depot/", "/depot/a/", "//depot//a///b"},
         "//depot/a/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(arc_ancestor_dirs(c.path), c.arc);
        EXPECT_EQ(ancestor_dirs(c.path), c.local);
        EXPECT_EQ(arc_parent_dir(c.path), c.parent);
    }
}

// A child folder is listed when some file lies anywhere below it. hollow and empty hold no file.
// via_link holds only a folder link, which is not entered, while a link to a file counts. A child
// that is itself a folder link is followed. The dangling link is neither a folder nor a file.
TEST(PathListing, ChildFoldersWithFilesAndChildFiles) {
    const TempDir tmp = temp_dir();
    const fs::path& root = tmp.path();
    put_file(root / "top.txt");
    put_file(root / "deep" / "x" / "y" / "z" / "f.txt"); // a file several levels down
    fs::create_directories(root / "hollow" / "a" / "b"); // folders only
    fs::create_directories(root / "empty");
    put_file(root / "plain" / "g.txt");
    put_file(root / "outside" / "o.txt");
    fs::create_directories(root / "via_link");
    // A link to a folder below a folder is not followed into...
    fs::create_directory_symlink(root / "outside", root / "via_link" / "to_outside");
    // ...but a link to a file counts as a file.
    fs::create_directories(root / "file_link");
    fs::create_symlink(root / "top.txt", root / "file_link" / "t");
    // A child that is itself a link to a folder is followed.
    fs::create_directory_symlink(root / "outside", root / "linked_dir");
    fs::create_symlink(root / "top.txt", root / "linked_file.txt");
    fs::create_symlink(root / "missing", root / "dangling");
    // Names are listed as they are, blanks and backslashes included.
    put_file(root / "odd\\name " / "h.txt");
    put_file(root / " spaced\\file.txt ");

    EXPECT_EQ(sorted(list_child_dirs_with_files(root)),
              sorted({"deep", "plain", "outside", "file_link", "linked_dir", "odd\\name "}));
    EXPECT_EQ(sorted(list_child_files(root)), sorted({"top.txt", "linked_file.txt", " spaced\\file.txt "}));
    // A missing folder, or a file given as the folder, yields empty lists rather than an error.
    EXPECT_TRUE(list_child_files(root / "nope").empty());
    EXPECT_TRUE(list_child_dirs_with_files(root / "nope").empty());
    EXPECT_TRUE(list_child_files(root / "top.txt").empty());
}

// One reading: a link counts as what it leads to, a dangling one as nothing;
// a folder that cannot be opened fails with the system's reason.
TEST(PathListing, ReadFolderLooksThroughLinks) {
    const TempDir tmp = temp_dir();
    const fs::path& root = tmp.path();
    put_file(root / "top.txt");
    put_file(root / "sub" / "inner.txt");
    fs::create_directory_symlink(root / "sub", root / "sub_link");
    fs::create_symlink(root / "top.txt", root / "file_link");
    fs::create_symlink(root / "missing", root / "dangling");

    // The dangling link appears in neither list. Links are sorted by their target's kind but keep
    // their own names.
    const auto entries = read_folder(root);
    ASSERT_TRUE(entries.has_value()) << entries.error().detail;
    EXPECT_EQ(sorted(entries->folders), sorted({"sub", "sub_link"}));
    EXPECT_EQ(sorted(entries->files), sorted({"top.txt", "file_link"}));

    struct Case {
        fs::path folder;
        std::string reason;
    };
    // A missing folder and a regular file used as a folder must both fail. The detail starts with
    // "cannot list <path>: " and ends with the system error number.
    for (const Case& c : {Case{root / "nope", "(os error 2)"}, Case{root / "top.txt", "(os error 20)"}}) {
        const auto failed = read_folder(c.folder);
        ASSERT_FALSE(failed.has_value()) << c.folder;
        EXPECT_TRUE(failed.error().detail.starts_with("cannot list " + c.folder.string() + ": "))
            << failed.error().detail;
        EXPECT_TRUE(failed.error().detail.ends_with(c.reason)) << failed.error().detail;
    }
}

// holds_a_file answers as the walk would. Folder links below the start are not entered, so
// folder_link_below is false even though its target holds e.txt. The self-link loop must still
// end, with false.
TEST(PathListing, HoldsAFileFindsFilesAsTheWalkDoes) {
    const TempDir tmp = temp_dir();
    const fs::path& root = tmp.path();
    put_file(root / "elsewhere" / "e.txt");
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> make;
        bool holds;
    };
    const std::vector<Case> cases = {
        {"deep_file", [](const fs::path& f) { put_file(f / "a" / "b" / "c" / "f.txt"); }, true},
        {"folders_only", [](const fs::path& f) { fs::create_directories(f / "a" / "b"); }, false},
        {"file_link",
         [&](const fs::path& f) {
             fs::create_directories(f / "a");
             fs::create_symlink(root / "elsewhere" / "e.txt", f / "a" / "link");
         },
         true},
        {"folder_link_below",
         [&](const fs::path& f) {
             fs::create_directories(f);
             fs::create_directory_symlink(root / "elsewhere", f / "link");
         },
         false},
        {"loop",
         [](const fs::path& f) {
             fs::create_directories(f);
             fs::create_directory_symlink(f, f / "back");
         },
         false},
    };
    // Each case gets its own folder under root/cases, created by its make function, so the cases
    // do not affect one another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = root / "cases" / c.name;
        c.make(folder);
        EXPECT_EQ(holds_a_file(folder), c.holds);
    }
    // The folder it is given is itself looked through.
    fs::create_directory_symlink(root / "elsewhere", root / "given_link");
    EXPECT_TRUE(holds_a_file(root / "given_link"));
    EXPECT_FALSE(holds_a_file(root / "nope"));
}

// A folder before what it holds, links visited but not entered; a folder that
// is gone by the time the walk gets to it is skipped, and its siblings are
// still walked; false from the visitor ends the walk.
TEST(PathListing, WalkFolderSkipsWhatItCannotOpenAndGoesOn) {
    const TempDir tmp = temp_dir();
    const fs::path root = tmp.path();
    put_file(root / "a" / "in_a.txt");
    put_file(root / "b" / "in_b.txt");
    put_file(root / "c" / "in_c.txt");
    put_file(root / "outside" / "o.txt");
    fs::create_directory_symlink(root / "outside", root / "c" / "link");

    std::vector<std::string> seen;
    std::vector<std::string> files;
    std::optional<std::string> removed;
    // The visitor gets the full path and whether it is a regular file. Returning true asks the
    // walk to go on, and the result is true when the walk ran to the end.
    const bool whole = walk_folder(root, [&](const fs::path& path, bool regular_file) {
                           const std::string relative = path.lexically_relative(root).string();
                           seen.push_back(relative);
                           if (regular_file) files.push_back(relative);
                           // The first of the three folders the walk meets vanishes before it enters it.
                           if (!removed && (relative == "a" || relative == "b" || relative == "c")) {
                               removed = relative;
                               fs::remove_all(path);
                           }
                           return true;
                       });
    EXPECT_TRUE(whole);
    ASSERT_TRUE(removed.has_value());
    Texts expected_files = {"a/in_a.txt", "b/in_b.txt", "c/in_c.txt", "outside/o.txt"};
    // Sibling order is not fixed, so the lost file is worked out afterwards: if "b" was removed,
    // "b/in_b.txt" is dropped and the other three files remain.
    std::erase(expected_files, *removed + "/in_" + *removed + ".txt");
    EXPECT_EQ(sorted(files), sorted(expected_files));
    // Every folder, the removed one included, is visited. Each surviving folder comes before its
    // file; outside is reached as a child of root, not through c/link.
    for (const std::string folder : {"a", "b", "c", "outside"}) {
        const auto at = std::find(seen.begin(), seen.end(), folder);
        ASSERT_NE(at, seen.end()) << folder;
        if (folder != *removed) {
            const std::string file = folder == "outside" ? "outside/o.txt" : folder + "/in_" + folder + ".txt";
            EXPECT_LT(at, std::find(seen.begin(), seen.end(), file)) << file;
        }
    }
    // The link is checked only when c survived, since removing c removes the link too; it must
    // then be visited exactly once.
    if (*removed != "c") {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "c/link"), 1);
    }
    // The link to outside is visited but never entered, so nothing below it appears.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "c/link/o.txt"), 0);

    std::size_t visits = 0;
    // The first visit makes visits 1 (1 < 2, go on). The second makes it 2 (2 < 2 is false), which
    // stops the walk at once, so the result is false and there is no third visit.
    EXPECT_FALSE(walk_folder(root, [&](const fs::path&, bool) { return ++visits < 2; }));
    EXPECT_EQ(visits, 2u);
}

// The walk below an open folder lists that very folder, not what its path
// leads to by the time the listing is read: here the folder is renamed away
// and a link to another folder is put at its path. The entries carry the path
// given and say which of them are links; a link to a folder is not entered.
TEST(PathListing, WalkOpenFolderListsTheFolderItWasGiven) {
    const TempDir tmp = temp_dir();
    const fs::path root = tmp.path();
    put_file(root / "given" / "a.txt");
    put_file(root / "given" / "sub" / "b.txt");
    put_file(root / "other" / "x.txt");
    fs::create_directory_symlink(root / "other", root / "given" / "folder_link");
    fs::create_symlink(root / "other" / "x.txt", root / "given" / "file_link");
    // The descriptor refers to the folder itself and is taken before the rename. Any later listing
    // through it reads the moved folder, whatever then sits at its old path.
    hvlib::platform::UniqueFd opened(::open((root / "given").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(opened.get(), 0);
    // After this, root/given is a link to other, so listing by path would show x.txt; the expected
    // result shows the opened folder's entries instead.
    fs::rename(root / "given", root / "moved");
    fs::create_directory_symlink(root / "other", root / "given");

    Texts seen;
    const bool whole =
        walk_open_folder(std::move(opened), root / "given", [&](const fs::path& path, WalkedKind kind) {
            seen.push_back(path.lexically_relative(root).string() + (kind.regular_file ? " file" : "") +
                           (kind.link ? " link" : ""));
            return true;
        });

    EXPECT_TRUE(whole);
    // sub carries neither flag. folder_link is marked as a link only, and nothing of other appears
    // below it.
    EXPECT_EQ(sorted(seen), sorted({"given/a.txt file", "given/sub", "given/sub/b.txt file",
                                    "given/folder_link link", "given/file_link file link"}));
}

// The text is "YYYY-MM-DD HH:MM:SS", with ".mmm" added only when the milliseconds are not zero.
// Negative values count back from the epoch, so -1500 is 23:59:58.500. Years past 9999 get a "+",
// years before 0 a "-", and year 0 exists.
TEST(PathTime, FormatLocalTime) {
    struct Case {
        const char* tz;
        std::int64_t millis;
        const char* expected;
    };
    // POSIX TZ strings: "UTC-8" is eight hours east of UTC.
    const Case cases[] = {
        {"UTC-8", 0, "1970-01-01 08:00:00"},
        {"UTC-8", 1500, "1970-01-01 08:00:01.500"},
        {"UTC-8", 5, "1970-01-01 08:00:00.005"},
        {"UTC0", -1, "1969-12-31 23:59:59.999"},
        {"UTC0", -1500, "1969-12-31 23:59:58.500"},
        {"UTC0", -1000, "1969-12-31 23:59:59"},
        {"UTC0", 1709647629250, "2024-03-05 14:07:09.250"},
        {"UTC+5", 1709647629000, "2024-03-05 09:07:09"},
        {"UTC0", 253402300799999, "9999-12-31 23:59:59.999"},
        {"UTC0", 253402300800000, "+10000-01-01 00:00:00"},
        {"UTC0", -62135596800000, "0001-01-01 00:00:00"},
        {"UTC0", -62167219200000, "0000-01-01 00:00:00"},
        {"UTC0", -62198755200000, "-0001-01-01 00:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.millis));
        // TZ is set per case, so the same instant prints in different local hours.
        ScopedEnv tz("TZ", c.tz);
        EXPECT_EQ(format_local_time(c.millis), c.expected);
    }
    // Values far outside the calendar still give a text.
    ScopedEnv tz("TZ", "UTC0");
    // The extreme int64 values lie far outside any calendar, yet a non-empty text must still come
    // back.
    EXPECT_FALSE(format_local_time(std::numeric_limits<std::int64_t>::max()).empty());
    EXPECT_FALSE(format_local_time(std::numeric_limits<std::int64_t>::min()).empty());
}

// Conversion rounds toward negative infinity, not toward zero: -999 µs gives -1 ms, 999 µs gives
// 0, and 1'700'000'000'123'999 µs gives 1'700'000'000'123.
TEST(PathTime, FileTimesToMillisRoundDown) {
    using namespace std::chrono;
    const std::pair<std::int64_t, std::int64_t> cases[] = {
        // (microseconds since 1970, expected milliseconds)
        {-1'500'000, -1500},
        {-1, -1},
        {-999, -1},
        {0, 0},
        {999, 0},
        {1'700'000'000'123'999, 1'700'000'000'123},
    };
    for (const auto& [micros, millis] : cases) {
        SCOPED_TRACE(micros);
        const sys_time<microseconds> sys{microseconds{micros}};
        // from_sys builds a file-clock time at the exact microsecond, so only
        // system_time_to_millis does any rounding.
        const auto file_time = fs::file_time_type::clock::from_sys(sys);
        EXPECT_EQ(system_time_to_millis(file_time), millis);
    }

    const TempDir tmp = temp_dir();
    const fs::path f = tmp.path() / "old.txt";
    put_file(f);
    // A real file stamped 1.5 s before the epoch must read back as -1500, which checks the
    // negative range on the file system's own clock.
    fs::last_write_time(f, fs::file_time_type::clock::from_sys(sys_time<milliseconds>{milliseconds{-1500}}));
    EXPECT_EQ(system_time_to_millis(fs::last_write_time(f)), -1500);
}

TEST(PathTime, NowMillisIsTheSystemClock) {
    using namespace std::chrono;
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // now_millis must fall between two system_clock readings taken in whole milliseconds around
    // it.
    const auto now = now_millis();
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST(PathHost, HostNameIsReadable) {
    // Only success and a non-empty name are required, since the machine's name is not known in
    // advance.
    auto name = get_host_name();
    ASSERT_TRUE(name) << name.error().detail;
    EXPECT_FALSE(name->empty());
}
