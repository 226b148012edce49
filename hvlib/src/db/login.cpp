/*
 * Opens the login-history and login-ticket SQLite stores and reads or updates history rows. Every
 * opener ends in open_store, which connects and runs a create-if-missing statement; the registered
 * forms first resolve the file through path::get_path. Row reading maps columns by position, so it
 * relies on "select *" yielding the order of the create statement. Changing the default runs as
 * one immediate transaction.
 */
#include "hvlib/src/db/login.hpp"

#include "hvlib/src/path.hpp"

#include <string_view>
#include <utility>

namespace hvlib::db::login {

namespace {

constexpr std::string_view k_create_login_history = R"(create table if not exists login_history (
            id integer primary key,
            port text not null,
            user text,
            workspace text,
            is_default i64
        ))";

constexpr std::string_view k_create_login_ticket = R"(create table if not exists login_ticket (
            id integer primary key,
            port text not null,
            user text not null,
            uid text not null
        ))";

// A failed table creation drops the new connection and returns the SQL error; an existing table
// and its rows are left as they are.
Result<Connection> open_store(const std::filesystem::path& file, std::string_view create_table) {
    auto conn = Connection::open(file);
    if (!conn) return conn;
    if (auto made = conn->execute(create_table); !made) return std::unexpected(made.error());
    return conn;
}

Result<Connection> open_registered_store(std::string_view key, std::string_view create_table) {
    auto file = path::get_path(key);
    if (!file) return std::unexpected(file.error());
    return open_store(*file, create_table);
}

Result<LoginHistoryRow> read_login_history_row(const Statement& stmt) {
    LoginHistoryRow row;
    auto id = stmt.column_i64(0);
    if (!id) return std::unexpected(id.error());
    row.id = *id;
    // Columns 1 to 3 must hold text; the schema allows NULL in user and workspace, and such a row
    // fails here instead of reading as empty.
    const std::pair<int, std::string*> texts[] = {{1, &row.port}, {2, &row.user}, {3, &row.workspace}};
    for (auto [index, field] : texts) {
        auto text = stmt.column_text(index);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    auto is_default = stmt.column_i64(4);
    if (!is_default) return std::unexpected(is_default.error());
    row.is_default = *is_default;
    return row;
}

} // namespace

Result<Connection> open_login_history() {
    return open_registered_store("c_login_history", k_create_login_history);
}

Result<Connection> open_login_history(const std::filesystem::path& file) {
    return open_store(file, k_create_login_history);
}

Result<Connection> open_login_ticket() {
    return open_registered_store("c_login_ticket", k_create_login_ticket);
}

Result<Connection> open_login_ticket(const std::filesystem::path& file) {
    return open_store(file, k_create_login_ticket);
}

Result<std::int64_t> count_login_history(Connection& conn) {
    auto stmt = conn.prepare("select count(*) from login_history");
    if (!stmt) return std::unexpected(stmt.error());
    // count(*) always yields one row, but step_row is still needed to move the statement onto it
    // before column 0 can be read.
    if (auto row = stmt->step_row(); !row) return std::unexpected(row.error());
    return stmt->column_i64(0);
}

Result<std::vector<LoginHistoryRow>> list_login_history(Connection& conn) {
    auto stmt = conn.prepare("select * from login_history");
    if (!stmt) return std::unexpected(stmt.error());
    std::vector<LoginHistoryRow> rows;
    while (true) {
        // step turns false once SQLite reports done, which ends the loop; an empty table gives an
        // empty vector.
        auto more = stmt->step();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        auto row = read_login_history_row(*stmt);
        if (!row) return std::unexpected(row.error());
        rows.push_back(std::move(*row));
    }
    return rows;
}

Result<std::int64_t> set_default_login(Connection& conn, std::int64_t id) {
    // NOTE: both updates commit together; run apart, a failure of the second
    // would leave the history without any default.
    auto tx = conn.begin_immediate();
    if (!tx) return std::unexpected(tx.error());
    // Any early return leaves tx uncommitted, and its destructor rolls the clearing back.
    if (auto cleared = conn.execute("update login_history set is_default=(?1)", {std::int64_t{0}}); !cleared)
        return cleared;
    auto marked = conn.execute("update login_history set is_default=1 where id=(?1)", {id});
    if (!marked) return marked;
    if (auto done = tx->commit(); !done) return std::unexpected(done.error());
    // The count comes from the marking update, not from the clearing of every row.
    return marked;
}

} // namespace hvlib::db::login
