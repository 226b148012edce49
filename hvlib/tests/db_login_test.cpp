/*
 * Tests the login stores, which are SQLite files opened through the login module: one holds login
 * history with a default mark, the other holds tickets. Opening with no path puts the file in an
 * "hv" folder under the configuration folder taken from the environment, creating folders, file
 * and table as needed. Small helpers inspect the table layout, count rows and insert rows
 * directly, and must() turns any failed Result into an aborted test. The last test forks a child
 * that meets a lock held by this process. It signals over pipes and uses a VFS that reports the
 * first busy-handler sleep, to show each call waits for the lock instead of failing.
 */
#include "hvlib/src/db/login.hpp"
#include "testsupport/test_env.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using hvlib::Result;
using hvlib::db::Connection;
using hvlib::db::login::LoginHistoryRow;
namespace login = hvlib::db::login;

namespace {

using hvtest::ScopedEnv;
using hvtest::temp_dir;
using hvtest::TempDir;

// Sets the process umask for one scope and restores the previous mask on destruction. With a mask
// of 0, any file mode that is not the default create mode must come from the code under test.
class ScopedUmask {
  public:
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t m_old;
};

// Gives only the permission and special bits. If stat fails, the zero-initialised struct gives 0,
// which fails any mode check.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Unwraps a Result or records the error detail and aborts the whole test binary, since the caller
// needs a value to continue.
template <class T> T must(Result<T> r) {
    if (!r) {
        ADD_FAILURE() << r.error().detail;
        std::abort();
    }
    return std::move(*r);
}

void must(Result<void> r) {
    if (!r) {
        ADD_FAILURE() << r.error().detail;
        std::abort();
    }
}

// name, declared type (SQLite reports the known type names in capitals), not null, primary key
using ColumnLayout = std::tuple<std::string, std::string, std::int64_t, std::int64_t>;

std::vector<ColumnLayout> table_layout(Connection& conn, std::string_view table) {
    auto stmt = must(conn.prepare(R"(select name, type, "notnull", pk from pragma_table_info(?1))"));
    must(stmt.bind_all({table}));
    std::vector<ColumnLayout> out;
    // step() yields true while a row is available and false once the statement is done.
    while (must(stmt.step())) {
        out.emplace_back(must(stmt.column_text(0)), must(stmt.column_text(1)), must(stmt.column_i64(2)),
                         must(stmt.column_i64(3)));
    }
    return out;
}

std::int64_t row_count(Connection& conn, std::string_view table) {
    // Table names cannot be bound; the two names used here are fixed texts.
    auto stmt = must(conn.prepare(table == "login_ticket" ? "select count(*) from login_ticket"
                                                          : "select count(*) from login_history"));
    must(stmt.step_row());
    return must(stmt.column_i64(0));
}

// Inserts with a null id so the integer primary key takes the next rowid, then reads
// last_insert_rowid on the same connection. In a new table the first two calls return 1 and 2.
std::int64_t add_history(Connection& conn, std::string_view port, std::string_view user,
                         std::string_view workspace, std::int64_t is_default) {
    must(conn.execute("insert into login_history values (?1, ?2, ?3, ?4, ?5)",
                      {nullptr, port, user, workspace, is_default}));
    auto stmt = must(conn.prepare("select last_insert_rowid()"));
    must(stmt.step_row());
    return must(stmt.column_i64(0));
}

// Ids of rows whose is_default is non-zero, in the order list_login_history returns them.
std::vector<std::int64_t> default_ids(Connection& conn) {
    std::vector<std::int64_t> out;
    for (const auto& row : must(login::list_login_history(conn)))
        if (row.is_default != 0) out.push_back(row.id);
    return out;
}

// One login store as seen from outside: how to open it, the file name it gets under the "hv"
// folder, its table, the column layout it must have, and a statement adding one valid row.
struct StoreCase {
    const char* name;
    std::function<Result<Connection>()> open;
    const char* file;
    const char* table;
    std::vector<ColumnLayout> layout;
    const char* insert_row;
};

// is_default is declared as "i64", which SQLite reports as written, not in capitals. port is not
// null in both stores, and ticket user and uid are not null as well.
const StoreCase k_stores[] = {
    {"history",
     [] { return login::open_login_history(); },
     "login_history.db",
     "login_history",
     {{"id", "INTEGER", 0, 1},
      {"port", "TEXT", 1, 0},
      {"user", "TEXT", 0, 0},
      {"workspace", "TEXT", 0, 0},
      {"is_default", "i64", 0, 0}},
     "insert into login_history values (null, '0.0.0.0:7000', 'ann', 'ws', 1)"},
    {"ticket",
     [] { return login::open_login_ticket(); },
     "login_ticket.db",
     "login_ticket",
     {{"id", "INTEGER", 0, 1}, {"port", "TEXT", 1, 0}, {"user", "TEXT", 1, 0}, {"uid", "TEXT", 1, 0}},
     "insert into login_ticket values (null, '0.0.0.0:7000', 'ann', 'ticket')"},
};

} // namespace

