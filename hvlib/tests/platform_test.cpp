/*
 * Exercises the platform layer against a real temporary folder and the real environment. Two local
 * helpers create a file with a chosen mode and read its permission bits back, and each test
 * compares what the wrapped calls report with what stat sees. Read-only state is checked by path
 * and through an open descriptor, entry facts through a folder descriptor, and modification times
 * in milliseconds. The config and state bases are checked through XDG variables and HOME, which
 * that test sets and then puts back. Failures are expected to carry the operating system's text
 * with its numeric code.
 */
#include "hvlib/src/platform/system.hpp"
#include "hvlib/src/platform/unique_fd.hpp"
#include "testsupport/test_env.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace hvlib::platform;

namespace {

using hvtest::temp_dir;
using hvtest::TempDir;

// Creates or truncates the file with one byte, then applies the mode with chmod, so the umask
// plays no part in the result; neither call's outcome is checked.
fs::path write_file(const fs::path& p, mode_t mode) {
    std::ofstream(p) << "x";
    ::chmod(p.c_str(), mode);
    return p;
}

mode_t mode_of(const fs::path& p) {
    struct stat st{};
    ::stat(p.c_str(), &st);
    // Masks to the low twelve bits (permissions plus setuid, setgid and sticky) so the file-type
    // bits of st_mode stay out of comparisons; if stat fails, the zeroed struct yields 0.
    return st.st_mode & 07777;
}

} // namespace

TEST(Platform, OsErrorTextCarriesMessageAndCode) {
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

TEST(Platform, ReadOnlyIsTheAbsenceOfWriteBitsAndKeepsOtherBits) {
    const TempDir dir = temp_dir();
    struct Case {
        mode_t before;
        bool readonly;
        mode_t after;
    };
    // Each row gives the mode before, the requested state and the mode expected after. Clearing
    // read-only adds only the owner write bit (0444 becomes 0644, not 0666), while setting it
    // removes every write bit. A request that matches the current state leaves the mode unchanged
    // (0600 to writable, 0444 to read-only), and the setuid bit of 04755 survives as 04555.
    const Case cases[] = {
        {0644, true, 0444},  {0755, true, 0555},  {0664, true, 0444},
        {0444, false, 0644}, {0555, false, 0755}, {0600, false, 0600},
        {0444, true, 0444},  {04755, true, 04555},
    };
    for (const auto& c : cases) {
        auto p = write_file(dir.path() / "f", c.before);
        ASSERT_TRUE(set_readonly(p, c.readonly)) << std::oct << c.before;
        EXPECT_EQ(mode_of(p), c.after) << std::oct << c.before << " -> " << c.readonly;
        auto ro = is_readonly(p);
        ASSERT_TRUE(ro);
        EXPECT_EQ(*ro, c.readonly);
        // readonly_permissions judges a raw mode, and after the change it must agree with what
        // is_readonly reported for the path.
        EXPECT_EQ(readonly_permissions(mode_of(p)), c.readonly);
        fs::remove(p);

        // The same through an open descriptor.
        p = write_file(dir.path() / "f", c.before);
        // The file is opened read-only yet its mode is changed through that descriptor;
        // set_open_readonly is also handed the starting mode c.before.
        const UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(set_open_readonly(fd.get(), c.readonly, c.before)) << std::oct << c.before;
        EXPECT_EQ(mode_of(p), c.after) << std::oct << c.before << " -> " << c.readonly;
        fs::remove(p);
    }
}

// An entry of a folder is described itself: a link as a link, whatever it
// points to.
TEST(Platform, EntryFactsDescribeTheEntryItself) {
    const TempDir dir = temp_dir();
    const auto file = write_file(dir.path() / "file", 0640);
    fs::create_symlink(file, dir.path() / "link");
    // O_PATH opens the folder only as a handle for lookups relative to it.
    const UniqueFd folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);

    auto facts = entry_facts(folder.get(), "file");
    ASSERT_TRUE(facts) << facts.error().detail;
    EXPECT_FALSE(facts->link);
    EXPECT_TRUE(facts->regular);
    EXPECT_EQ(facts->inode, st.st_ino);
    EXPECT_EQ(facts->permissions, 0640u);
    EXPECT_EQ(facts->size, 1u);

    auto link = entry_facts(folder.get(), "link");
    ASSERT_TRUE(link) << link.error().detail;
    EXPECT_TRUE(link->link);
    EXPECT_FALSE(link->regular);
    // The link's inode is its own, not the target's, which shows the entry was examined without
    // following the link.
    EXPECT_NE(link->inode, st.st_ino);

    EXPECT_EQ(entry_facts(folder.get(), "missing").error().detail, "No such file or directory (os error 2)");
}

