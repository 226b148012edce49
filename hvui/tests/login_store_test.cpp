/*
 * Tests the ticket and history store functions directly on fresh databases in a temporary
 * configuration folder. The fixture opens both stores and installs a key-file sealer for its whole
 * lifetime, so save and query use it unless a test passes a sealer of its own. stored_tickets
 * reads the raw table to see what is held, and put_plain_ticket inserts rows without sealing.
 * Tests use these to plant old, foreign, duplicate or misplaced values, then check returned
 * counts, ids and error texts.
 */
#include "hvlib/src/db/login.hpp"
#include "hvui/src/ui/login/login_store.hpp"
#include "hvui/tests/config_home.hpp"
#include "hvui/tests/ticket_key_fakes.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace hvui::ui::login;
using hvlib::db::Connection;
using hvlib::db::login::LoginHistoryRow;
using hvui::test::TempConfigHome;

// A ticket row exactly as the store holds it.
struct StoredTicket {
    std::int64_t id;
    std::string port;
    std::string user;
    std::string uid;
    friend bool operator==(const StoredTicket&, const StoredTicket&) = default;
};

// Steps until no row is left or a step fails, so an error ends the list early. A column that
// cannot be read shows as -1 or ?, which no expected row contains.
std::vector<StoredTicket> stored_tickets(Connection& store) {
    std::vector<StoredTicket> rows;
    auto stmt = store.prepare("select id, port, user, uid from login_ticket order by id");
    EXPECT_TRUE(stmt.has_value());
    if (!stmt) return rows;
    while (stmt->step().value_or(false))
        rows.push_back({stmt->column_i64(0).value_or(-1), stmt->column_text(1).value_or("?"),
                        stmt->column_text(2).value_or("?"), stmt->column_text(3).value_or("?")});
    return rows;
}

// Turns a failed read into a test failure plus an empty list, so comparisons still run.
std::vector<LoginHistoryRow> history(Connection& store) {
    auto rows = hvlib::db::login::list_login_history(store);
    EXPECT_TRUE(rows.has_value());
    return rows.value_or(std::vector<LoginHistoryRow>{});
}

// The stores in a temporary configuration folder, the ticket key in a key
// file there: no keyring is ever asked.
class LoginStoreTest : public ::testing::Test {
  protected:
    // Runs after every member is built, including home and the scoped sealer, so the stores open
    // with both in place. An open failure stops the test with the store's detail.
    void SetUp() override {
        auto opened_tickets = hvlib::db::login::open_login_ticket();
        ASSERT_TRUE(opened_tickets.has_value()) << opened_tickets.error().detail;
        tickets.emplace(std::move(*opened_tickets));
        auto opened_history = hvlib::db::login::open_login_history();
        ASSERT_TRUE(opened_history.has_value()) << opened_history.error().detail;
        logins.emplace(std::move(*opened_history));
    }

    // A null id lets the table assign one. The uid is written as given, unsealed, in the column
    // order id, port, user, uid that stored_tickets also reads.
    void put_plain_ticket(std::string_view server, std::string_view user, std::string_view uid) {
        ASSERT_TRUE(
            tickets->execute("insert into login_ticket values (?1, ?2, ?3, ?4)", {nullptr, server, user, uid})
                .has_value());
    }

    // Declared first, so it exists before key_file takes its path from it, and it is destroyed
    // after the stores close.
    TempConfigHome home;
    std::shared_ptr<KeyFileStore> key_file = std::make_shared<KeyFileStore>(home.store_dir() / "ticket.key");
    TicketSealer sealer{{key_file}};
    // Makes sealer the one that save and query use when no sealer is passed, for as long as the
    // fixture lives.
    ScopedTicketSealer use_sealer{sealer};
    std::optional<Connection> tickets;
    std::optional<Connection> logins;
};