// XDG_CONFIG_HOME points two levels below an existing folder, so the first open must create the
// folders, the file with mode 0600 despite umask 0, and an empty table. A second open must keep
// both rows and the same layout.
TEST(LoginStores, FirstOpenCreatesFolderPrivateFileAndTableAndLaterOpensKeepRows) {
    for (const auto& c : k_stores) {
        SCOPED_TRACE(c.name);
        const TempDir tmp = temp_dir();
        const fs::path base = tmp.path() / "not" / "yet";
        ScopedEnv xdg("XDG_CONFIG_HOME", base.string());
        ScopedUmask umask(0);

        {
            auto conn = c.open();
            ASSERT_TRUE(conn) << conn.error().detail;
            const fs::path file = base / "hv" / c.file;
            ASSERT_TRUE(fs::is_regular_file(file));
            EXPECT_EQ(mode_of(file), 0600);
            EXPECT_EQ(table_layout(*conn, c.table), c.layout);
            EXPECT_EQ(row_count(*conn, c.table), 0);
            must(conn->execute(c.insert_row));
            must(conn->execute(c.insert_row));
        }
        auto again = c.open();
        ASSERT_TRUE(again) << again.error().detail;
        EXPECT_EQ(row_count(*again, c.table), 2);
        EXPECT_EQ(table_layout(*again, c.table), c.layout);
    }
}

