/*
 * Checks the rotating log writer. Writes go to a live file until one would take it past a byte
 * limit; the live file is then renamed to a numbered file, and a packing thread turns that into a
 * one-entry .tar.gz, removes it and reports through the info sink. The tests read the archives
 * with the system tar, call settle before looking at them, and in the threaded test send the
 * packers' records through a Facade that copies the shell's locked, flushed logging. Other tests
 * cover packing leftovers at open, failures to open, reopen or rename, the packer and the tar
 * writer on their own, and the elapsed-time text the packer prints.
 */
#include "hvlib/src/logger.hpp"
#include "testsupport/test_env.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
namespace logger = hvlib::logger;
using logger::RotatingLogWriter;
using namespace std::chrono_literals;

namespace {

using hvtest::temp_dir;
using hvtest::TempDir;

// Binary mode returns the bytes unchanged, so the compared texts are exactly what was written.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const fs::path& p, std::string_view content) {
    std::ofstream(p, std::ios::binary) << content;
}

// Runs a shell command and returns its exit status and standard output.
std::pair<int, std::string> run(const std::string& command) {
    // fread instead of line reads keeps every byte of the output; pclose gives the wait status, so
    // 0 means the command exited with 0, and -1 stands for a command that could not be started.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, ""};
    std::string out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe))
        out.append(buf, n);
    return {::pclose(pipe), out};
}

// Single quotes keep the shell from splitting the temporary paths.
std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

// What the system tar lists in an archive, one name per line.
std::string tar_list(const fs::path& archive) {
    // EXPECT rather than ASSERT, since a helper that returns a value cannot use ASSERT; the caller
    // still compares what came back.
    auto [status, out] = run("tar -tzf " + quoted(archive));
    EXPECT_EQ(status, 0) << archive;
    return out;
}

std::string tar_contents(const fs::path& archive) {
    auto [status, out] = run("tar -xzOf " + quoted(archive));
    EXPECT_EQ(status, 0) << archive;
    return out;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.insert(e.path().filename().string());
    return out;
}

// Packing runs on background threads, so archives are only looked at after this wait, and the test
// fails if the threads take longer than 60 seconds.
void settle() {
    ASSERT_TRUE(logger::wait_for_packers(60s)) << "packing threads did not finish";
}

RotatingLogWriter open_writer(const fs::path& live, std::uint64_t limit) {
    // A test cannot go on without a writer, and ASSERT cannot be used in a function that returns a
    // value, so a failure is recorded and the program aborted.
    auto writer = logger::open_log_writer(live, limit);
    if (!writer) {
        ADD_FAILURE() << writer.error().detail;
        std::abort();
    }
    return std::move(*writer);
}

// The logging facade as the shell will have it: one lock around every record,
// each record written in pieces and then flushed. It also keeps every byte it
// wrote, in order, and receives the packing threads' records.
class Facade {
  public:
    explicit Facade(RotatingLogWriter& writer) : m_writer(writer) {
        // Packer records go through log and so through the same lock, landing in the live file
        // between whole records and in m_stream in the same order.
        logger::set_info_sink([this](std::string_view target, std::string_view message) {
            log({"[", std::string(target), "] ", std::string(message), "\n"});
        });
    }
    // Removing the sink keeps packers from calling into a facade that is gone; the threaded test
    // calls settle before the facade leaves its scope.
    ~Facade() { logger::set_info_sink(nullptr); }
    Facade(const Facade&) = delete;
    Facade& operator=(const Facade&) = delete;

    void log(const std::vector<std::string>& pieces) {
        // The lock keeps a record's pieces together in the file even though each piece is a
        // separate write, and m_stream gets the same bytes in the same order.
        std::lock_guard lock(m_mutex);
        for (const auto& piece : pieces) {
            auto written = m_writer.write_all(piece);
            // An ASSERT here ends only this call to log, not the calling thread or test.
            ASSERT_TRUE(written) << written.error().detail;
            m_stream += piece;
        }
        ASSERT_TRUE(m_writer.flush());
    }

    std::string stream() {
        std::lock_guard lock(m_mutex);
        return m_stream;
    }

