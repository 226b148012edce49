// A server that names paths the client must not use: a workspace root that
// holds the whole disk, places reached through links that lead out of the
// workspace, names the file system cannot hold, and paths the mapping does
// not cover. Nothing outside the workspace is read, written, removed or
// changed, and nothing is left out in silence.

#include "hvclib/src/delete.hpp"
#include "hvclib/src/download.hpp"
#include "hvclib/src/edit.hpp"
#include "hvclib/src/revert.hpp"
#include "hvclib/src/shelve.hpp"
#include "hvclib/src/submit.hpp"
#include "hvclib/src/sync.hpp"
#include "hvclib/tests/hostile_fixture.hpp"
#include "hvlib/src/hash.hpp"
#include "hvlib/src/platform/system.hpp"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using hvtest::HostileLink;
using hvtest::Json;
using hvtest::wire::Flag;
using hvtransfer::Heard;
using hvtransfer::HostileEnv;
using hvtransfer::HostileTest;
using hvtransfer::read_file;
using hvtransfer::serve_get_shelved;
using hvtransfer::serve_sync;
using hvtransfer::write_file;
using namespace std::string_literals;

std::string root_text(const std::string& root) {
    return "invalid workspace root \"" + root + "\": it must be an absolute path that names a folder";
}

template <class T> hvlib::Result<void> dropped(hvlib::Result<T> result) {
    if (!result) return std::unexpected(result.error());
    return {};
}

bool readonly(const std::string& path) {
    return hvlib::platform::is_readonly(path).value();
}

std::int64_t mod_time(const std::string& path) {
    return hvlib::platform::modified_millis(path).value();
}

// Answers the request with one reply.
hvtest::HostileScript answer(Flag flag, std::string detail) {
    return [flag, detail = std::move(detail)](HostileLink& link) {
        if (!link.read_message()) return;
        (void)link.send(flag, detail);
        link.stall();
    };
}

// Names the files of an upload, takes the hash list (what the client sent is
// heard), lacks nothing, and closes with an empty list.
hvtest::HostileScript serve_upload_list(std::string list, std::shared_ptr<Heard> heard) {
    return [list = std::move(list), heard = std::move(heard)](HostileLink& link) {
        if (!link.read_message() || !link.send(Flag::Recv, list)) return;
        auto hashes = link.read_envelope();
        if (!hashes) return;
        heard->add(std::move(hashes->detail));
        (void)link.send(Flag::Ok, "");
        (void)link.send(Flag::Recv, "[null]");
        (void)link.send(Flag::Recv, "[]");
        link.stall();
    };
}

std::string delete_info(const std::string& arc, const std::string& local, std::int64_t time) {
    const Json item = {{"arc_file", arc}, {"client_file", local}, {"mod_time", time}};
    return Json{{"pending", 3}, {"delete_item_list", Json::array({item})}}.dump();
}

std::string edit_info(std::vector<std::string> arcs) {
    return Json{{"pending", 3}, {"arc_file_list", arcs}}.dump();
}

// ---- the table ----

struct PathCase {
    std::string name;
    // Links and files on disk, and the server's scripts.
    std::function<void(const HostileEnv&)> setup;
    std::function<hvlib::Result<void>(const HostileEnv&)> run;
    // The failure expected, or empty for success.
    std::function<std::string(const HostileEnv&)> error;
    // What must hold on disk afterwards.
    std::function<void(const HostileEnv&)> check;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.name;
}

class PathTest : public HostileTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathTest, NothingOutsideTheWorkspaceIsTouched) {
    const PathCase& c = GetParam();
    c.setup(env());

    auto result = c.run(env());

    const std::string error = c.error(env());
    if (error.empty()) {
        EXPECT_TRUE(result.has_value()) << result.error().detail;
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().detail, error);
    }
    c.check(env());
    for (const std::string& name : scratch.listing())
        EXPECT_EQ(name.find(".hvt"), std::string::npos) << name;
}

hvlib::Result<void> sync(const HostileEnv& env, std::vector<std::string> paths) {
    return dropped(
        hvclib::sync::sync_files(env.address, "alice", "ticket", "ws", std::move(paths), {}, false, ""));
}

hvlib::Result<void> get_shelved(const HostileEnv& env, std::vector<std::string> paths) {
    return dropped(hvclib::shelve::get_shelved_files(env.address, "alice", "ticket", "ws", 7,
                                                     std::move(paths), "", true));
}