// Each open failure comes back as a Result error whose detail is a plain text.
TEST(LoginStores, OpenFailuresComeBackAsTexts) {
    const TempDir tmp = temp_dir();
    const fs::path not_db = tmp.path() / "junk.db";
    // The temporary stream writes 4096 non-database bytes and is closed at the end of the
    // statement.
    std::ofstream(not_db) << std::string(4096, 'x');
    const fs::path blocked = tmp.path() / "plain-file";
    std::ofstream(blocked) << "x";

    struct Case {
        const char* name;
        std::function<Result<Connection>()> open;
        std::string error;
    };
    const Case cases[] = {
        {"no configuration folder at all",
         [] {
             // Both variables are unset only while the open runs, so no configuration folder can
             // be found.
             ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
             ScopedEnv home("HOME", std::nullopt);
             return login::open_login_history();
         },
         "failed to get config dir"},
        {"configuration folder cannot be made",
         [&] {
             // The configuration folder points at a plain file, so creating the "hv" folder below
             // it fails with the system's not-a-directory text.
             ScopedEnv xdg("XDG_CONFIG_HOME", blocked.string());
             return login::open_login_ticket();
         },
         "Not a directory (os error 20)"},
        {"file is not a database", [&] { return login::open_login_history(not_db); },
         "file is not a database"},
        {"folder in place of the file", [&] { return login::open_login_ticket(tmp.path()); },
         "unable to open database file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto conn = c.open();
        ASSERT_FALSE(conn);
        EXPECT_EQ(conn.error().detail, c.error);
    }
}

TEST(LoginHistory, NewStoreCountsZeroAndListsNothing) {
    const TempDir tmp = temp_dir();
    auto conn = must(login::open_login_history(tmp.path() / "h.db"));
    EXPECT_EQ(must(login::count_login_history(conn)), 0);
    EXPECT_TRUE(must(login::list_login_history(conn)).empty());
}

// Stored texts come back byte for byte, including non-ASCII text and quote-laden text, and the
// count agrees with the list.
TEST(LoginHistory, ListsEveryRowWithItsFieldsAndCounts) {
    const TempDir tmp = temp_dir();
    auto conn = must(login::open_login_history(tmp.path() / "h.db"));
    const std::int64_t a = add_history(conn, "0.0.0.0:7000", "ann", "main", 1);
    const std::int64_t b = add_history(conn, "0.0.0.0:7000", "ann", "", 0);
    const std::int64_t c =
        add_history(conn, "srv.example:7001", "李雷", "ws'); drop table login_history; --", 0);

    const std::vector<LoginHistoryRow> want = {
        {a, "0.0.0.0:7000", "ann", "main", 1},
        {b, "0.0.0.0:7000", "ann", "", 0},
        {c, "srv.example:7001", "李雷", "ws'); drop table login_history; --", 0},
    };
    EXPECT_EQ(must(login::list_login_history(conn)), want);
    EXPECT_EQ(must(login::count_login_history(conn)), 3);
}

// set_default_login clears every mark and sets the given id's row to 1. It returns the number of
// rows marked: 1 for a known id and 0 for an unknown one, which still clears all marks.
TEST(LoginHistory, SetDefaultLoginMarksExactlyTheGivenRow) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> defaults_before; // per row, in insertion order
        int pick;                                  // index of the row to mark, -1 for an unknown id
        std::int64_t changed;
        std::vector<int> defaults_after; // indexes
    };
    const Case cases[] = {
        {"unknown id clears every mark", {1, 0, 0}, -1, 0, {}},
        {"another row becomes the default", {1, 0, 0}, 2, 1, {2}},
        {"the default stays the default", {0, 1, 0}, 1, 1, {1}},
        {"several marks collapse to one", {1, 1, 1}, 0, 1, {0}},
        {"empty store", {}, -1, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir tmp = temp_dir();
        auto conn = must(login::open_login_history(tmp.path() / "h.db"));
        std::vector<std::int64_t> ids;
        for (std::size_t i = 0; i < c.defaults_before.size(); ++i)
            ids.push_back(
                add_history(conn, "0.0.0.0:7000", "u" + std::to_string(i), "ws", c.defaults_before[i]));

        // 9999 is above any id these stores of at most three rows can hold, so it stands for an
        // unknown id.
        const std::int64_t id = c.pick < 0 ? 9999 : ids[static_cast<std::size_t>(c.pick)];
        auto changed = login::set_default_login(conn, id);
        ASSERT_TRUE(changed) << changed.error().detail;
        EXPECT_EQ(*changed, c.changed);

        std::vector<std::int64_t> want;
        for (int i : c.defaults_after)
            want.push_back(ids[static_cast<std::size_t>(i)]);
        EXPECT_EQ(default_ids(conn), want);
        // Marks end as 0 or 1 only, whatever values they started with.
        for (const auto& row : must(login::list_login_history(conn)))
            EXPECT_TRUE(row.is_default == 0 || row.is_default == 1);
    }
}

// A trigger refuses any update that sets is_default to 1. The failed call must still leave the old
// default, which shows that clearing and marking are undone together, and must pass on the
// trigger's text as the error detail.
TEST(LoginHistory, FailedMarkingKeepsTheOldDefault) {
    const TempDir tmp = temp_dir();
    auto conn = must(login::open_login_history(tmp.path() / "h.db"));
    const std::int64_t old_default = add_history(conn, "0.0.0.0:7000", "ann", "a", 1);
    const std::int64_t other = add_history(conn, "0.0.0.0:7000", "ann", "b", 0);
    must(conn.execute(R"(create trigger refuse_mark before update of is_default on login_history
                         when new.is_default = 1 begin select raise(abort, 'marking refused'); end)"));

    auto changed = login::set_default_login(conn, other);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().detail, "marking refused");
    EXPECT_EQ(default_ids(conn), std::vector<std::int64_t>{old_default});

    // The connection is usable afterwards: no transaction was left open.
    must(conn.execute("drop trigger refuse_mark"));
    // With the trigger gone, the same call marks one row and moves the default to the other row.
    EXPECT_EQ(must(login::set_default_login(conn, other)), 1);
    EXPECT_EQ(default_ids(conn), std::vector<std::int64_t>{other});
}