TEST(Platform, AttributeCallsOnAMissingFileFailWithTheOsText) {
    const TempDir dir = temp_dir();
    const auto missing = dir.path() / "nope";
    const std::string text = "No such file or directory (os error 2)";
    EXPECT_EQ(is_readonly(missing).error().detail, text);
    EXPECT_EQ(set_readonly(missing, true).error().detail, text);
    EXPECT_EQ(modified_millis(missing).error().detail, text);
}

TEST(Platform, ModificationTimeRoundTripsInMilliseconds) {
    const TempDir dir = temp_dir();
    auto p = write_file(dir.path() / "t", 0644);
    // Covers the epoch itself, a fraction of a second, a large value with three nonzero
    // millisecond digits, and a time before the epoch, where -1500 must come back exactly.
    for (std::int64_t ms : {std::int64_t{0}, std::int64_t{1500}, std::int64_t{1700000000123}, std::int64_t{-1500}}) {
        ASSERT_TRUE(set_modified_millis(p, ms));
        auto got = modified_millis(p);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, ms);
    }
}

TEST(Platform, ConfigAndStateBasesFollowXdgThenHome) {
    const char* old_cfg = std::getenv("XDG_CONFIG_HOME");
    const char* old_state = std::getenv("XDG_STATE_HOME");
    const char* old_home = std::getenv("HOME");
    // The values are copied now because later setenv calls may invalidate the pointers getenv
    // returned; the raw pointers are kept only to tell unset from empty.
    const std::string saved_cfg = old_cfg ? old_cfg : "", saved_state = old_state ? old_state : "",
                      saved_home = old_home ? old_home : "";

    ::setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    ::setenv("XDG_STATE_HOME", "/x/state", 1);
    EXPECT_EQ(user_config_base(), fs::path("/x/cfg"));
    EXPECT_EQ(user_state_base(), fs::path("/x/state"));

    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("XDG_STATE_HOME", "relative", 1); // not absolute: ignored
    ::setenv("HOME", "/home/u", 1);
    // With XDG_CONFIG_HOME unset and XDG_STATE_HOME relative, both bases fall back to HOME, each
    // with its own suffix.
    EXPECT_EQ(user_config_base(), fs::path("/home/u/.config"));
    EXPECT_EQ(user_state_base(), fs::path("/home/u/.local/state"));

    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("HOME");
    // With no XDG variable and no HOME, no base can be derived, so the optional is empty.
    EXPECT_FALSE(user_config_base().has_value());

    // Returns each variable to exactly its prior state. Every check above is a non-fatal EXPECT,
    // so this cleanup is reached even when one of them fails.
    auto restore = [](const char* name, const char* had, const std::string& v) {
        if (had) ::setenv(name, v.c_str(), 1); else ::unsetenv(name);
    };
    restore("XDG_CONFIG_HOME", old_cfg, saved_cfg);
    restore("XDG_STATE_HOME", old_state, saved_state);
    restore("HOME", old_home, saved_home);
}

TEST(Platform, ExePathIsThisTestProgram) {
    auto exe = exe_path();
    ASSERT_TRUE(exe);
    // Depends on the test binary being built under this name.
    EXPECT_EQ(exe->filename(), "hvlib_tests");
}

TEST(Platform, HostNameIsNotEmpty) {
    auto name = host_name();
    ASSERT_TRUE(name);
    EXPECT_FALSE(name->empty());
}