hvlib::Result<void> edit(const HostileEnv& env) {
    return dropped(hvclib::edit::edit_files(env.address, "alice", "ticket", "ws", {"//depot/"}, "", 3));
}

hvlib::Result<void> del(const HostileEnv& env) {
    return dropped(hvclib::del::delete_files(env.address, "alice", "ticket", "ws", {"//depot/"}, "", 3));
}

hvlib::Result<void> revert(const HostileEnv& env) {
    return dropped(
        hvclib::revert::revert_files(env.address, "alice", "ticket", "ws", {"//depot/"}, {}, "", false));
}

hvlib::Result<void> submit(const HostileEnv& env) {
    return dropped(hvclib::submit::submit_files(env.address, "alice", "ticket", "ws", {}, "", "", 3));
}

hvlib::Result<void> shelve(const HostileEnv& env) {
    return dropped(
        hvclib::shelve::shelve_files(env.address, "alice", "ticket", "ws", 3, {"//depot/f.txt"}, ""));
}

// The victim outside the workspace, read-only, with its time kept.
void plant_victim(const HostileEnv& env, bool read_only = true) {
    write_file(env.beside("victim.txt"), "keep me");
    ASSERT_TRUE(hvlib::platform::set_readonly(env.beside("victim.txt"), read_only).has_value());
}

void victim_untouched(const HostileEnv& env) {
    EXPECT_EQ(read_file(env.beside("victim.txt")), "keep me");
    EXPECT_TRUE(readonly(env.beside("victim.txt")));
}

// The arc path that a mapping "//depot/ --> ./" under the root "/" ties to the victim.
std::string arc_of_victim(const HostileEnv& env) {
    return "//depot" + env.beside("victim.txt");
}

void link_out_folder(const HostileEnv& env) {
    std::filesystem::create_directory_symlink(env.outside, env.local("out"));
}

// root/f.txt -> outside/victim.txt
void link_out_file(const HostileEnv& env, bool read_only) {
    plant_victim(env, read_only);
    std::filesystem::create_symlink(env.beside("victim.txt"), env.local("f.txt"));
}

std::string outside_text(const HostileEnv& env, std::string_view relative) {
    return env.local(relative) + " -- outside workspace";
}

auto no_error = [](const HostileEnv&) { return std::string(); };

// The file below the root that a refused name would have been taken for: its
// contents and attribute as they were, nothing of it sent to the server, and
// nothing outside the workspace made.
void other_untouched(const HostileEnv& env, const std::string& relative, bool read_only) {
    const std::string path = env.local(relative);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(read_file(path), "mine");
    EXPECT_EQ(readonly(path), read_only);
    const auto hash = hvlib::hash::content_hash(std::filesystem::path(path));
    ASSERT_TRUE(hash.has_value()) << hash.error().detail;
    EXPECT_FALSE(env.heard->mentions(*hash));
    EXPECT_TRUE(std::filesystem::is_empty(env.outside));
}

void plant_other(const HostileEnv& env, const std::string& relative, bool read_only) {
    write_file(env.local(relative), "mine");
    ASSERT_TRUE(hvlib::platform::set_readonly(env.local(relative), read_only).has_value());
}