// A miss is an error with the database's no-rows text, not an empty value. The first save returns
// 1, the number of rows written, and the row gets id 1.
TEST_F(LoginStoreTest, AnEmptyTicketStoreHasNoTicketAndTheFirstSaveInsertsOne) {
    auto none = query_login_ticket(*tickets, "127.0.0.1:7000", "demo");
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().detail, "Query returned no rows");

    EXPECT_EQ(save_login_ticket(*tickets, "127.0.0.1:7000", "demo", "ticket-1").value_or(-1), 1);
    auto found = query_login_ticket(*tickets, "127.0.0.1:7000", "demo");
    ASSERT_TRUE(found.has_value()) << found.error().detail;
    EXPECT_EQ(found->id, 1);
    EXPECT_EQ(found->port, "127.0.0.1:7000");
    EXPECT_EQ(found->user, "demo");
    EXPECT_EQ(found->uid, "ticket-1");
}

// The raw uid carries the seal prefix and not the plain ticket, while a query returns the plain
// ticket.
TEST_F(LoginStoreTest, TheStoreHoldsTheTicketOnlySealed) {
    ASSERT_TRUE(save_login_ticket(*tickets, "127.0.0.1:7000", "demo", "ticket-secret-1").has_value());
    const auto rows = stored_tickets(*tickets);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].uid.starts_with("hvseal1:")) << rows[0].uid;
    EXPECT_EQ(rows[0].uid.find("ticket-secret-1"), std::string::npos);
    EXPECT_EQ(query_login_ticket(*tickets, "127.0.0.1:7000", "demo")->uid, "ticket-secret-1");
}

// The second save updates rather than inserts: one row, still id 1, and a count of 1.
TEST_F(LoginStoreTest, ASecondSaveUpdatesTheRowInPlace) {
    ASSERT_TRUE(save_login_ticket(*tickets, "127.0.0.1:7000", "demo", "ticket-1").has_value());
    EXPECT_EQ(save_login_ticket(*tickets, "127.0.0.1:7000", "demo", "ticket-2").value_or(-1), 1);
    const auto rows = stored_tickets(*tickets);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(query_login_ticket(*tickets, "127.0.0.1:7000", "demo")->uid, "ticket-2");
}

// A row without the seal prefix is returned as it stands by a query. The next save replaces it in
// the same row with a sealed value.
TEST_F(LoginStoreTest, APlainOldTicketIsReadAndSealedAtTheNextSave) {
    put_plain_ticket("127.0.0.1:7000", "demo", "old-plain");
    EXPECT_EQ(query_login_ticket(*tickets, "127.0.0.1:7000", "demo")->uid, "old-plain");

    EXPECT_EQ(save_login_ticket(*tickets, "127.0.0.1:7000", "demo", "new-ticket").value_or(-1), 1);
    const auto rows = stored_tickets(*tickets);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].uid.starts_with("hvseal1:"));
    EXPECT_EQ(query_login_ticket(*tickets, "127.0.0.1:7000", "demo")->uid, "new-ticket");
}

// A value sealed under a different key store fails to unseal, and the query reports no rows, as
// for a missing ticket. The save then overwrites that row instead of adding one.
TEST_F(LoginStoreTest, AnUnsealableTicketCountsAsNoneAndIsReplacedInPlace) {
    // Sealed under another user's key, as in a store copied from elsewhere.
    auto elsewhere = std::make_shared<hvui::test::MemoryKeyStore>();
    auto foreign = TicketSealer({elsewhere}).seal("foreign", seal_context("127.0.0.1:7000", "demo"));
    ASSERT_TRUE(foreign.has_value());
    put_plain_ticket("127.0.0.1:7000", "demo", *foreign);

    auto none = query_login_ticket(*tickets, "127.0.0.1:7000", "demo");
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().detail, "Query returned no rows");

    EXPECT_EQ(save_login_ticket(*tickets, "127.0.0.1:7000", "demo", "mine").value_or(-1), 1);
    const auto rows = stored_tickets(*tickets);
    ASSERT_EQ(rows.size(), 1u) << "replaced, never duplicated";
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(query_login_ticket(*tickets, "127.0.0.1:7000", "demo")->uid, "mine");
}

