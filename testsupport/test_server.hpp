#pragma once

// TestServer: a Halvern server for tests, on real loopback TCP.
//
//   auto server = hvtest::TestServer::start().value();     // 127.0.0.1, free port
//   server->add_user("alice", "secret");
//   std::string uid = server->login("alice");              // a valid ticket
//   server->add_workspace("ws", "alice", "/tmp/ws");       // mapping "//    -->     ./"
//   server->submit_file("//depot/a.txt", "hello\n");       // version 1 in a new change
//   ... run a client command against server->address() with user "alice" and uid ...
//   server->wait_until_idle();                             // every conversation is over
//   auto req = server->last_request(hvtest::Command::Sync);
//   EXPECT_EQ(req->json["force"], false);
//
// The server speaks the server side of every command code with its own codec
// (frames, envelopes, zstd bodies, the Base64 sync list) and keeps a small
// repository in memory, so that commands have effects that tests can observe
// through inspect()/snapshot() and the query helpers.
//
// Login: an empty password with a valid ticket gives Ok; an empty password
// without one gives an Error whose text contains "password"; the right password
// gives Ok with a new ticket in the detail. Every other request must carry a
// user and a ticket that belong together, or it is refused with an Error.
// Requests are checked strictly: every field present, of its type, in its order.
//
// Behaviour worth knowing (the server's own choices where the client's side
// leaves them open):
// - Workspace roots are handed out with one trailing "/", so the default
//   mapping "//    -->     ./" puts //depot/a.txt at <root>/depot/a.txt.
//   Listing workspaces (0x32) gives the caller's own workspaces only.
// - Paths in requests may be arc paths ("//..."), local paths under the
//   workspace's mapping, or folders (a trailing "/": everything below).
//   A non-empty rgx is an ECMAScript regular expression searched in arc paths.
// - A pending of 0 or less in add, edit, delete and move-to-pending makes a
//   new pending; submit with pending -1 takes every file the user has opened
//   in that workspace. Locking needs the file opened in one of the user's
//   pendings. Sync file specs may end in "#<version>" or "@<change>".
// - Administration (adding and deleting users, groups, permissions, erase,
//   and listing users and groups) needs membership of the group
//   "admin". A user's groups value may begin with a mode: ":!" for the whole
//   list, ":+" to add to the groups the account has (group_value.hpp).
//   Permissions: the most specific entry of the user's groups decides; no
//   entry means Write.
// - Replies the client only logs: Warning for each skipped path, an Ok note
//   before the Recv of edit and delete, an Info list before a submit's list.
//
// Faults: each scripted fault applies to the next request (of one command, when
// given) and is used up by it. See the fault helpers below.
//
// Recording: every request is kept raw (header bytes and JSON text), with every
// message the client sent after it, every message the server sent, and the
// protocol faults the server noticed in the client's messages (`errors`).
//
// Thread safety: every public function may be called from any thread while
// connections are served.

#include "hvlib/src/error.hpp"
#include "testsupport/repository.hpp"
#include "testsupport/socket.hpp"
#include "testsupport/wire.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace hvtest {

using Json = nlohmann::ordered_json;
using wire::Flag;

// The second header byte of a request.
enum class Command : std::uint8_t {
    Add = 0x01,
    NewPending = 0x02,
    UpdateDescription = 0x03,
    DeletePending = 0x04,
    ListChangeIds = 0x05,
    QueryChanges = 0x06,
    ChangeFiles = 0x07,
    Delete = 0x08,
    Edit = 0x09,
    Erase = 0x0a,
    Find = 0x0b,
    AddGroup = 0x0c,
    DeleteGroup = 0x0d,
    EditGroup = 0x0e,
    GetGroup = 0x0f,
    ListGroups = 0x10,
    History = 0x11,
    Lock = 0x14,
    Login = 0x15,
    Logout = 0x16,
    List = 0x17,
    MoveToPending = 0x18,
    PendingFiles = 0x19,
    AddPrivilege = 0x1a,
    DeletePrivilege = 0x1b,
    EditPrivilege = 0x1c,
    ListPrivileges = 0x1e,
    Revert = 0x1f,
    Shelve = 0x20,
    ListShelved = 0x21,
    Unshelve = 0x22,
    GetShelved = 0x23,
    Status = 0x24,
    Submit = 0x25,
    Sync = 0x26,
    Unlock = 0x27,
    AddUser = 0x29,
    DeleteUser = 0x2a,
    EditUser = 0x2b,
    GetUser = 0x2c,
    ListUsers = 0x2d,
    NewWorkspace = 0x2e,
    DeleteWorkspace = 0x2f,
    EditWorkspace = 0x30,
    GetWorkspace = 0x31,
    ListWorkspaces = 0x32,
};