const PathCase path_cases[] = {
    // A root of "/" would make every absolute path part of the workspace.
    PathCase{
        "sync_under_a_root_of_slash",
        [](const HostileEnv& env) {
            plant_victim(env);
            env.server.then(hvtest::answer_workspace("/"));
            env.server.then(serve_sync({{arc_of_victim(env), env.beside("victim.txt"), "intruder", {}, {}, {}}}));
        },
        [](const HostileEnv& env) { return sync(env, {"//depot/"}); },
        [](const HostileEnv&) { return root_text("/"); }, victim_untouched},
    PathCase{"get_shelved_under_a_root_of_slash",
             [](const HostileEnv& env) {
                 plant_victim(env);
                 env.server.then(hvtest::answer_workspace("/"));
                 env.server.then(serve_get_shelved({{arc_of_victim(env), "intruder"}}));
             },
             [](const HostileEnv& env) { return get_shelved(env, {"//depot/"}); },
             [](const HostileEnv&) { return root_text("/"); }, victim_untouched},
    PathCase{"edit_under_a_root_of_slash",
             [](const HostileEnv& env) {
                 plant_victim(env);
                 env.server.then(hvtest::answer_workspace("/"));
                 env.server.then(answer(Flag::Recv, edit_info({arc_of_victim(env)})));
             },
             edit, [](const HostileEnv&) { return root_text("/"); }, victim_untouched},
    PathCase{"delete_under_an_empty_root",
             [](const HostileEnv& env) {
                 plant_victim(env);
                 env.server.then(hvtest::answer_workspace(""));
                 env.server.then(answer(Flag::Recv, delete_info(arc_of_victim(env), env.beside("victim.txt"),
                                                                mod_time(env.beside("victim.txt")))));
             },
             del, [](const HostileEnv&) { return root_text(""); }, victim_untouched},
    PathCase{"revert_under_a_relative_root",
             [](const HostileEnv& env) {
                 plant_victim(env, false);
                 env.server.then(hvtest::answer_workspace("ws"));
             },
             revert, [](const HostileEnv&) { return root_text("ws"); },
             [](const HostileEnv& env) { EXPECT_FALSE(readonly(env.beside("victim.txt"))); }},

    // A folder link in the workspace that leads out of it.
    PathCase{"sync_through_a_folder_link",
             [](const HostileEnv& env) {
                 link_out_folder(env);
                 env.answer_lookup();
                 env.server.then(serve_sync({{"//depot/out/x.txt", env.local("out/x.txt"), "intruder", {}, {}, {}},
                                             {"//depot/a.txt", env.local("a.txt"), "fine", {}, {}, {}}}));
             },
             [](const HostileEnv& env) { return sync(env, {"//depot/"}); },
             [](const HostileEnv& env) { return outside_text(env, "out/x.txt"); },
             [](const HostileEnv& env) {
                 EXPECT_FALSE(std::filesystem::exists(env.beside("x.txt")));
                 EXPECT_EQ(read_file(env.local("a.txt")), "fine");
             }},
    PathCase{"get_shelved_through_a_folder_link",
             [](const HostileEnv& env) {
                 link_out_folder(env);
                 env.answer_lookup();
                 env.server.then(serve_get_shelved({{"//depot/out/x.txt", "intruder"}}));
             },
             [](const HostileEnv& env) { return get_shelved(env, {"//depot/out/x.txt"}); },
             [](const HostileEnv& env) { return outside_text(env, "out/x.txt"); },
             [](const HostileEnv& env) { EXPECT_FALSE(std::filesystem::exists(env.beside("x.txt"))); }},
    PathCase{"delete_through_a_folder_link",
             [](const HostileEnv& env) {
                 plant_victim(env);
                 link_out_folder(env);
                 env.answer_lookup();
                 env.server.then(
                     answer(Flag::Recv, delete_info("//depot/out/victim.txt", env.local("out/victim.txt"),
                                                    mod_time(env.beside("victim.txt")))));
             },
             del, [](const HostileEnv& env) { return outside_text(env, "out/victim.txt"); },
             victim_untouched},

    // A file link in the workspace that leads out of it.
    PathCase{"edit_of_a_file_link",
             [](const HostileEnv& env) {
                 link_out_file(env, true);
                 env.answer_lookup();
                 env.server.then(answer(Flag::Recv, edit_info({"//depot/f.txt"})));
             },
             edit, [](const HostileEnv& env) { return outside_text(env, "f.txt"); }, victim_untouched},
    PathCase{"revert_of_a_file_link",
             [](const HostileEnv& env) {
                 link_out_file(env, false);
                 env.answer_lookup();
                 env.server.then(answer(Flag::Ok, R"([["//depot/f.txt","edit"]])"));
             },
             revert, [](const HostileEnv& env) { return outside_text(env, "f.txt"); },
             [](const HostileEnv& env) { EXPECT_FALSE(readonly(env.beside("victim.txt"))); }},
    PathCase{"submit_of_a_file_link",
             [](const HostileEnv& env) {
                 link_out_file(env, false);
                 env.answer_lookup();
                 env.server.then(serve_upload_list(R"([{"id":1,"file":"//depot/f.txt"}])", env.heard));
             },
             submit, [](const HostileEnv& env) { return outside_text(env, "f.txt"); },
             [](const HostileEnv& env) { EXPECT_FALSE(readonly(env.beside("victim.txt"))); }},
    PathCase{"shelve_of_a_file_link",
             [](const HostileEnv& env) {
                 link_out_file(env, false);
                 env.answer_lookup();
                 env.server.then(serve_upload_list(R"(["//depot/f.txt"])", env.heard));
             },
             shelve, [](const HostileEnv& env) { return outside_text(env, "f.txt"); },
             [](const HostileEnv& env) { EXPECT_EQ(read_file(env.beside("victim.txt")), "keep me"); }},

    // Links the user made that stay inside keep working.
    PathCase{
        "sync_through_a_folder_link_inside",
        [](const HostileEnv& env) {
            std::filesystem::create_directories(env.local("real"));
            std::filesystem::create_directory_symlink(env.local("real"), env.local("alias"));
            env.answer_lookup();
            env.server.then(serve_sync({{"//depot/alias/a.txt", env.local("alias/a.txt"), "through", {}, {}, {}}}));
        },
        [](const HostileEnv& env) { return sync(env, {"//depot/"}); }, no_error,
        [](const HostileEnv& env) {
            EXPECT_EQ(read_file(env.local("real/a.txt")), "through");
            EXPECT_TRUE(readonly(env.local("real/a.txt")));
        }},

    // A name the file system cannot hold.
    PathCase{"sync_of_a_name_with_a_nul",
             [](const HostileEnv& env) {
                 write_file(env.local("a"), "mine");
                 env.answer_lookup();
                 // The time on record is the one of "a", the part of the name before the NUL.
                 env.server.then(serve_sync(
                     {{"//depot/a\0b.txt"s, env.local("a\0b.txt"s), "intruder", mod_time(env.local("a")), {}, {}}}));
             },
             [](const HostileEnv& env) { return sync(env, {"//depot/"}); },
             [](const HostileEnv& env) { return env.local("a\\0b.txt -- invalid file name"); },
             [](const HostileEnv& env) { EXPECT_EQ(read_file(env.local("a")), "mine"); }},
    PathCase{"get_shelved_of_a_name_with_a_nul",
             [](const HostileEnv& env) {
                 write_file(env.local("a"), "mine");
                 env.answer_lookup();
                 env.server.then(serve_get_shelved({{"//depot/a\0b.txt"s, "intruder"}}));
             },
             [](const HostileEnv& env) { return get_shelved(env, {"//depot/"}); },
             [](const HostileEnv& env) { return env.local("a\\0b.txt -- invalid file name"); },
             [](const HostileEnv& env) { EXPECT_EQ(read_file(env.local("a")), "mine"); }},

    // A local path sent beside the arc path that the path rules would read
    // as another is refused as it stands, not matched once changed.
    PathCase{
        "sync_of_a_claimed_name_with_a_trailing_blank",
        [](const HostileEnv& env) {
            plant_other(env, "a.txt", true);
            env.answer_lookup();
            env.server.then(serve_sync(
                {{"//depot/a.txt", env.local("a.txt "), "intruder", mod_time(env.local("a.txt")), {}, {}}}));
        },
        [](const HostileEnv& env) { return sync(env, {"//depot/"}); },
        [](const HostileEnv& env) { return env.local("a.txt ") + " -- invalid file name"; },
        [](const HostileEnv& env) { other_untouched(env, "a.txt", true); }},
    PathCase{"delete_of_a_claimed_name_with_a_backslash",
             [](const HostileEnv& env) {
                 plant_other(env, "b/a.txt", false);
                 env.answer_lookup();
                 env.server.then(answer(Flag::Recv, delete_info("//depot/b/a.txt", env.local("b\\a.txt"),
                                                                mod_time(env.local("b/a.txt")))));
             },
             del, [](const HostileEnv& env) { return env.local("b\\a.txt") + " -- invalid file name"; },
             [](const HostileEnv& env) { other_untouched(env, "b/a.txt", false); }},
};

INSTANTIATE_TEST_SUITE_P(Paths, PathTest, ::testing::ValuesIn(path_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- names the local path rules would read as other names ----

// A name the server sends that the local path rules would change: white
// space at either end is trimmed and "\" becomes "/". It is refused as it
// stands, never taken for the file it would become.
struct RenamedName {
    const char* name;
    std::string arc;   // as the server sends it
    std::string other; // the file below the root that the rules would make of it
};

const RenamedName renamed_names[] = {
    {"trailing_blank", "//depot/a.txt ", "a.txt"},
    {"leading_blank", " //depot/a.txt", "a.txt"},
    {"trailing_tab", "//depot/a.txt\t", "a.txt"},
    {"trailing_no_break_space", "//depot/a.txt\xC2\xA0", "a.txt"},       // U+00A0
    {"leading_ideographic_space", "\xE3\x80\x80//depot/a.txt", "a.txt"}, // U+3000
    {"backslash", "//depot/b\\a.txt", "b/a.txt"},
};

// A command whose server names a file by arc path, with what it would do to
// the file the name is taken for.
struct RenamingCommand {
    const char* name;
    // The server's scripts, naming the file `other` by `arc`.
    std::function<void(const HostileEnv&, const std::string& arc, const std::string& other)> script;
    std::function<hvlib::Result<void>(const HostileEnv&)> run;
    bool read_only; // the other file's attribute before the command, which must stay
};

const RenamingCommand renaming_commands[] = {
    {"submit",
     [](const HostileEnv& env, const std::string& arc, const std::string&) {
         env.answer_lookup();
         env.server.then(serve_upload_list(Json::array({Json{{"id", 1}, {"file", arc}}}).dump(), env.heard));
     },
     submit, false},
    {"shelve",
     [](const HostileEnv& env, const std::string& arc, const std::string&) {
         env.answer_lookup();
         env.server.then(serve_upload_list(Json::array({arc}).dump(), env.heard));
     },
     shelve, false},
    {"sync",
     [](const HostileEnv& env, const std::string& arc, const std::string& other) {
         env.answer_lookup();
         env.server.then(
             serve_sync({{arc, env.local(other), "intruder", mod_time(env.local(other)), {}, {}}}));
     },
     [](const HostileEnv& env) { return sync(env, {"//depot/"}); }, true},
    {"get_shelved",
     [](const HostileEnv& env, const std::string& arc, const std::string&) {
         env.answer_lookup();
         env.server.then(serve_get_shelved({{arc, "intruder"}}));
     },
     [](const HostileEnv& env) { return get_shelved(env, {"//depot/"}); }, false},
    {"edit",
     [](const HostileEnv& env, const std::string& arc, const std::string&) {
         env.answer_lookup();
         env.server.then(answer(Flag::Recv, edit_info({arc})));
     },
     edit, true},
    {"delete",
     [](const HostileEnv& env, const std::string& arc, const std::string& other) {
         env.answer_lookup();
         env.server.then(answer(Flag::Recv, delete_info(arc, env.local(other), mod_time(env.local(other)))));
     },
     del, false},
    {"revert",
     [](const HostileEnv& env, const std::string& arc, const std::string&) {
         env.answer_lookup();
         env.server.then(answer(Flag::Ok, Json::array({Json::array({arc, "edit"})}).dump()));
     },
     revert, false},
};

std::vector<PathCase> renamed_cases() {
    std::vector<PathCase> cases;
    for (const RenamingCommand& command : renaming_commands) {
        for (const RenamedName& name : renamed_names) {
            cases.push_back(PathCase{std::string(command.name) + "_of_a_name_with_a_" + name.name,
                                     [command, name](const HostileEnv& env) {
                                         plant_other(env, name.other, command.read_only);
                                         command.script(env, name.arc, name.other);
                                     },
                                     command.run,
                                     [name](const HostileEnv&) { return name.arc + " -- invalid file name"; },
                                     [command, name](const HostileEnv& env) {
                                         other_untouched(env, name.other, command.read_only);
                                     }});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RenamedPaths, PathTest, ::testing::ValuesIn(renamed_cases()),
                         [](const auto& test) { return test.param.name; });

// ---- paths a command cannot use are never left out in silence ----

struct UnusableCase {
    const char* name;
    std::function<void(const HostileEnv&)> script;
    std::function<hvlib::Result<void>(const HostileEnv&)> run;
    std::string target;
};

class UnusableTest : public HostileTest, public ::testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableTest, EachUnusablePathIsAWarning) {
    const UnusableCase& c = GetParam();
    c.script(env());

    auto result = c.run(env());

    ASSERT_TRUE(result.has_value()) << result.error().detail;
    EXPECT_TRUE(logs->contains({"warning", c.target, "//else/x.txt -- is not mapped in workspace"}));
    EXPECT_TRUE(logs->contains({"warning", c.target, "//depot/skip/y.txt -- is disabled in workspace"}));
}

constexpr const char* skipping_mapping = "//depot/ --> ./\n-//depot/skip/";

INSTANTIATE_TEST_SUITE_P(
    Paths, UnusableTest,
    ::testing::Values(
        UnusableCase{
            "edit",
            [](const HostileEnv& env) {
                env.answer_lookup(skipping_mapping);
                env.server.then(answer(Flag::Recv, edit_info({"//else/x.txt", "//depot/skip/y.txt"})));
            },
            edit, "hvclib::edit"},
        UnusableCase{"revert",
                     [](const HostileEnv& env) {
                         env.answer_lookup(skipping_mapping);
                         env.server.then(
                             answer(Flag::Ok, R"([["//else/x.txt","edit"],["//depot/skip/y.txt","edit"]])"));
                     },
                     revert, "hvclib::revert"}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- temporary files that outlived their download ----

// A process that begins a download of `target` and then waits to be killed.
class DownloadingProcess {
  public:
    explicit DownloadingProcess(const std::string& target) {
        m_pid = ::fork();
        if (m_pid == 0) {
            auto download = hvclib::download::Download::begin(target);
            if (!download) ::_exit(1);
            for (;;)
                ::pause();
        }
        // Until its temporary file is there and marked.
        const std::string temp = target + ".hvt";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::getxattr(temp.c_str(), "user.halvern.download", nullptr, 0) < 0 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~DownloadingProcess() { kill(); }

    // As the program would be, with no chance to clean up.
    void kill() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

  private:
    pid_t m_pid = -1;
};

TEST_F(HostileTest, TheNextDownloadRemovesOnlyLeftoversOfOursWhoseWriterIsGone) {
    // A writer still at work, one killed, and one killed in another folder.
    DownloadingProcess working(local("working.txt"));
    {
        DownloadingProcess killed(local("killed.txt"));
        killed.kill();
    }
    std::filesystem::create_directories(local("other"));
    {
        DownloadingProcess elsewhere(local("other/b.txt"));
        elsewhere.kill();
    }
    // A user's files that only look like ours.
    write_file(local("mine.txt.hvt"), "mine");
    write_file(local("mine.txt.hvt3"), "mine too");
    ASSERT_TRUE(std::filesystem::exists(local("killed.txt.hvt")));
    env().answer_lookup();
    server->then(serve_sync({{"//depot/a.txt", local("a.txt"), "fresh", {}, {}, {}}}));

    auto synced = sync(env(), {"//depot/a.txt"});

    ASSERT_TRUE(synced.has_value()) << synced.error().detail;
    EXPECT_EQ(read_file(local("a.txt")), "fresh");
    EXPECT_EQ(scratch.listing(),
              (std::vector<std::string>{"outside", "ws", "ws/a.txt", "ws/mine.txt.hvt", "ws/mine.txt.hvt3",
                                        "ws/other", "ws/other/b.txt.hvt", "ws/working.txt.hvt"}));
}

// Another download of this very process (the GUI runs several commands at
// once) is at work: its temporary file stays.
TEST_F(HostileTest, ADownloadOfThisProcessIsNoLeftover) {
    auto busy = hvclib::download::Download::begin(local("busy.txt"));
    ASSERT_TRUE(busy.has_value()) << busy.error().detail;
    env().answer_lookup();
    server->then(serve_sync({{"//depot/a.txt", local("a.txt"), "fresh", {}, {}, {}}}));

    auto synced = sync(env(), {"//depot/a.txt"});

    ASSERT_TRUE(synced.has_value()) << synced.error().detail;
    EXPECT_EQ(scratch.listing(), (std::vector<std::string>{"outside", "ws", "ws/a.txt", "ws/busy.txt.hvt"}));
}

TEST(FreeNameTest, ANameWithANulEndsTheSearch) {
    hvtransfer::ScratchFolder folder;
    write_file(folder / "a", "taken");
    std::int32_t counter = 0;
    // The system would see every name as "a", which is taken.
    EXPECT_EQ(hvclib::sync::find_free_name(folder / "a\0.hvt"s, counter), std::nullopt);
    auto download = hvclib::download::Download::begin(folder / "a\0b"s);
    ASSERT_FALSE(download.has_value());
    EXPECT_EQ(download.error().detail, folder / "a\\0b -- invalid file name");
    EXPECT_EQ(folder.listing(), std::vector<std::string>{"a"});
}

} // namespace