// Listing checks the storage class of every column. One bad row beside a good one fails the whole
// list, with an error naming the zero-based column index, its name and the class found against the
// class wanted.
TEST(LoginHistory, UnreadableRowFailsTheWholeList) {
    struct Case {
        const char* name;
        std::function<void(Connection&)> spoil;
        std::string error;
    };
    const Case cases[] = {
        {"null user",
         [](Connection& conn) {
             must(conn.execute("insert into login_history values (?1, ?2, ?3, ?4, ?5)",
                               {nullptr, "0.0.0.0:7000", nullptr, "ws", std::int64_t{0}}));
         },
         "column 2 (user) holds null, not text"},
        {"null workspace",
         [](Connection& conn) {
             must(conn.execute("insert into login_history values (?1, ?2, ?3, ?4, ?5)",
                               {nullptr, "0.0.0.0:7000", "ann", nullptr, std::int64_t{0}}));
         },
         "column 3 (workspace) holds null, not text"},
        {"text in the default mark",
         [](Connection& conn) {
             must(conn.execute("insert into login_history values (?1, ?2, ?3, ?4, ?5)",
                               {nullptr, "0.0.0.0:7000", "ann", "ws", "yes"}));
         },
         "column 4 (is_default) holds text, not integer"},
        {"blob as user",
         [](Connection& conn) {
             // A blob literal goes where the user text belongs.
             must(
                 conn.execute("insert into login_history values (null, '0.0.0.0:7000', x'616e6e', 'ws', 0)"));
         },
         "column 2 (user) holds blob, not text"},
        {"fraction as the default mark",
         [](Connection& conn) {
             // 0.5 is stored as a real, which is not accepted as the integer mark.
             must(conn.execute("insert into login_history values (null, '0.0.0.0:7000', 'ann', 'ws', 0.5)"));
         },
         "column 4 (is_default) holds real, not integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir tmp = temp_dir();
        auto conn = must(login::open_login_history(tmp.path() / "h.db"));
        add_history(conn, "0.0.0.0:7000", "good", "ws", 1);
        c.spoil(conn);
        auto rows = login::list_login_history(conn);
        ASSERT_FALSE(rows);
        EXPECT_EQ(rows.error().detail, c.error);
    }
}

// A login_history table with only three columns is left as it is when the store opens. Counting
// still works, but listing fails when it reads column index 3.
TEST(LoginHistory, TableOfAnotherLayoutIsLeftAloneAndFailsToList) {
    const TempDir tmp = temp_dir();
    const fs::path file = tmp.path() / "h.db";
    {
        auto raw = must(Connection::open(file));
        must(raw.execute("create table login_history (id integer primary key, port text, user text)"));
        must(raw.execute("insert into login_history values (null, 'h:1', 'ann')"));
    }
    auto conn = must(login::open_login_history(file));
    EXPECT_EQ(table_layout(conn, "login_history").size(), 3u);
    EXPECT_EQ(must(login::count_login_history(conn)), 1);
    auto rows = login::list_login_history(conn);
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().detail, "column index 3 out of range");
}

// User and port are bound as parameters, so quotes in them are compared as plain text. Only the
// exact stored user matches, and the other users find no row, which step_row reports as an error.
TEST(LoginTicket, BoundTextsStayDataAndAMissingRowIsReported) {
    const TempDir tmp = temp_dir();
    auto conn = must(login::open_login_ticket(tmp.path() / "t.db"));
    const std::string tricky_user = "ann' or '1'='1";
    must(conn.execute("insert into login_ticket values (?1, ?2, ?3, ?4)",
                      {nullptr, "0.0.0.0:7000", tricky_user, "ticket-1"}));

    // Looks up one ticket row by port and user, passing any failure on, and returns column 3, the
    // uid.
    auto query = [&](std::string_view port, std::string_view user) -> Result<std::string> {
        auto stmt = conn.prepare("select * from login_ticket where port=(?1) and user=(?2)");
        if (!stmt) return std::unexpected(stmt.error());
        if (auto b = stmt->bind_all({port, user}); !b) return std::unexpected(b.error());
        if (auto r = stmt->step_row(); !r) return std::unexpected(r.error());
        return stmt->column_text(3);
    };
    EXPECT_EQ(must(query("0.0.0.0:7000", tricky_user)), "ticket-1");
    for (auto user : {"ann", "x' or '1'='1", "ANN' OR '1'='1"}) {
        auto r = query("0.0.0.0:7000", user);
        ASSERT_FALSE(r) << user;
        EXPECT_EQ(r.error().detail, "Query returned no rows");
    }
}