// The text the server answers a login without password and without a valid
// ticket with; the client looks for "password" in it.
inline constexpr std::string_view kPasswordRequired = "password required, please login with your password";
inline constexpr std::string_view kWrongPassword = "login failed: wrong user name or password";
inline constexpr std::string_view kInvalidTicket = "invalid login ticket, please login again";
inline constexpr std::string_view kNotAdmin = "permission denied, only an administrator can do this";
inline constexpr std::string_view kDefaultMapping = "//    -->     ./";

struct Reply {
    Flag flag = Flag::Ok;
    std::string detail;
    friend bool operator==(const Reply&, const Reply&) = default;
};

// How an outgoing transfer is spoiled.
enum class Corruption {
    CheckText, // one hex digit of the end frame's check text changed: "nonequal file hash."
    Total,     // the end frame's total one too high: "nonequal size."
    Mark,      // the first frame's mark changed: "content mark error."
    Length,    // the first frame's length set to 8193: "invalid size."
    IsEnd,     // the first frame's is_end set to 2: "unknown is_end value."
};

struct Fault {
    std::optional<Command> command; // only the next request of this command; any when empty
    std::vector<Reply> first;       // sent right after the request was read
    enum class Then { Handle, Close, Stall } then = Then::Handle;
    std::optional<std::size_t> close_after_bytes;     // of everything the server sends
    std::optional<std::size_t> close_after_transfers; // messages and file bodies sent, then close
    std::optional<std::size_t> corrupt_transfer;      // index (from 0) of the outgoing transfer to spoil
    Corruption corruption = Corruption::CheckText;
    bool wrong_ids = false; // sync file headers and get-shelved indexes off by one (sync: +1000)
    // Sync: a file's header goes out only once the report of every file
    // installed before it has come, as a server that answers in lock step
    // would have it. A report that does not come within 10 s fails the sync.
    bool await_each_report = false;
    std::chrono::milliseconds delay{0}; // a pause after reading the request, before anything is sent
    // Runs on the session's thread before the request is served (after `first`);
    // a test holds an answer back with it, and must let it return.
    std::function<void()> before_answer;
    // Submit and shelve: runs on the session's thread once the client's list
    // of content hashes has been read, before it is answered, so that a test
    // changes the local files after the client hashed them and before it
    // sends them.
    std::function<void()> after_hashes;
    // Submit and shelve: runs on the session's thread once the first data
    // frame of an uploaded body has been read and before the rest of it is,
    // with the number of the body (from 0) in the conversation.
    std::function<void(std::size_t)> inside_body;
    // Submit and shelve: runs on the session's thread once the server has
    // taken the change, before it answers, so that a test can look at what
    // the client does while it waits for that answer.
    std::function<void()> after_taken;
    // Submit and shelve: how the server ends once every file arrived whole.
    enum class Last {
        Answer,     // takes the change and answers with its record
        Close,      // takes the change and closes the connection without a word
        Reset,      // takes the change and resets the connection
        Unreadable, // takes the change and answers Recv with a text that is no record
        Refuse,     // takes nothing and answers Error with scripted_refusal
    } last = Last::Answer;
    // The connection's buffers made small (shrink_buffers), so that a client
    // that finds the connection full has sent little more than the server read.
    bool small_buffers = false;
};

// The server's text where a fault has it refuse a change once every file arrived.
inline constexpr std::string_view scripted_refusal = "the change is refused once every file arrived";
// The detail of its Recv where a fault has it answer a change with no record.
inline constexpr std::string_view unreadable_answer = "{\"change\": ";

struct RecordedMessage {
    enum class Kind { Message, FileBody };
    Kind kind = Kind::Message;
    std::vector<std::uint8_t> raw; // the payload as it travelled (compressed for a body)
    std::string text;              // a message's payload as text; a body's decompressed contents
    std::optional<Flag> flag;      // set when the message is an envelope
    std::string detail;            // the envelope's detail
};

struct RecordedRequest {
    std::uint8_t code = 0;
    std::vector<std::uint8_t> raw; // the whole request payload: 0x03, code, JSON text
    std::string json_text;
    Json json;                               // null when the text is not JSON
    std::vector<RecordedMessage> follow_ups; // what the client sent after the request, in order
    std::vector<RecordedMessage> replies;    // what the server sent, in order
    std::vector<std::string> errors;         // faults the server found in what the client sent
    bool finished = false;                   // the conversation is over
    // A submit or shelve whose change the server took: every file arrived
    // whole, and the repository holds the change, whatever became of the
    // answer.
    bool taken = false;

    [[nodiscard]] std::vector<Reply> reply_messages() const;
};

class TestServer;

