#pragma once

#include "hvlib/src/db/sqlite.hpp"
#include "hvlib/src/error.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The two small stores of past logins in the per-user configuration folder:
// login_history.db (server address, user, workspace, one row marked as the
// default) and login_ticket.db (the ticket the server returned for a server
// address and user). The login window runs its own lookups and inserts on the
// connections opened here.
namespace hvlib::db::login {

// One row of login_history. `port` holds the whole server address ("host:port").
struct LoginHistoryRow {
    std::int64_t id = 0;
    std::string port;
    std::string user;
    std::string workspace;
    std::int64_t is_default = 0;

    friend bool operator==(const LoginHistoryRow&, const LoginHistoryRow&) = default;
};

// One row of login_ticket; `uid` is the ticket text as the store holds it.
struct LoginTicketRow {
    std::int64_t id = 0;
    std::string port;
    std::string user;
    std::string uid;

    friend bool operator==(const LoginTicketRow&, const LoginTicketRow&) = default;
};

// Each call makes a new connection with the store's table present (created when
// missing, existing rows kept). The first form finds the file through the path
// registry ("c_login_history", "c_login_ticket"), whose errors come back unchanged.
[[nodiscard]] Result<Connection> open_login_history();
[[nodiscard]] Result<Connection> open_login_history(const std::filesystem::path& file);
[[nodiscard]] Result<Connection> open_login_ticket();
[[nodiscard]] Result<Connection> open_login_ticket(const std::filesystem::path& file);

[[nodiscard]] Result<std::int64_t> count_login_history(Connection& conn);

// Every row, in the order SQLite yields them. A row that cannot be read (NULL or
// a value of another type in one of the five columns) fails the whole call.
[[nodiscard]] Result<std::vector<LoginHistoryRow>> list_login_history(Connection& conn);

// Clears every default mark and marks the row `id`, in one transaction, so a
// failure leaves the old default in place. Returns the rows the marking changed:
// 1 when the id exists, 0 otherwise.
[[nodiscard]] Result<std::int64_t> set_default_login(Connection& conn, std::int64_t id);

} // namespace hvlib::db::login