// ---- two processes on one store ----------------------------------------------

namespace {

// A VFS that forwards everything to the default one and tells a pipe the first
// time SQLite sleeps, which it does only inside its busy handler while another
// connection holds the lock. Installed in the child process only.
namespace sleep_probe {
// Copy of the default VFS with only its name and sleep function replaced.
sqlite3_vfs g_vfs;
// The default VFS found at install, whose sleep does the actual waiting.
sqlite3_vfs* g_real = nullptr;
// Write end of the report pipe that receives the single 'S'.
int g_fd = -1;
// Set by the child only after the go byte arrives, so sleeps before the operation under test are
// not reported.
std::atomic<bool> g_armed{false};
// Makes sure only one 'S' is written, however many times SQLite sleeps.
std::atomic<bool> g_told{false};

int report_sleep(sqlite3_vfs*, int micros) {
    if (g_armed.load() && !g_told.exchange(true)) {
        const char s = 'S';
        (void)!::write(g_fd, &s, 1);
    }
    return g_real->xSleep(g_real, micros);
}

// Registers the copy as the default VFS (last argument 1), so connections opened afterwards go
// through report_sleep. pNext is cleared because registration links the struct into SQLite's own
// list.
void install(int fd) {
    g_real = sqlite3_vfs_find(nullptr);
    g_vfs = *g_real;
    g_vfs.pNext = nullptr;
    g_vfs.zName = "hv-sleep-probe";
    g_vfs.xSleep = report_sleep;
    g_fd = fd;
    sqlite3_vfs_register(&g_vfs, 1);
}
} // namespace sleep_probe

// Owns one descriptor and closes it once, on reset or destruction.
class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

  private:
    int m_fd;
};

struct Pipe {
    Fd read;
    Fd write;
    // Both ends are close-on-exec, and aborts if no pipe can be made.
    static Pipe make() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
        return Pipe{Fd(fds[0]), Fd(fds[1])};
    }
};

// Kills (by its own pid) and reaps a child that a failed test leaves behind.
class Child {
  public:
    explicit Child(pid_t pid) : m_pid(pid) {}
    ~Child() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Reaps the child and gives its raw wait status. Setting the pid to -1 keeps the destructor
    // from killing or waiting again.
    int wait() {
        int status = 0;
        ::waitpid(std::exchange(m_pid, -1), &status, 0);
        return status;
    }

  private:
    pid_t m_pid;
};

// Reads up to one byte, waiting at most until the deadline; nullopt at end of
// file or when the deadline passed.
std::optional<char> read_byte(int fd, std::chrono::steady_clock::time_point deadline) {
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The time left is taken from the fixed deadline on every pass, so retries after EINTR do
        // not extend the wait.
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        // 0 means poll timed out. Other failures also end the wait.
        if (n <= 0) return std::nullopt;
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        // 0 bytes means every write end is closed.
        if (got != 1) return std::nullopt;
        return c;
    }
}

// Collects bytes until end of file, which comes once the child has exited and closed its write
// end, or until the deadline.
std::string read_rest(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string out;
    while (auto c = read_byte(fd, deadline))
        out += *c;
    return out;
}

// Writes again after partial writes and EINTR, and gives up silently on any other failure.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// One call to run in the child against a locked store. want is the report expected after 'S', and
// default_after is the only default id expected afterwards.
struct ProcessCase {
    const char* name;
    bool open_first; // the child opens before the lock is taken, so the operation itself meets it
    // Receives an empty connection unless open_first is set, plus the store path.
    std::function<Result<std::string>(std::optional<Connection>&, const fs::path&)> run;
    std::string want;
    std::int64_t default_after;
};

} // namespace