  private:
    RotatingLogWriter& m_writer;
    std::mutex m_mutex;
    std::string m_stream;
};

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Searching again one past each match counts overlapping occurrences too.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(RotatingLogWriter, ManyWriterThreadsLoseAndRepeatNothingAcrossRotations) {
    const TempDir dir = temp_dir();
    const fs::path live = dir.path() / "hvui.log";
    constexpr std::uint64_t k_limit = 2048;
    auto writer = open_writer(live, k_limit);
    std::string written;
    {
        Facade facade(writer);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&facade, t] {
                for (int i = 0; i < 400; ++i)
                    facade.log({"-thread ", std::to_string(t), " line ", std::to_string(i), " payload\n"});
            });
        }
        for (auto& thread : threads)
            thread.join();
        // settle runs while the facade still holds the sink, so every packer has reported into the
        // stream before it is copied.
        settle();
        written = facade.stream();
    }

    std::vector<fs::path> archives;
    std::string names;
    // Archives are numbered from 1 without gaps, so the first missing number ends the list; each
    // numbered plain file must be gone, removed by its packer.
    for (std::uint64_t n = 1;; ++n) {
        const std::string numbered = "hvui_" + std::to_string(n) + ".log";
        const fs::path archive = dir.path() / (numbered + ".tar.gz");
        if (!fs::exists(archive)) break;
        EXPECT_FALSE(fs::exists(dir.path() / numbered));
        archives.push_back(archive);
        names += numbered + "\n";
    }
    ASSERT_GT(archives.size(), 10u);
    // Exactly the archives and the live file are left: no numbered file or other file remains.
    EXPECT_EQ(names_in(dir.path()).size(), archives.size() + 1);

    // One system tar per archive, in rotation order, in two shell runs.
    std::string each;
    for (const auto& archive : archives)
        each += " " + quoted(archive);
    // One shell loop runs tar once per archive in rotation order and exits nonzero at the first
    // failure.
    const std::string loop = "for f in" + each + "; do tar ";
    auto [list_status, listed] = run(loop + "-tvzf \"$f\" || exit 1; done");
    ASSERT_EQ(list_status, 0);
    std::istringstream lines(listed);
    std::string entries;
    for (std::string line; std::getline(lines, line);) {
        // mode owner size date time name
        std::istringstream fields(line);
        std::string mode, owner, date, time, name;
        std::uint64_t size = 0;
        fields >> mode >> owner >> size >> date >> time >> name;
        // No archived file holds more than the limit, since the writer rotates before a write
        // would pass it.
        EXPECT_LE(size, k_limit) << line;
        entries += name + "\n";
    }
    EXPECT_EQ(entries, names);
    auto [unpack_status, stream] = run(loop + "-xzOf \"$f\" || exit 1; done");
    ASSERT_EQ(unpack_status, 0);
    // The live file holds what came after the last rotation, so it goes last.
    stream += read_file(live);

    // Rotation order is write order, so the pieces join up to exactly what was written.
    EXPECT_EQ(stream.size(), written.size());
    // EXPECT_TRUE instead of EXPECT_EQ keeps tens of kilobytes out of a failure message; the size
    // check above shows a mismatch in short.
    EXPECT_TRUE(stream == written);
    // Every packer reported through the same writer.
    EXPECT_EQ(count_of(stream, "[hvlib::logger] start compressing log file "), archives.size());
    EXPECT_EQ(count_of(stream, "[hvlib::logger] compress log file "), archives.size());
}