// Where a session thread waits for the test: the thread comes to it (and
// says so) and goes on once the test opens it. Shared by the holds below.
class HoldGate {
  public:
    // On the session's thread: marks the gate reached, then waits until it
    // is open.
    void wait_here();
    // Waits until a thread came to the gate; false when none did within
    // `longest`.
    [[nodiscard]] bool reached(std::chrono::milliseconds longest);
    void open();

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_open = false;
};

// Holds back the answer to the next request (of `command`, when given) until
// the test lets it go, so that what the client shows while it waits can be
// looked at for as long as the test needs, however slowly a busy machine runs:
//
//   hvtest::AnswerHold hold(*server, Command::QueryChanges);
//   ... start the request, check what shows while it waits ...
//   hold.release();                                        // the answer goes
//
// The answer also goes when the hold is destroyed, so that a test that fails
// early leaves no server thread waiting.
class AnswerHold {
  public:
    explicit AnswerHold(TestServer& server, std::optional<Command> command = {});
    ~AnswerHold();
    AnswerHold(const AnswerHold&) = delete;
    AnswerHold& operator=(const AnswerHold&) = delete;

    void release();

  private:
    std::shared_ptr<HoldGate> m_gate = std::make_shared<HoldGate>();
};

// Holds an upload inside one of its file bodies: the server reads the first
// data frame of the body numbered `body` (from 0) and no further until the
// test lets it go, on a connection whose buffers are small. The client has
// then read the file and is still sending its body:
//
//   hvtest::BodyHold hold(*server, Command::Submit, 1);
//   ... start the submit on another thread ...
//   ASSERT_TRUE(hold.reached());                           // the body has begun
//   ... change the file while its body goes ...
//   hold.release();
//
// NOTE: the client is still inside the body only when the body is larger than
// what the connection and the client's own gathering of its writes can hold
// beyond that frame, at most about 180 KiB: a file of 250 KiB that does not
// compress. The server goes on
// reading when the hold is destroyed, so that a test that fails early leaves
// no server thread waiting.
class BodyHold {
  public:
    BodyHold(TestServer& server, Command command, std::size_t body);
    ~BodyHold();
    BodyHold(const BodyHold&) = delete;
    BodyHold& operator=(const BodyHold&) = delete;

    // Waits until the server holds the body; false when it did not within
    // `longest`.
    [[nodiscard]] bool reached(std::chrono::milliseconds longest = std::chrono::seconds(20));
    void release();

  private:
    std::shared_ptr<HoldGate> m_gate = std::make_shared<HoldGate>();
};

struct SubmitOptions {
    std::string user = "tester";
    std::string host = "testhost";
    std::string workspace = "";
    std::string desc = "";
};

class Session;

class TestServer {
  public:
    // Listens on host:port (port 0 picks a free one) and serves at once.
    [[nodiscard]] static hvlib::Result<std::unique_ptr<TestServer>>
    start(const std::string& host = "127.0.0.1", std::uint16_t port = 0);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // "127.0.0.1:<port>", the server text a client is given.
    [[nodiscard]] std::string address() const;
    [[nodiscard]] std::uint16_t port() const { return m_port; }
    // Stops accepting, ends every open connection and joins every thread.
    void stop();

    // --- users, groups and permissions ---
    // Members of the group "admin" may run the administration commands.
    void add_user(const std::string& name, const std::string& password, std::vector<std::string> groups = {});
    // A ticket as a password login would hand out.
    [[nodiscard]] std::string login(const std::string& user);
    [[nodiscard]] bool ticket_is_valid(const std::string& user, const std::string& uid) const;
    void add_group(const std::string& name, std::vector<std::string> parents = {});
    // Permission: "NoAccess", "Access", "Read", "Edit", "Write" or "Admin".
    std::int64_t add_privilege(const std::string& group, const std::string& permission,
                               const std::string& path, const std::string& comment = "");

    // --- workspaces and files ---
    // root as a client would send it; the server hands it out with a trailing "/".
    void add_workspace(const std::string& name, const std::string& owner, const std::string& root,
                       const std::string& mapping = std::string(kDefaultMapping),
                       const std::string& desc = "");
    // A new version of an arc file in a new submitted change; returns the change.
    std::int64_t submit_file(const std::string& arc, const std::string& contents,
                             const SubmitOptions& opt = {});
    // A new version of an arc file known by its content identity and size
    // alone, in a new submitted change; returns the change. For a file too
    // large to keep, of which the server is only asked what it holds.
    std::int64_t submit_identity(const std::string& arc, const std::string& hash, std::int64_t size,
                                 const SubmitOptions& opt = {});
    // A delete version of an arc file in a new submitted change; returns the change.
    std::int64_t delete_arc_file(const std::string& arc, const SubmitOptions& opt = {});
    // A new pending of (user, workspace); returns its number.
    std::int64_t add_pending(const std::string& user, const std::string& workspace,
                             const std::string& desc = "");
    // op: "add", "edit" or "delete".
    void open_file(std::int64_t pending, const std::string& arc, const std::string& op = "edit");
    void shelve_file(std::int64_t pending, const std::string& arc, const std::string& contents);
    void lock_file(std::int64_t pending, const std::string& arc);
    // What a workspace holds of a file (as after a sync that installed it).
    void set_have(const std::string& workspace, const std::string& arc, std::int64_t version,
                  std::int64_t mod_time);