// The seal is bound to server and user through seal_context, so a sealed value copied into another
// user's row does not open.
TEST_F(LoginStoreTest, ASealedTicketOpensOnlyForItsOwnServerAndUser) {
    ASSERT_TRUE(save_login_ticket(*tickets, "127.0.0.1:7000", "demo", "t-demo").has_value());
    const auto sealed = stored_tickets(*tickets).at(0).uid;
    put_plain_ticket("127.0.0.1:7000", "mallory", sealed);
    EXPECT_FALSE(query_login_ticket(*tickets, "127.0.0.1:7000", "mallory").has_value());
}

// With two rows for one key, the query returns the lower id, and save updates both, returning 2.
// Each row then unseals to the new ticket.
TEST_F(LoginStoreTest, TwoRowsOfOneKeyAreBothUpdatedAndTheFirstIsRead) {
    put_plain_ticket("127.0.0.1:7000", "demo", "first");
    put_plain_ticket("127.0.0.1:7000", "demo", "second");
    EXPECT_EQ(query_login_ticket(*tickets, "127.0.0.1:7000", "demo")->uid, "first");
    EXPECT_EQ(save_login_ticket(*tickets, "127.0.0.1:7000", "demo", "new").value_or(-1), 2);
    const auto rows = stored_tickets(*tickets);
    ASSERT_EQ(rows.size(), 2u);
    TicketSealer& s = sealer;
    for (const auto& row : rows)
        EXPECT_EQ(s.unseal(row.uid, seal_context("127.0.0.1:7000", "demo")).value_or("?"), "new");
}

// Keys match exactly. Letter case and a trailing blank each make a distinct key, so the three
// saves each insert a row, four in all, and the original row keeps its ticket.
TEST_F(LoginStoreTest, KeysDifferingInCaseOrBlanksAreDifferentTickets) {
    ASSERT_TRUE(save_login_ticket(*tickets, "host:7000", "demo", "lower").has_value());
    struct Case {
        const char* server;
        const char* user;
    } const others[] = {{"HOST:7000", "demo"}, {"host:7000", "Demo"}, {"host:7000 ", "demo"}};
    for (const auto& other : others) {
        auto found = query_login_ticket(*tickets, other.server, other.user);
        EXPECT_FALSE(found.has_value()) << other.server << "/" << other.user;
        EXPECT_EQ(save_login_ticket(*tickets, other.server, other.user, "other").value_or(-1), 1);
    }
    EXPECT_EQ(stored_tickets(*tickets).size(), 4u);
    EXPECT_EQ(query_login_ticket(*tickets, "host:7000", "demo")->uid, "lower");
}

// When the sealer's key store fails, save returns that store's error text and writes nothing. A
// plain row already there is left untouched as well.
TEST_F(LoginStoreTest, ATicketThatCannotBeSealedIsNotStored) {
    TicketSealer nowhere({std::make_shared<hvui::test::SilentKeyStore>("no place for the key")});
    auto saved = save_login_ticket(*tickets, "127.0.0.1:7000", "demo", "t", nowhere);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().detail, "no place for the key");
    EXPECT_TRUE(stored_tickets(*tickets).empty());

    put_plain_ticket("127.0.0.1:7000", "demo", "old-plain");
    ASSERT_FALSE(save_login_ticket(*tickets, "127.0.0.1:7000", "demo", "new", nowhere).has_value());
    EXPECT_EQ(stored_tickets(*tickets).at(0).uid, "old-plain") << "the old row is left as it was";
}

