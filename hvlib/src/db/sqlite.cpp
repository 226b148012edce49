/*
 * Wraps SQLite in owning handles that turn result codes into Result failures carrying SQLite's
 * message. Connection owns the database handle and closes it on destruction; Statement owns a
 * prepared statement and keeps the raw database pointer only to read error messages; Transaction
 * holds the same raw pointer and rolls back on destruction unless commit succeeded. Statements
 * come from prepare, are bound with 1-based indices, stepped, then read through getters that first
 * check the stored type.
 */
#include "hvlib/src/db/sqlite.hpp"

#include <climits>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace hvlib::db {

namespace {

constexpr int k_busy_timeout_ms = 5000;

// Names SQLite's storage classes for error texts; anything else, SQLITE_NULL included, reads as
// "null".
std::string_view type_name(int type) {
    switch (type) {
    case SQLITE_INTEGER:
        return "integer";
    case SQLITE_FLOAT:
        return "real";
    case SQLITE_TEXT:
        return "text";
    case SQLITE_BLOB:
        return "blob";
    default:
        return "null";
    }
}

// NOTE: SQLite creates a missing file with mode 0644 less the umask; creating it
// first with 0600 keeps the stores private, and SQLite copies that mode to the
// journal. A failure here is left for SQLite's own open to report.
void create_private_file(const std::filesystem::path& file) {
    // Opened read-only and closed at once, so an existing file keeps its mode and contents.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

} // namespace

void Statement::Finalize::operator()(sqlite3_stmt* stmt) const {
    sqlite3_finalize(stmt);
}

Result<void> Statement::bind(int index, const SqlValue& value) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(value)) {
        rc = sqlite3_bind_null(m_stmt.get(), index);
    } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
        rc = sqlite3_bind_int64(m_stmt.get(), index, *number);
    } else {
        const auto text = std::get<std::string_view>(value);
        // SQLite takes the length as an int. SQLITE_TRANSIENT makes SQLite copy the text, so the
        // view need not outlive the call.
        if (text.size() > static_cast<std::size_t>(INT_MAX)) return fail("string or blob too big");
        rc = sqlite3_bind_text(m_stmt.get(), index, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return fail(sqlite3_errmsg(m_db));
    return {};
}

Result<void> Statement::bind_all(std::initializer_list<SqlValue> values) {
    int index = 1;
    for (const auto& value : values) {
        if (auto bound = bind(index++, value); !bound) return bound;
    }
    return {};
}

Result<bool> Statement::step() {
    const int rc = sqlite3_step(m_stmt.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Any other code, such as a lock still busy after the timeout or a constraint failure, becomes
    // a failure.
    return fail(sqlite3_errmsg(m_db));
}

Result<void> Statement::step_row() {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return fail(std::string(k_no_rows_text));
    return {};
}

Result<void> Statement::check_column(int index, int wanted_type, std::string_view wanted_name) const {
    const int count = sqlite3_column_count(m_stmt.get());
    if (index < 0 || index >= count) return fail("column index " + std::to_string(index) + " out of range");
    const int type = sqlite3_column_type(m_stmt.get(), index);
    // No conversion is allowed: a NULL where text is wanted gives, for example, "column 2 (user)
    // holds null, not text".
    if (type != wanted_type) {
        const char* name = sqlite3_column_name(m_stmt.get(), index);
        return fail("column " + std::to_string(index) + " (" + (name != nullptr ? name : "?") + ") holds " +
                    std::string(type_name(type)) + ", not " + std::string(wanted_name));
    }
    return {};
}

Result<std::int64_t> Statement::column_i64(int index) const {
    if (auto ok = check_column(index, SQLITE_INTEGER, "integer"); !ok) return std::unexpected(ok.error());
    return sqlite3_column_int64(m_stmt.get(), index);
}

Result<std::string> Statement::column_text(int index) const {
    if (auto ok = check_column(index, SQLITE_TEXT, "text"); !ok) return std::unexpected(ok.error());
    // The text pointer is taken before the byte count, the order SQLite needs for the count to
    // match the returned text.
    const auto* text = sqlite3_column_text(m_stmt.get(), index);
    const int size = sqlite3_column_bytes(m_stmt.get(), index);
    if (text == nullptr) return std::string();
    return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

void Connection::Close::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

Result<Connection> Connection::open(const std::filesystem::path& file) {
    // An absolute name never begins with "file:", so it is always read as a
    // plain file name even though URI names are allowed.
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(file, ec);
    const auto& name = ec ? file : absolute;
    create_private_file(name);

    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
    // Wrapped before the result is checked, so a handle SQLite returns even on failure is still
    // closed.
    Connection conn(raw);
    // Without a handle only the generic text for the code is available.
    if (rc != SQLITE_OK) return fail(raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    sqlite3_extended_result_codes(raw, 1);
    // Lock conflicts are retried for up to five seconds before a statement fails as busy.
    sqlite3_busy_timeout(raw, k_busy_timeout_ms);
    return conn;
}

Result<Statement> Connection::prepare(std::string_view sql) {
    if (sql.size() > static_cast<std::size_t>(INT_MAX)) return fail("string or blob too big");
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(m_db.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    // Wrapped first so the statement is finalized on every path; only the first statement in sql
    // is compiled and the rest is ignored.
    Statement stmt(m_db.get(), raw);
    if (rc != SQLITE_OK) return fail(sqlite3_errmsg(m_db.get()));
    // SQLite reports success with no statement for text holding no SQL, such as only white space
    // or comments.
    if (raw == nullptr) return fail("statement is empty");
    return stmt;
}

Result<std::int64_t> Connection::execute(std::string_view sql, std::initializer_list<SqlValue> values) {
    auto stmt = prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all(values); !bound) return std::unexpected(bound.error());
    auto row = stmt->step();
    if (!row) return std::unexpected(row.error());
    // A statement that yields a row, such as a select, is refused after its first step.
    if (*row) return fail("execute returned rows");
    // Rows changed by the latest insert, update or delete on this connection.
    return changes();
}

Result<Transaction> Connection::begin_immediate() {
    if (auto begun = execute("begin immediate"); !begun) return std::unexpected(begun.error());
    return Transaction(m_db.get());
}

std::int64_t Connection::changes() const {
    return sqlite3_changes64(m_db.get());
}

Transaction::~Transaction() {
    // An unfinished transaction is rolled back here, and any error from the rollback is ignored.
    if (m_db != nullptr) sqlite3_exec(m_db, "rollback", nullptr, nullptr, nullptr);
}

Result<void> Transaction::commit() {
    if (m_db == nullptr) return fail("transaction already finished");
    // A commit that fails (busy past the timeout, disk full) leaves the
    // transaction open, so the destructor still rolls it back.
    if (sqlite3_exec(m_db, "commit", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(sqlite3_errmsg(m_db));
    // Cleared only on success, so the destructor skips the rollback and a second commit fails.
    m_db = nullptr;
    return {};
}

} // namespace hvlib::db