// Each case seeds ids 1 (default) and 2 and forks. The child signals 'R', waits for 'g', then runs
// its call while this process holds an exclusive lock. The child's first report must be 'S' from a
// busy sleep, sent before the lock is released. After that the child's result follows, and its
// exit status must be 0.
TEST(LoginHistory, AnotherProcessHoldingTheLockMakesCallsWaitNotFail) {
    const ProcessCase cases[] = {
        {"open", false,
         [](std::optional<Connection>&, const fs::path& file) -> Result<std::string> {
             auto conn = login::open_login_history(file);
             if (!conn) return std::unexpected(conn.error());
             return "opened";
         },
         "ok:opened", 1},
        {"count", true,
         [](std::optional<Connection>& conn, const fs::path&) -> Result<std::string> {
             auto n = login::count_login_history(*conn);
             if (!n) return std::unexpected(n.error());
             return std::to_string(*n);
         },
         "ok:2", 1},
        {"list", true,
         [](std::optional<Connection>& conn, const fs::path&) -> Result<std::string> {
             auto rows = login::list_login_history(*conn);
             if (!rows) return std::unexpected(rows.error());
             return std::to_string(rows->size()) + " rows";
         },
         "ok:2 rows", 1},
        {"set default", true,
         [](std::optional<Connection>& conn, const fs::path&) -> Result<std::string> {
             auto n = login::set_default_login(*conn, 2);
             if (!n) return std::unexpected(n.error());
             return std::to_string(*n);
         },
         "ok:1", 2},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir tmp = temp_dir();
        const fs::path file = tmp.path() / "login_history.db";
        {
            auto conn = must(login::open_login_history(file));
            ASSERT_EQ(add_history(conn, "0.0.0.0:7000", "ann", "a", 1), 1);
            ASSERT_EQ(add_history(conn, "0.0.0.0:7000", "ann", "b", 0), 2);
        }

        Pipe report = Pipe::make();
        Pipe go = Pipe::make();
        // NOTE: the child is forked before this process opens the store again, so
        // it inherits no SQLite connection state.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child closes the ends it does not use. Otherwise the parent would not see end of
            // file on the report pipe when the child exits.
            report.read.reset();
            go.write.reset();
            sleep_probe::install(report.write.get());
            std::optional<Connection> conn;
            if (c.open_first) {
                auto opened = login::open_login_history(file);
                // Exit codes 3 and 4 tell a failed early open apart from a missing go byte.
                if (!opened) _exit(3);
                conn.emplace(std::move(*opened));
            }
            write_all(report.write.get(), "R");
            char g = 0;
            if (::read(go.read.get(), &g, 1) != 1) _exit(4);
            // Armed only now, so that any wait inside an early open does not count.
            sleep_probe::g_armed = true;
            auto result = c.run(conn, file);
            write_all(report.write.get(), result ? "ok:" + *result : "err:" + result.error().detail);
            _exit(0);
        }
        Child child(pid);
        // The parent drops its copy of the write end, so end of file on the report pipe means the
        // child has exited.
        report.write.reset();
        go.read.reset();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);

        ASSERT_EQ(read_byte(report.read.get(), deadline), std::optional<char>('R'));
        auto holder = must(Connection::open(file));
        // begin exclusive takes the write lock at once, before the child is let go.
        must(holder.execute("begin exclusive"));
        write_all(go.write.get(), "g");

        // The child must be waiting on the lock before it is let go; a child
        // without a busy timeout fails at once and reports its error instead.
        const auto first = read_byte(report.read.get(), deadline);
        // Releasing the lock lets a waiting child finish and report its result.
        must(holder.execute("rollback"));
        const std::string rest = read_rest(report.read.get(), deadline);
        EXPECT_EQ(first, std::optional<char>('S'))
            << "child said: " << (first ? std::string(1, *first) : "") << rest;
        EXPECT_EQ(rest, c.want);
        const int status = child.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        // A fresh connection checks the mark: it stays on id 1, except where set_default_login
        // moved it to id 2.
        auto conn = must(login::open_login_history(file));
        EXPECT_EQ(default_ids(conn), std::vector<std::int64_t>{c.default_after});
    }
}