    // --- looking at the repository ---
    // Runs f on the repository under the server's lock.
    template <class F> auto inspect(F&& f) const {
        std::lock_guard lock(m_mutex);
        return f(static_cast<const Repository&>(m_repo));
    }
    // Runs f on the repository under the server's lock, to set up data that
    // the helpers above cannot make (a ring of parent groups, large ids).
    template <class F> auto change_repository(F&& f) {
        std::lock_guard lock(m_mutex);
        return f(m_repo);
    }
    [[nodiscard]] Repository snapshot() const {
        return inspect([](const Repository& r) { return r; });
    }
    // Contents of a version (0: the latest); none for a missing file or a delete.
    [[nodiscard]] std::optional<std::string> file_contents(const std::string& arc,
                                                           std::int64_t version = 0) const;
    [[nodiscard]] std::int64_t latest_version(const std::string& arc) const;
    [[nodiscard]] std::optional<HaveRecord> have(const std::string& workspace, const std::string& arc) const;
    // arc path -> op of the files opened in a pending.
    [[nodiscard]] std::map<std::string, std::string> opened_files(std::int64_t pending) const;
    // arc path -> contents of the files shelved in a pending.
    [[nodiscard]] std::map<std::string, std::string> shelved_files(std::int64_t pending) const;
    [[nodiscard]] std::optional<Lock> lock_of(const std::string& arc) const;

    // --- faults, each for the next request (of `command`, when given) ---
    void add_fault(Fault fault);
    // Answer Error with this text and close.
    void fail_next_reply(std::string text, std::optional<Command> command = {});
    // Answer exactly these messages and close.
    void reply_next_with(std::vector<Reply> replies, std::optional<Command> command = {});
    // Send this message first, then serve the request as usual.
    void send_first(Flag flag, std::string detail, std::optional<Command> command = {});
    // Read the request and never answer (until the client closes or the server stops).
    void stall_next_reply(std::optional<Command> command = {});
    // Read the request, pause, then serve it as usual: a slow server.
    void delay_next_reply(std::chrono::milliseconds pause, std::optional<Command> command = {});
    // From now on, read every request and never answer: a server that
    // accepts and falls silent. Requests are still recorded.
    void fall_silent();
    // Read the request and close without a word.
    void close_next_without_reply(std::optional<Command> command = {});
    void close_after_bytes(std::size_t bytes, std::optional<Command> command = {});
    void close_after_transfers(std::size_t transfers, std::optional<Command> command = {});
    void corrupt_transfer(std::size_t index, Corruption how = Corruption::CheckText,
                          std::optional<Command> command = {});
    void send_wrong_ids(std::optional<Command> command = {});
    [[nodiscard]] std::size_t pending_fault_count() const;

    // --- recorded requests ---
    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] std::optional<RecordedRequest> last_request(Command command) const;
    [[nodiscard]] std::vector<RecordedRequest> requests_of(Command command) const;
    void clear_requests();
    // Waits until every connection has ended, that is until each client has
    // closed its side (the server ends its own side when a conversation is
    // over); false when the deadline passed.
    bool wait_until_idle(std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;
    // Polls until at least n requests arrived; false when the deadline passed.
    bool wait_for_requests(std::size_t n,
                           std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

  private:
    friend class Session;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    TestServer(UniqueFd listener, UniqueFd wake, std::uint16_t port, std::string host);
    void accept_loop();
    void reap_workers(bool all);

    // Session services, all under m_mutex.
    // Records a request and, in the same step, takes the first fault scripted
    // for its code (when it is a request at all).
    std::pair<std::size_t, std::optional<Fault>> admit(RecordedRequest record, bool take_fault);
    void update_record(std::size_t index, const std::function<void(RecordedRequest&)>& change);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Repository m_repo;
    std::deque<Fault> m_faults;
    bool m_silent = false;
    std::vector<RecordedRequest> m_records;
    std::size_t m_records_base = 0; // record numbers stay valid across clear_requests()
    std::set<int> m_live_fds;
    std::size_t m_active = 0;
    bool m_stopping = false;

    UniqueFd m_listener;
    UniqueFd m_wake;
    std::uint16_t m_port = 0;
    std::string m_host;
    std::thread m_accept;
    std::mutex m_workers_mutex;
    std::list<Worker> m_workers;
};

} // namespace hvtest
