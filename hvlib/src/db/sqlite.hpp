#pragma once

#include "hvlib/src/error.hpp"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

// Thin owners over the SQLite C interface for the small local stores. Every
// statement is a fixed text; values only ever reach SQLite as bound parameters.
namespace hvlib::db {

// Failure text of a query that was expected to yield a row and yielded none.
inline constexpr std::string_view k_no_rows_text = "Query returned no rows";

// A value bound to a statement parameter: NULL, a 64-bit integer or a text.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string_view>;

class Statement {
  public:
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;
    ~Statement() = default;

    // Binds one value to parameter ?index (from 1); the text is copied.
    [[nodiscard]] Result<void> bind(int index, const SqlValue& value);
    // Binds the values to ?1, ?2, ... in order.
    [[nodiscard]] Result<void> bind_all(std::initializer_list<SqlValue> values);

    // True when a row is ready to be read, false when the statement has run to its end.
    [[nodiscard]] Result<bool> step();
    // Steps once and fails with "Query returned no rows" when no row comes.
    [[nodiscard]] Result<void> step_row();

    // Column readers for the current row. A column that is missing or holds a
    // value of another storage type (NULL included) is a failure, never a
    // silent conversion.
    [[nodiscard]] Result<std::int64_t> column_i64(int index) const;
    [[nodiscard]] Result<std::string> column_text(int index) const;

  private:
    friend class Connection;
    struct Finalize {
        void operator()(sqlite3_stmt* stmt) const;
    };
    Statement(sqlite3* db, sqlite3_stmt* stmt) : m_db(db), m_stmt(stmt) {}

    [[nodiscard]] Result<void> check_column(int index, int wanted_type, std::string_view wanted_name) const;

    sqlite3* m_db;
    std::unique_ptr<sqlite3_stmt, Finalize> m_stmt;
};

class Transaction;

class Connection {
  public:
    // Opens (creating when missing) a store file for reading and writing, with
    // URI names allowed, no per-connection mutex, extended result codes and a
    // busy timeout of 5000 ms. A file created here gets mode 0600, and SQLite
    // gives its journal the same mode.
    [[nodiscard]] static Result<Connection> open(const std::filesystem::path& file);

    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;
    ~Connection() = default;

    [[nodiscard]] Result<Statement> prepare(std::string_view sql);
    // Runs a statement that yields no rows, with the values bound to ?1, ?2, ...;
    // returns the number of rows it changed.
    [[nodiscard]] Result<std::int64_t> execute(std::string_view sql,
                                               std::initializer_list<SqlValue> values = {});
    // Starts a write transaction at once ("begin immediate"), waiting on other
    // writers within the busy timeout.
    [[nodiscard]] Result<Transaction> begin_immediate();

    // Rows changed by the last finished insert, update or delete.
    [[nodiscard]] std::int64_t changes() const;

  private:
    struct Close {
        void operator()(sqlite3* db) const;
    };
    explicit Connection(sqlite3* db) : m_db(db) {}

    std::unique_ptr<sqlite3, Close> m_db;
};

// Rolls back on destruction unless committed. Holds the SQLite handle, which
// stays the same when its Connection is moved.
class Transaction {
  public:
    Transaction(Transaction&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    [[nodiscard]] Result<void> commit();

  private:
    friend class Connection;
    explicit Transaction(sqlite3* db) : m_db(db) {}

    sqlite3* m_db;
};

} // namespace hvlib::db
