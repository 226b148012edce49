#pragma once

#include "hvlib/src/db/login.hpp"
#include "hvlib/src/db/sqlite.hpp"
#include "hvlib/src/error.hpp"
#include "hvui/src/ui/login/ticket_seal.hpp"

#include <cstdint>
#include <string_view>

// What the login keeps in the two local stores: the ticket of each server
// address and user (sealed in the store, plain in memory) and the history of
// (server address, user, workspace) logins. Every statement is finished before
// its operation returns; a failure is the SQLite layer's text, and a lookup
// that finds nothing fails with "Query returned no rows".
namespace hvui::ui::login {

using hvlib::db::login::LoginTicketRow;

// The first ticket row of the server address and user, its `uid` unsealed. A
// stored value that cannot be unsealed counts as no row.
[[nodiscard]] hvlib::Result<LoginTicketRow> query_login_ticket(hvlib::db::Connection& store,
                                                               std::string_view server, std::string_view user,
                                                               TicketSealer& sealer = ticket_sealer());

// Seals the ticket and writes it into every row of the server address and
// user, or into a new row when there is none. A ticket that cannot be sealed
// is not stored at all. Returns the number of rows changed.
[[nodiscard]] hvlib::Result<std::int64_t> save_login_ticket(hvlib::db::Connection& store,
                                                            std::string_view server, std::string_view user,
                                                            std::string_view ticket,
                                                            TicketSealer& sealer = ticket_sealer());

// Inserts the history row unless it exists; the first row ever written
// becomes the default. Returns the number of rows inserted (0 or 1).
[[nodiscard]] hvlib::Result<std::int64_t> add_login_history(hvlib::db::Connection& store,
                                                            std::string_view server, std::string_view user,
                                                            std::string_view workspace);

[[nodiscard]] hvlib::Result<std::int64_t> query_login_history_id(hvlib::db::Connection& store,
                                                                 std::string_view server,
                                                                 std::string_view user,
                                                                 std::string_view workspace);

} // namespace hvui::ui::login