// Only the database and the key file outlast the reopening: a fresh sealer reading the same key
// file opens the ticket saved earlier.
TEST_F(LoginStoreTest, TheTicketSurvivesReopeningTheStores) {
    ASSERT_TRUE(save_login_ticket(*tickets, "127.0.0.1:7000", "demo", "kept").has_value());
    tickets.reset();
    auto reopened = hvlib::db::login::open_login_ticket();
    ASSERT_TRUE(reopened.has_value());
    TicketSealer fresh({std::make_shared<KeyFileStore>(home.store_dir() / "ticket.key")});
    EXPECT_EQ(query_login_ticket(*reopened, "127.0.0.1:7000", "demo", fresh)->uid, "kept");
}

// add_login_history returns 1 for an inserted row. The first row added to an empty history becomes
// the default, and the second does not.
TEST_F(LoginStoreTest, TheFirstHistoryRowBecomesTheDefaultAndLaterOnesDoNot) {
    EXPECT_EQ(add_login_history(*logins, "s:1", "demo", "ws1").value_or(-1), 1);
    EXPECT_EQ(add_login_history(*logins, "s:1", "demo", "ws2").value_or(-1), 1);
    EXPECT_EQ(history(*logins),
              (std::vector<LoginHistoryRow>{{1, "s:1", "demo", "ws1", 1}, {2, "s:1", "demo", "ws2", 0}}));
}

// Adding a row that already exists returns 0 and changes nothing, including which row is the
// default.
TEST_F(LoginStoreTest, AnExistingHistoryRowIsLeftAlone) {
    ASSERT_TRUE(add_login_history(*logins, "s:1", "demo", "ws1").has_value());
    ASSERT_TRUE(add_login_history(*logins, "s:1", "demo", "ws2").has_value());
    ASSERT_TRUE(hvlib::db::login::set_default_login(*logins, 2).has_value());
    for (const char* workspace : {"ws1", "ws2"})
        EXPECT_EQ(add_login_history(*logins, "s:1", "demo", workspace).value_or(-1), 0) << workspace;
    EXPECT_EQ(history(*logins),
              (std::vector<LoginHistoryRow>{{1, "s:1", "demo", "ws1", 0}, {2, "s:1", "demo", "ws2", 1}}));
}

// Lookup on all three fields is exact. A blank workspace, an upper-case server and an upper-case
// workspace each match nothing and fail with the no-rows text.
TEST_F(LoginStoreTest, HistoryIdsTellWorkspacesAndLetterCaseApart) {
    ASSERT_TRUE(add_login_history(*logins, "s:1", "demo", "").has_value());
    ASSERT_TRUE(add_login_history(*logins, "s:1", "demo", "ws").has_value());
    ASSERT_TRUE(add_login_history(*logins, "s:1", "Demo", "ws").has_value());
    struct Case {
        const char* server;
        const char* user;
        const char* workspace;
        std::optional<std::int64_t> id;
    } const cases[] = {
        {"s:1", "demo", "", 1},
        {"s:1", "demo", "ws", 2},
        {"s:1", "Demo", "ws", 3},
        {"s:1", "demo", " ", std::nullopt},
        {"S:1", "demo", "ws", std::nullopt},
        {"s:1", "demo", "WS", std::nullopt},
    };
    for (const auto& c : cases) {
        auto id = query_login_history_id(*logins, c.server, c.user, c.workspace);
        if (c.id) {
            EXPECT_EQ(id.value_or(-1), *c.id) << c.server << "/" << c.user << "/" << c.workspace;
        } else {
            ASSERT_FALSE(id.has_value());
            EXPECT_EQ(id.error().detail, "Query returned no rows");
        }
    }
}

// With the table dropped, the add fails and passes SQLite's message on unchanged.
TEST_F(LoginStoreTest, AHistoryThatCannotBeReadReportsSQLitesText) {
    ASSERT_TRUE(logins->execute("drop table login_history").has_value());
    auto added = add_login_history(*logins, "s:1", "demo", "ws");
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(added.error().detail, "no such table: login_history");
}

} // namespace
