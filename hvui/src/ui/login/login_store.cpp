/*
 * Reads and writes the login_ticket and login_history tables through prepared statements. Tickets
 * pass through a TicketSealer: saving seals before writing, and querying unseals after
 * find_ticket_row reads the raw row, with seal_context(server, user) binding each value to its
 * server and user. A history row is added once per server, user and workspace, and the count taken
 * first decides whether a new row becomes the default.
 */
#include "hvui/src/ui/login/login_store.hpp"

#include <string>
#include <utility>

namespace hvui::ui::login {

namespace {

using hvlib::db::Connection;

// The statement binds server to ?1 and user to ?2. find_ticket_row reads column 0 as the id and
// columns 1 to 3 as port, user and uid.
constexpr std::string_view k_select_ticket = "select * from login_ticket where port=(?1) and user=(?2)";
constexpr std::string_view k_select_history_id =
    "select id from login_history where port=(?1) and user=(?2) and workspace=(?3)";

// The first stored row of the server address and user, `uid` as stored.
hvlib::Result<LoginTicketRow> find_ticket_row(Connection& store, std::string_view server,
                                              std::string_view user) {
    auto stmt = store.prepare(k_select_ticket);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all({server, user}); !bound) return std::unexpected(bound.error());
    // Only the first matching row is read. When nothing matches, the lookup fails here.
    if (auto row = stmt->step_row(); !row) return std::unexpected(row.error());
    LoginTicketRow found;
    auto id = stmt->column_i64(0);
    if (!id) return std::unexpected(id.error());
    found.id = *id;
    // If any of the three columns cannot be read as text, the whole lookup fails.
    const std::pair<int, std::string*> texts[] = {{1, &found.port}, {2, &found.user}, {3, &found.uid}};
    for (auto [index, field] : texts) {
        auto text = stmt->column_text(index);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    return found;
}

} // namespace

hvlib::Result<LoginTicketRow> query_login_ticket(Connection& store, std::string_view server,
                                                 std::string_view user, TicketSealer& sealer) {
    auto row = find_ticket_row(store, server, user);
    if (!row) return row;
    // Unsealing uses the same context as saving, so a value stored for one server and user does
    // not unseal under another.
    auto ticket = sealer.unseal(row->uid, seal_context(server, user));
    // A failed unseal is reported with the no-rows text, so callers such as stored_ticket treat it
    // like a missing ticket.
    if (!ticket) return hvlib::fail(std::string(hvlib::db::k_no_rows_text));
    row->uid = std::move(*ticket);
    return row;
}

hvlib::Result<std::int64_t> save_login_ticket(Connection& store, std::string_view server,
                                              std::string_view user, std::string_view ticket,
                                              TicketSealer& sealer) {
    // NOTE: the lookup reads the row as stored, without unsealing it, so that a
    // value sealed under a key that is lost is overwritten in place.
    const bool exists = find_ticket_row(store, server, user).has_value();
    // Any lookup failure, not only a missing row, leads to the insert branch below.
    auto sealed = sealer.seal(ticket, seal_context(server, user));
    if (!sealed) return std::unexpected(sealed.error());
    if (exists)
        return store.execute("update login_ticket set uid=(?3) where port=(?1) and user=(?2)",
                             {server, user, std::string_view(*sealed)});
    // The id goes in as null, and the server, the user and the sealed ticket fill the other three
    // columns.
    return store.execute("insert into login_ticket values (?1, ?2, ?3, ?4)",
                         {nullptr, server, user, std::string_view(*sealed)});
}

hvlib::Result<std::int64_t> add_login_history(Connection& store, std::string_view server,
                                              std::string_view user, std::string_view workspace) {
    // The count is taken before the duplicate check, so a count failure fails the call even when
    // the row already exists.
    auto count = hvlib::db::login::count_login_history(store);
    if (!count) return std::unexpected(count.error());
    // An existing row returns 0 without writing. Any lookup failure, a missing row included, goes
    // on to the insert.
    if (query_login_history_id(store, server, user, workspace)) return 0;
    // For example, on an empty table the count is 0, so that row gets is_default 1, and every
    // later row gets 0.
    const std::int64_t is_default = *count == 0 ? 1 : 0;
    return store.execute("insert into login_history values (?1, ?2, ?3, ?4, ?5)",
                         {nullptr, server, user, workspace, is_default});
}

hvlib::Result<std::int64_t> query_login_history_id(Connection& store, std::string_view server,
                                                   std::string_view user, std::string_view workspace) {
    auto stmt = store.prepare(k_select_history_id);
    if (!stmt) return std::unexpected(stmt.error());
    if (auto bound = stmt->bind_all({server, user, workspace}); !bound) return std::unexpected(bound.error());
    if (auto row = stmt->step_row(); !row) return std::unexpected(row.error());
    // Gives the id of the first match. When nothing matches, the call has already failed at
    // step_row.
    return stmt->column_i64(0);
}

} // namespace hvui::ui::login