TEST(RotatingLogWriter, RotatesBeforeTheWriteThatWouldPassTheLimit) {
    struct Case {
        const char* name;
        const char* live_name;
        std::map<std::string, std::string> existing; // besides the live file
        std::string live_before;
        std::uint64_t limit;
        std::vector<std::string> writes;
        std::map<std::string, std::string> archives; // archive name -> contents of its one entry
        std::string live_after;
    };
    const std::string junk = "not really an archive";
    // Rotation comes only when a write would pass the limit: with limit 4, "123456" rotates the
    // empty live file to number 1 and lands in a new live file, and "7" then makes 7 bytes,
    // rotating "123456" to number 2. The next number is the first without a file of either name,
    // so with archive 1 and hvui_3.log present the numbers are 2 and then 4, and hvui_3.log is
    // neither packed nor changed.
    const Case cases[] = {
        {"reaching the limit exactly does not rotate",
         "hvui.log",
         {},
         "",
         10,
         {"0123456789", "", "a"},
         {{"hvui_1.log.tar.gz", "0123456789"}},
         "a"},
        {"bytes already in the live file count",
         "hvui.log",
         {},
         std::string(2000, 'x'),
         2010,
         {"0123456789", "a"},
         {{"hvui_1.log.tar.gz", std::string(2000, 'x') + "0123456789"}},
         "a"},
        {"archives 1 and 2 present: the next number is 3",
         "hvui.log",
         {{"hvui_1.log.tar.gz", junk}, {"hvui_2.log.tar.gz", junk}},
         "abc",
         5,
         {"defgh"},
         {{"hvui_3.log.tar.gz", "abc"}},
         "defgh"},
        {"only archive 2 present: the next number is 1",
         "hvui.log",
         {{"hvui_2.log.tar.gz", junk}},
         "abc",
         5,
         {"defgh"},
         {{"hvui_1.log.tar.gz", "abc"}},
         "defgh"},
        {"a write above the limit rotates even an empty file and the next write rotates again",
         "hvui.log",
         {},
         "",
         4,
         {"123456", "7"},
         {{"hvui_1.log.tar.gz", ""}, {"hvui_2.log.tar.gz", "123456"}},
         "7"},
        {"a live name without .log keeps its whole name",
         "app.txt",
         {},
         "xy",
         3,
         {"abc"},
         {{"app.txt_1.log.tar.gz", "xy"}},
         "abc"},
        {"every trailing .log goes", "x.log.log", {}, "xy", 3, {"abc"}, {{"x_1.log.tar.gz", "xy"}}, "abc"},
        {"a numbered file after a gap is left alone",
         "hvui.log",
         {{"hvui_1.log.tar.gz", junk}, {"hvui_3.log", "left"}},
         "abc",
         3,
         {"def", "g"},
         {{"hvui_2.log.tar.gz", "abc"}, {"hvui_4.log.tar.gz", "def"}},
         "g"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir = temp_dir();
        const fs::path live = dir.path() / c.live_name;
        for (const auto& [name, content] : c.existing)
            write_file(dir.path() / name, content);
        write_file(live, c.live_before);

        {
            // The writer is opened in its own block so it is destroyed before settle waits for the
            // packers it started.
            auto writer = open_writer(live, c.limit);
            for (const auto& bytes : c.writes) {
                auto written = writer.write_log(bytes);
                ASSERT_TRUE(written) << written.error().detail;
                // write_log reports the count it wrote, which must be the whole write.
                EXPECT_EQ(*written, bytes.size());
            }
        }
        settle();

        std::set<std::string> want_names = {c.live_name};
        for (const auto& [name, content] : c.existing) {
            want_names.insert(name);
            EXPECT_EQ(read_file(dir.path() / name), content) << name;
        }
        for (const auto& [name, content] : c.archives) {
            want_names.insert(name);
            // The one entry is named for the numbered file, the archive name less ".tar.gz".
            const std::string entry = name.substr(0, name.size() - std::string(".tar.gz").size());
            EXPECT_EQ(tar_list(dir.path() / name), entry + "\n");
            EXPECT_EQ(tar_contents(dir.path() / name), content) << name;
        }
        // Only the expected names remain: every packer removed its numbered file and the junk
        // archives are untouched.
        EXPECT_EQ(names_in(dir.path()), want_names);
        EXPECT_EQ(read_file(live), c.live_after);
    }
}

TEST(RotatingLogWriter, OpeningPacksLeftoversOfAnEarlierRunFirst) {
    const TempDir dir = temp_dir();
    const fs::path live = dir.path() / "hvui.log";
    write_file(dir.path() / "hvui_1.log", "one\n");
    // This unreadable archive is replaced when hvui_1.log is packed, as the contents checked below
    // show.
    write_file(dir.path() / "hvui_1.log.tar.gz", "a partial archive");
    write_file(dir.path() / "hvui_2.log", "two\n");

    // With no sink set, the packers' records are printed to standard output, which is captured
    // here.
    testing::internal::CaptureStdout();
    auto writer = logger::open_log_writer(live, 100);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(writer) << writer.error().detail;

    // Done before the writer came back, not on a thread.
    EXPECT_EQ(names_in(dir.path()),
              (std::set<std::string>{"hvui.log", "hvui_1.log.tar.gz", "hvui_2.log.tar.gz"}));
    EXPECT_EQ(tar_contents(dir.path() / "hvui_1.log.tar.gz"), "one\n");
    EXPECT_EQ(tar_contents(dir.path() / "hvui_2.log.tar.gz"), "two\n");

    const std::string d = dir.path().string();
    // Elapsed time as format_elapsed writes it: whole digits, an optional fraction without a
    // trailing zero, then a unit.
    const std::string time = R"( -- time: [0-9]+(\.[0-9]*[1-9])?(s|ms|µs|ns))";
    std::string pattern;
    // Leftovers are packed in number order, each with a start and a finish record naming both
    // paths.
    for (const char* n : {"1", "2"}) {
        const std::string names = d + "/hvui_" + n + ".log -> " + d + "/hvui_" + n + ".log.tar.gz";
        pattern += "start compressing log file " + names + "\n" + "compress log file " + names + time + "\n";
    }
    EXPECT_TRUE(std::regex_match(printed, std::regex(pattern))) << printed;

    // The first rotation takes the first number that is free.
    ASSERT_TRUE(writer->write_log(std::string(101, 'z')));
    settle();
    EXPECT_TRUE(fs::exists(dir.path() / "hvui_3.log.tar.gz"));
}

TEST(RotatingLogWriter, OpeningFailsWithTheSystemsText) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        const char* live;
        std::string error;
        std::set<std::string> left;
    };
    // Each failure carries the system text; after a leftover fails to pack, the live file, the
    // leftover and the folder blocking its archive are all left as they were.
    const Case cases[] = {
        {"folder of the live file missing",
         [](const fs::path&) {},
         "missing/hvui.log",
         "No such file or directory (os error 2)",
         {}},
        {"a folder in place of the live file",
         [](const fs::path& d) { fs::create_directory(d / "hvui.log"); },
         "hvui.log",
         "Is a directory (os error 21)",
         {"hvui.log"}},
        {"a leftover that cannot be packed stays",
         [](const fs::path& d) {
             write_file(d / "hvui_1.log", "one\n");
             fs::create_directory(d / "hvui_1.log.tar.gz");
         },
         "hvui.log",
         "Is a directory (os error 21)",
         {"hvui.log", "hvui_1.log", "hvui_1.log.tar.gz"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir = temp_dir();
        c.prepare(dir.path());
        testing::internal::CaptureStdout();
        auto writer = logger::open_log_writer(dir.path() / c.live, 100);
        (void)testing::internal::GetCapturedStdout();
        ASSERT_FALSE(writer);
        EXPECT_EQ(writer.error().detail, c.error);
        EXPECT_EQ(names_in(dir.path()), c.left);
    }
}

namespace {

// Makes every further open() of this process fail with "Too many open files"
// until it is lifted, while the descriptors already open keep working.
class DescriptorLimit {
  public:
    DescriptorLimit() {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        // dup(0) returns the lowest free descriptor number; after it is closed, a soft limit of
        // that number lets no new descriptor be made, since the next open would need that number
        // or a higher one, while open descriptors below and above it stay usable.
        const int lowest_free = ::dup(0);
        ::close(lowest_free);
        rlimit tight = m_old;
        tight.rlim_cur = static_cast<rlim_t>(lowest_free);
        // m_active records whether the limit took effect, so lift restores the old one only when
        // it was changed.
        m_active = ::setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~DescriptorLimit() { lift(); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    bool active() const { return m_active; }
    // lift may be called early; the destructor then finds m_active false and does nothing.
    void lift() {
        if (m_active) ::setrlimit(RLIMIT_NOFILE, &m_old);
        m_active = false;
    }

  private:
    rlimit m_old{};
    bool m_active = false;
};

} // namespace

TEST(RotatingLogWriter, ALiveFileThatCannotBeReopenedLosesNoLine) {
    const TempDir dir = temp_dir();
    const fs::path live = dir.path() / "hvui.log";
    const fs::path numbered = dir.path() / "hvui_1.log";
    const fs::path archive = dir.path() / "hvui_1.log.tar.gz";
    auto writer = open_writer(live, 100);
    const std::string a(59, 'a'), b(59, 'b'), c(59, 'c'), d(59, 'd');
    ASSERT_TRUE(writer.write_all(a + "\n"));
    settle();

    testing::internal::CaptureStderr();
    DescriptorLimit limit;
    ASSERT_TRUE(limit.active());
    // The first line used 60 of 100 bytes, so this 60-byte line rotates: the rename needs no
    // descriptor and succeeds, the new live file cannot be opened, and both lines go on into
    // hvui_1.log, which no packer has been given.
    auto wrote_b = writer.write_log(b + "\n");
    auto wrote_c = writer.write_log(c + "\n");
    // Any packer started by now would run, and fail, while no file can be opened.
    settle();
    limit.lift();
    const std::string said = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(wrote_b) << wrote_b.error().detail;
    ASSERT_TRUE(wrote_c) << wrote_c.error().detail;
    EXPECT_EQ(*wrote_b, 60u);
    // The renamed file still takes the lines and no packer has touched it.
    EXPECT_EQ(read_file(numbered), a + "\n" + b + "\n" + c + "\n");
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_FALSE(fs::exists(live));
    // One warning on standard error names the live file, the system text and the numbered file
    // that goes on taking lines.
    EXPECT_EQ(said, "cannot open log file " + live.string() +
                        " -- Too many open files (os error 24); writing on into " + numbered.string() +
                        " until it can be opened\n");

    // With descriptors back, the live file is opened again and only now is hvui_1.log packed,
    // holding a, b and c, while d goes to the new live file.
    ASSERT_TRUE(writer.write_all(d + "\n"));
    settle();
    EXPECT_FALSE(fs::exists(numbered));
    EXPECT_EQ(tar_contents(archive), a + "\n" + b + "\n" + c + "\n");
    EXPECT_EQ(read_file(live), d + "\n");
}

TEST(RotatingLogWriter, FailedRenameWritesNothingAndTriesAgain) {
    const TempDir dir = temp_dir();
    const fs::path live = dir.path() / "hvui.log";
    auto writer = open_writer(live, 10);
    ASSERT_TRUE(writer.write_all("0123456789"));
    // Someone took the live file away: the rename has nothing to move.
    fs::rename(live, dir.path() / "elsewhere.log");
    // "x" would make 11 bytes against a limit of 10, so the writer renames first; with no live
    // file the rename fails, the error comes back and "x" is not written anywhere.
    auto failed = writer.write_log("x");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().detail, "No such file or directory (os error 2)");
    EXPECT_EQ(read_file(dir.path() / "elsewhere.log"), "0123456789");

    write_file(live, "back");
    // The writer still counts ten bytes in its live file, so this write rotates again; this time
    // the rename moves the recreated file, whose "back" goes into archive 1, and "y" starts a new
    // live file.
    ASSERT_TRUE(writer.write_all("y"));
    settle();
    EXPECT_EQ(tar_contents(dir.path() / "hvui_1.log.tar.gz"), "back");
    EXPECT_EQ(read_file(live), "y");
}

TEST(CompressRotatedLog, PacksReportsAndRemovesOrLeavesTheFileOnFailure) {
    struct Case {
        const char* name;
        bool archive_blocked; // a folder stands where the archive goes
        std::vector<std::string> records;
        bool numbered_left;
    };
    // When packing fails only the start record is written and the numbered file is kept, so no log
    // lines are lost.
    const Case cases[] = {
        {"packed", false, {"start compressing log file ", "compress log file "}, false},
        {"cannot pack", true, {"start compressing log file "}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir = temp_dir();
        const fs::path numbered = dir.path() / "hvui_4.log";
        const fs::path archive = dir.path() / "hvui_4.log.tar.gz";
        write_file(numbered, "four\n");
        if (c.archive_blocked) fs::create_directory(archive);

        std::mutex mutex;
        std::vector<std::pair<std::string, std::string>> records;
        logger::set_info_sink([&](std::string_view target, std::string_view message) {
            std::lock_guard lock(mutex);
            records.emplace_back(target, message);
        });
        auto result = logger::compress_rotated_log(numbered, archive);
        logger::set_info_sink(nullptr);

        EXPECT_EQ(result.has_value(), !c.archive_blocked);
        EXPECT_EQ(fs::exists(numbered), c.numbered_left);
        const std::string names = numbered.string() + " -> " + archive.string();
        ASSERT_EQ(records.size(), c.records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].first, "hvlib::logger");
            // starts_with, since the finish record goes on with the elapsed time after the two
            // names.
            EXPECT_TRUE(records[i].second.starts_with(c.records[i] + names)) << records[i].second;
        }
        if (!c.archive_blocked) {
            EXPECT_EQ(tar_contents(archive), "four\n");
        }
    }
}

TEST(PackTarGz, OneFileKeepsItsNameContentsModeAndTime) {
    const TempDir dir = temp_dir();
    const fs::path source = dir.path() / "hvui_3.log";
    std::string content;
    for (int i = 0; i < 5000; ++i)
        content += "line " + std::to_string(i) + "\n";
    write_file(source, content);
    ::chmod(source.c_str(), 0640);
    // Access and write times both set to 1600000000 seconds, so the time after extraction can be
    // compared exactly.
    const timeval times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    ::utimes(source.c_str(), times);
    const fs::path archive = dir.path() / "out.tar.gz";

    auto packed = logger::pack_tar_gz(source, archive, 9);
    ASSERT_TRUE(packed) << packed.error().detail;
    EXPECT_EQ(tar_list(archive), "hvui_3.log\n");
    auto [gz_status, gz_out] = run("gzip -t " + quoted(archive));
    EXPECT_EQ(gz_status, 0);

    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    // -p restores the stored mode despite the umask, so the 0640 check reads what the archive
    // holds.
    ASSERT_EQ(run("tar -xzpf " + quoted(archive) + " -C " + quoted(out)).first, 0);
    EXPECT_EQ(read_file(out / "hvui_3.log"), content);
    struct stat st {};
    ASSERT_EQ(::stat((out / "hvui_3.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtime, 1'600'000'000);
}

TEST(PackTarGz, AFolderGivesItsTreeWithRelativeNames) {
    const TempDir dir = temp_dir();
    const fs::path source = dir.path() / "logs";
    fs::create_directories(source / "a" / "b");
    write_file(source / "top.log", "top");
    write_file(source / "a" / "b" / "deep.log", "deep");
    const fs::path archive = dir.path() / "tree.tar.gz";

    auto packed = logger::pack_tar_gz(source, archive, 1);
    ASSERT_TRUE(packed) << packed.error().detail;
    std::istringstream listed(tar_list(archive));
    std::set<std::string> names;
    for (std::string line; std::getline(listed, line);)
        names.insert(line);
    // Names are relative to the source folder, folders carry a trailing slash, and the source
    // folder itself has no entry.
    EXPECT_EQ(names, (std::set<std::string>{"top.log", "a/", "a/b/", "a/b/deep.log"}));

    const fs::path out = dir.path() / "out";
    fs::create_directory(out);
    ASSERT_EQ(run("tar -xzf " + quoted(archive) + " -C " + quoted(out)).first, 0);
    EXPECT_EQ(read_file(out / "a" / "b" / "deep.log"), "deep");
    EXPECT_EQ(read_file(out / "top.log"), "top");
}

TEST(PackTarGz, FailuresComeBackAsTexts) {
    const TempDir dir = temp_dir();
    write_file(dir.path() / "src.log", "x");
    struct Case {
        const char* name;
        fs::path source;
        fs::path archive;
        int level;
        std::string error;
    };
    // Missing paths give the system text, and a level outside 0 to 9 on either side is refused
    // with its value named.
    const Case cases[] = {
        {"source missing", dir.path() / "none.log", dir.path() / "a.tar.gz", 9,
         "No such file or directory (os error 2)"},
        {"archive folder missing", dir.path() / "src.log", dir.path() / "no" / "a.tar.gz", 9,
         "No such file or directory (os error 2)"},
        {"level above 9", dir.path() / "src.log", dir.path() / "b.tar.gz", 10,
         "gzip level must be 0 to 9, not 10"},
        {"negative level", dir.path() / "src.log", dir.path() / "c.tar.gz", -1,
         "gzip level must be 0 to 9, not -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto packed = logger::pack_tar_gz(c.source, c.archive, c.level);
        ASSERT_FALSE(packed);
        EXPECT_EQ(packed.error().detail, c.error);
    }
}

TEST(FormatElapsed, LargestUnitWithANonZeroWholePartAndNoTrailingZeros) {
    // The unit is the largest one whose whole part is nonzero, with the fraction kept exactly and
    // trailing zeros dropped: 850750µs gives "850.75ms" and 1000000001ns keeps all nine decimals,
    // "1.000000001s".
    const std::pair<std::chrono::nanoseconds, const char*> cases[] = {
        {0ns, "0ns"},
        {1ns, "1ns"},
        {999ns, "999ns"},
        {1000ns, "1µs"},
        {12us, "12µs"},
        {1500us, "1.5ms"},
        {850750us, "850.75ms"},
        {2500ms, "2.5s"},
        {1'000'000'001ns, "1.000000001s"},
        {60s, "60s"},
        {1234567ns, "1.234567ms"},
    };
    for (const auto& [elapsed, text] : cases)
        EXPECT_EQ(logger::format_elapsed(elapsed), text) << elapsed.count();
}
