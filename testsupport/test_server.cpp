/*
 * Runs the test server. start() binds a listener, adds the admin group and starts an accept
 * thread, which gives each accepted connection its own worker thread running a Session. Sessions
 * report back through admit() and update_record(). The repository, the fault queue, the records
 * and the connection counts all sit under m_mutex, and m_changed is notified whenever records or
 * the active count change, so that the wait helpers wake. The fixture helpers write straight into
 * the in-memory Repository, and the fault helpers queue Fault entries that matching requests use
 * up one at a time. stop() wakes the accept loop through an eventfd, shuts down the live sockets
 * and joins every worker.
 */
#include "testsupport/test_server.hpp"

#include "hvlib/src/platform/system.hpp"
#include "testsupport/content.hpp"
#include "testsupport/session.hpp"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hvtest {

// Keeps only the server messages that carried an envelope flag and drops the rest, such as file
// bodies, so that a test compares a plain list of flag and detail.
std::vector<Reply> RecordedRequest::reply_messages() const {
    std::vector<Reply> out;
    for (const RecordedMessage& m : replies) {
        if (m.flag) out.push_back({*m.flag, m.detail});
    }
    return out;
}

hvlib::Result<std::unique_ptr<TestServer>> TestServer::start(const std::string& host, std::uint16_t port) {
    auto listener = listen_tcp(host, port);
    if (!listener) return std::unexpected(listener.error());
    auto bound = bound_port(listener->get());
    if (!bound) return std::unexpected(bound.error());
    // This eventfd is the second descriptor in accept_loop's poll; stop() writes to it to end the
    // loop.
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC));
    if (!wake) return std::unexpected(hvlib::platform::os_error(errno));
    // The constructor is private, so the object is made with new rather than make_unique.
    std::unique_ptr<TestServer> server(new TestServer(std::move(*listener), std::move(wake), *bound, host));
    {
        // The admin group exists before the accept thread starts, so even the first request can
        // find it.
        std::lock_guard lock(server->m_mutex);
        Group admin;
        admin.name = std::string(kAdminGroup);
        admin.desc = "administrators";
        admin.time = now_millis();
        server->m_repo.groups[admin.name] = admin;
    }
    // stop(), which the destructor also calls, joins this thread before the object goes, so the
    // raw pointer stays valid for as long as the loop runs.
    server->m_accept = std::thread([s = server.get()] { s->accept_loop(); });
    return server;
}

TestServer::TestServer(UniqueFd listener, UniqueFd wake, std::uint16_t port, std::string host)
    : m_listener(std::move(listener)), m_wake(std::move(wake)), m_port(port), m_host(std::move(host)) {}

TestServer::~TestServer() {
    stop();
}

std::string TestServer::address() const {
    return m_host + ":" + std::to_string(m_port);
}

void TestServer::stop() {
    {
        std::lock_guard lock(m_mutex);
        // The flag is checked under the lock, so a second call, such as the destructor's after an
        // explicit stop(), returns at once.
        if (m_stopping) return;
        m_stopping = true;
    }
    std::uint64_t one = 1;
    // Writing 1 makes the eventfd readable, which wakes the poll in accept_loop.
    [[maybe_unused]] ssize_t n = ::write(m_wake.get(), &one, sizeof(one));
    // The accept thread is joined before the sweep of sockets below, so no new socket can join
    // m_live_fds after the sweep.
    if (m_accept.joinable()) m_accept.join();
    {
        std::lock_guard lock(m_mutex);
        // Each socket is shut down but not closed: the worker still owns it and closes it itself,
        // and the shutdown makes the session's pending socket calls return.
        for (int fd : m_live_fds)
            ::shutdown(fd, SHUT_RDWR);
    }
    // With all set, every worker is joined whether or not it has finished, which waits for each
    // session to end.
    reap_workers(true);
}

void TestServer::accept_loop() {
    while (true) {
        pollfd fds[2] = {{m_listener.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
        // The timeout of -1 means only a connection or the wake event ends the wait.
        int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            // EINTR is retried; any other poll error ends the loop, and no further connections are
            // accepted.
            if (errno == EINTR) continue;
            return;
        }
        // Any event on the wake descriptor ends the loop before a waiting connection is looked at.
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        int fd = ::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Joining finished workers on each new connection keeps m_workers from growing over a long
        // test.
        reap_workers(false);
        {
            std::lock_guard lock(m_mutex);
            // stop() may have set the flag after the poll returned; the new socket is then closed
            // here instead of getting a worker.
            if (m_stopping) {
                ::close(fd);
                return;
            }
            m_live_fds.insert(fd);
            // m_active counts live sessions; wait_until_idle waits for it to reach zero.
            ++m_active;
        }
        // The worker sets this flag as its last step, and reap_workers(false) joins only workers
        // whose flag is set.
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread worker([this, fd, done] {
            Session session(*this, fd);
            session.run();
            {
                std::lock_guard lock(m_mutex);
                // Erasing the descriptor and closing it under the lock means stop() never shuts
                // down a descriptor number that is already closed and may have been reused.
                m_live_fds.erase(fd);
                ::close(fd);
                --m_active;
            }
            m_changed.notify_all();
            done->store(true);
        });
        // The worker is registered after it starts; if it has already finished by then, its flag
        // is set and the next reap joins it.
        std::lock_guard lock(m_workers_mutex);
        m_workers.push_back({std::move(worker), done});
    }
}

void TestServer::reap_workers(bool all) {
    std::list<Worker> finished;
    {
        std::lock_guard lock(m_workers_mutex);
        // Matching workers are moved out under the lock and joined after it is released, so a long
        // join never keeps accept_loop from registering a new worker.
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (all || it->done->load()) {
                // The next position is saved first: after the splice, it points into finished, and
                // advancing it would walk that list.
                auto next = std::next(it);
                finished.splice(finished.end(), m_workers, it);
                it = next;
            } else {
                ++it;
            }
        }
    }
    for (Worker& w : finished)
        w.thread.join();
}

// ---------------------------------------------------------------- sessions

std::pair<std::size_t, std::optional<Fault>> TestServer::admit(RecordedRequest record, bool take_fault) {
    // Recording the request and taking its fault in one locked step keeps two sessions from taking
    // the same fault. The returned number is global: after clear_requests() has dropped 3 records,
    // the first new record gets 3.
    std::pair<std::size_t, std::optional<Fault>> out;
    {
        std::lock_guard lock(m_mutex);
        // Silence takes precedence over scripted faults: every request gets a Stall, and m_faults
        // is left untouched.
        if (take_fault && m_silent) {
            Fault silence;
            silence.then = Fault::Then::Stall;
            out.second = silence;
        } else if (take_fault) {
            // The earliest queued fault that names no command, or names this request's code, is
            // used and removed. With faults [Sync, any] queued, a Login request skips the Sync
            // fault and uses the other one.
            auto it = std::find_if(m_faults.begin(), m_faults.end(), [&](const Fault& f) {
                return !f.command || static_cast<std::uint8_t>(*f.command) == record.code;
            });
            if (it != m_faults.end()) {
                out.second = *it;
                m_faults.erase(it);
            }
        }
        // Records are kept whether or not a fault was taken.
        m_records.push_back(std::move(record));
        out.first = m_records_base + m_records.size() - 1;
    }
    m_changed.notify_all();
    return out;
}

void TestServer::update_record(std::size_t index, const std::function<void(RecordedRequest&)>& change) {
    {
        std::lock_guard lock(m_mutex);
        // NOTE: clear_requests() may have dropped the record meanwhile.
        if (index >= m_records_base && index - m_records_base < m_records.size()) {
            // Record number 5 with a base of 3 is m_records[2]; the check above subtracts only
            // after index >= m_records_base, so it cannot wrap.
            change(m_records[index - m_records_base]);
        }
    }
    m_changed.notify_all();
}

// ---------------------------------------------------------------- fixtures

void TestServer::add_user(const std::string& name, const std::string& password,
                          std::vector<std::string> groups) {
    std::lock_guard lock(m_mutex);
    User u;
    u.name = name;
    u.password = password;
    u.groups = std::move(groups);
    u.edited_user = "tester";
    u.edited_host = "testhost";
    u.time = now_millis();
    // Storing by name replaces an earlier user of the same name.
    m_repo.users[name] = u;
}

std::string TestServer::login(const std::string& user) {
    std::lock_guard lock(m_mutex);
    // The ticket is issued under the same lock that ticket_is_valid and the sessions' checks read
    // it under.
    return m_repo.issue_ticket(user);
}

bool TestServer::ticket_is_valid(const std::string& user, const std::string& uid) const {
    std::lock_guard lock(m_mutex);
    auto it = m_repo.tickets.find(uid);
    // A ticket is valid only when it exists and belongs to this user; another user's ticket fails.
    return it != m_repo.tickets.end() && it->second == user;
}

void TestServer::add_group(const std::string& name, std::vector<std::string> parents) {
    std::lock_guard lock(m_mutex);
    Group g;
    g.name = name;
    g.parents = std::move(parents);
    g.edited_user = "tester";
    g.edited_host = "testhost";
    g.time = now_millis();
    m_repo.groups[name] = g;
}

std::int64_t TestServer::add_privilege(const std::string& group, const std::string& permission,
                                       const std::string& path, const std::string& comment) {
    std::lock_guard lock(m_mutex);
    Privilege p;
    // Ids come from the repository's counter, so repeating the same group, permission and path
    // still adds a new entry with a new id.
    p.id = m_repo.next_privilege_id++;
    p.group_name = group;
    p.permission = permission;
    p.path = path;
    p.comment = comment;
    p.user = "tester";
    p.host = "testhost";
    p.time = now_millis();
    m_repo.privileges[p.id] = p;
    return p.id;
}

void TestServer::add_workspace(const std::string& name, const std::string& owner, const std::string& root,
                               const std::string& mapping, const std::string& desc) {
    std::lock_guard lock(m_mutex);
    Workspace w;
    w.id = m_repo.next_workspace_id++;
    w.name = name;
    w.root = root;
    w.mapping = mapping;
    w.description = desc;
    w.user = owner;
    w.host = "testhost";
    w.time = now_millis();
    // Adding a name that already exists replaces that workspace under a new id and with no have
    // records.
    m_repo.workspaces[name] = w;
}

namespace {

// A new version of an arc file in a new submitted change, under the server's lock.
std::int64_t submit_version(Repository& repo, const std::string& arc, const std::string& hash,
                            std::int64_t size, const SubmitOptions& opt) {
    auto f = repo.files.find(arc);
    // "add" when the file is unknown or its latest version is a delete, otherwise "edit": submit,
    // delete, submit gives add, delete, add.
    std::string op = f == repo.files.end() || f->second.latest_is_deleted() ? "add" : "edit";
    std::int64_t change = repo.new_change(ChangeStatus::Submitted, opt.user, opt.host, opt.workspace,
                                          opt.desc.empty() ? op + " " + arc : opt.desc);
    repo.commit_version(arc, op, hash, size, change, opt.user, opt.host, opt.workspace);
    return change;
}

} // namespace

std::int64_t TestServer::submit_file(const std::string& arc, const std::string& contents,
                                     const SubmitOptions& opt) {
    std::lock_guard lock(m_mutex);
    // Whatever store_content returns for the body is recorded as the version's hash.
    return submit_version(m_repo, arc, m_repo.store_content(contents),
                          static_cast<std::int64_t>(contents.size()), opt);
}

std::int64_t TestServer::submit_identity(const std::string& arc, const std::string& hash, std::int64_t size,
                                         const SubmitOptions& opt) {
    std::lock_guard lock(m_mutex);
    // No body is stored, so file_contents gives none for this version unless something with the
    // same hash was stored.
    return submit_version(m_repo, arc, hash, size, opt);
}

std::int64_t TestServer::delete_arc_file(const std::string& arc, const SubmitOptions& opt) {
    std::lock_guard lock(m_mutex);
    std::int64_t change = m_repo.new_change(ChangeStatus::Submitted, opt.user, opt.host, opt.workspace,
                                            opt.desc.empty() ? "delete " + arc : opt.desc);
    // A delete version carries an empty hash and a size of 0.
    m_repo.commit_version(arc, "delete", "", 0, change, opt.user, opt.host, opt.workspace);
    return change;
}

std::int64_t TestServer::add_pending(const std::string& user, const std::string& workspace,
                                     const std::string& desc) {
    std::lock_guard lock(m_mutex);
    return m_repo.new_change(ChangeStatus::Pending, user, "testhost", workspace, desc);
}

void TestServer::open_file(std::int64_t pending, const std::string& arc, const std::string& op) {
    std::lock_guard lock(m_mutex);
    // operator[] makes an empty change for an unknown pending number instead of failing;
    // shelve_file, lock_file and set_have likewise create missing entries.
    m_repo.changes[pending].opened[arc] = op;
}

void TestServer::shelve_file(std::int64_t pending, const std::string& arc, const std::string& contents) {
    std::lock_guard lock(m_mutex);
    m_repo.changes[pending].shelved[arc] = m_repo.store_content(contents);
}

void TestServer::lock_file(std::int64_t pending, const std::string& arc) {
    std::lock_guard lock(m_mutex);
    const Change& c = m_repo.changes[pending];
    // The lock takes its user, host and workspace from the pending change.
    m_repo.locks[arc] = Lock{pending, c.user, c.host, c.workspace};
}

void TestServer::set_have(const std::string& workspace, const std::string& arc, std::int64_t version,
                          std::int64_t mod_time) {
    std::lock_guard lock(m_mutex);
    m_repo.workspaces[workspace].have[arc] = HaveRecord{version, mod_time};
}

std::optional<std::string> TestServer::file_contents(const std::string& arc, std::int64_t version) const {
    std::lock_guard lock(m_mutex);
    auto f = m_repo.files.find(arc);
    if (f == m_repo.files.end()) return std::nullopt;
    // Version 0 means the latest; valid numbers are 1 to the count of versions, stored at index
    // v-1. With 3 versions, 4 or -1 gives none.
    std::int64_t v = version == 0 ? f->second.latest().version : version;
    if (v < 1 || v > static_cast<std::int64_t>(f->second.versions.size())) return std::nullopt;
    const FileVersion& fv = f->second.versions[static_cast<std::size_t>(v - 1)];
    // A delete version has no contents.
    if (fv.op == "delete") return std::nullopt;
    auto c = m_repo.contents.find(fv.hash);
    // A hash whose body was never stored, as after submit_identity, gives none.
    if (c == m_repo.contents.end()) return std::nullopt;
    return c->second;
}

std::int64_t TestServer::latest_version(const std::string& arc) const {
    std::lock_guard lock(m_mutex);
    auto f = m_repo.files.find(arc);
    return f == m_repo.files.end() ? 0 : f->second.latest().version;
}

std::optional<HaveRecord> TestServer::have(const std::string& workspace, const std::string& arc) const {
    std::lock_guard lock(m_mutex);
    auto w = m_repo.workspaces.find(workspace);
    if (w == m_repo.workspaces.end()) return std::nullopt;
    auto h = w->second.have.find(arc);
    if (h == w->second.have.end()) return std::nullopt;
    return h->second;
}

std::map<std::string, std::string> TestServer::opened_files(std::int64_t pending) const {
    std::lock_guard lock(m_mutex);
    auto c = m_repo.changes.find(pending);
    return c == m_repo.changes.end() ? std::map<std::string, std::string>{} : c->second.opened;
}

std::map<std::string, std::string> TestServer::shelved_files(std::int64_t pending) const {
    std::lock_guard lock(m_mutex);
    std::map<std::string, std::string> out;
    auto c = m_repo.changes.find(pending);
    if (c == m_repo.changes.end()) return out;
    for (const auto& [arc, hash] : c->second.shelved) {
        auto body = m_repo.contents.find(hash);
        // A shelved hash without a stored body gives an empty text rather than leaving the path
        // out.
        out[arc] = body == m_repo.contents.end() ? std::string() : body->second;
    }
    return out;
}

std::optional<Lock> TestServer::lock_of(const std::string& arc) const {
    std::lock_guard lock(m_mutex);
    auto l = m_repo.locks.find(arc);
    if (l == m_repo.locks.end()) return std::nullopt;
    return l->second;
}

// ---------------------------------------------------------------- faults

void TestServer::add_fault(Fault fault) {
    std::lock_guard lock(m_mutex);
    // admit takes the earliest match, so faults for the same command are used in the order they
    // were added.
    m_faults.push_back(std::move(fault));
}

void TestServer::fail_next_reply(std::string text, std::optional<Command> command) {
    reply_next_with({{Flag::Error, std::move(text)}}, command);
}

void TestServer::reply_next_with(std::vector<Reply> replies, std::optional<Command> command) {
    Fault f;
    f.command = command;
    f.first = std::move(replies);
    // Close after the scripted replies, so the request itself is never served.
    f.then = Fault::Then::Close;
    add_fault(std::move(f));
}

void TestServer::send_first(Flag flag, std::string detail, std::optional<Command> command) {
    Fault f;
    f.command = command;
    f.first = {{flag, std::move(detail)}};
    // then stays Handle: after the message, the request is served as usual.
    add_fault(std::move(f));
}

void TestServer::stall_next_reply(std::optional<Command> command) {
    Fault f;
    f.command = command;
    f.then = Fault::Then::Stall;
    add_fault(std::move(f));
}

void TestServer::delay_next_reply(std::chrono::milliseconds pause, std::optional<Command> command) {
    Fault f;
    f.command = command;
    f.delay = pause;
    add_fault(std::move(f));
}

void TestServer::fall_silent() {
    std::lock_guard lock(m_mutex);
    // admit checks this flag before the fault queue, so scripted faults wait unused while it is
    // set.
    m_silent = true;
}

void TestServer::close_next_without_reply(std::optional<Command> command) {
    Fault f;
    f.command = command;
    // With no first replies, the request is read and the connection closed without a word.
    f.then = Fault::Then::Close;
    add_fault(std::move(f));
}

void TestServer::close_after_bytes(std::size_t bytes, std::optional<Command> command) {
    Fault f;
    f.command = command;
    f.close_after_bytes = bytes;
    add_fault(std::move(f));
}

void TestServer::close_after_transfers(std::size_t transfers, std::optional<Command> command) {
    Fault f;
    f.command = command;
    f.close_after_transfers = transfers;
    add_fault(std::move(f));
}

void TestServer::corrupt_transfer(std::size_t index, Corruption how, std::optional<Command> command) {
    Fault f;
    f.command = command;
    f.corrupt_transfer = index;
    f.corruption = how;
    add_fault(std::move(f));
}

void TestServer::send_wrong_ids(std::optional<Command> command) {
    Fault f;
    f.command = command;
    f.wrong_ids = true;
    add_fault(std::move(f));
}

void HoldGate::wait_here() {
    std::unique_lock lock(m_mutex);
    // m_reached is set before the wait, so reached() succeeds even when the test starts waiting
    // later; the notify wakes a reached() that is already waiting.
    m_reached = true;
    m_changed.notify_all();
    // The predicate covers an open() that came before this wait, as well as spurious wakeups.
    m_changed.wait(lock, [this] { return m_open; });
}

bool HoldGate::reached(std::chrono::milliseconds longest) {
    std::unique_lock lock(m_mutex);
    // m_reached is never reset, so once a thread has come, every later call returns true at once.
    return m_changed.wait_for(lock, longest, [this] { return m_reached; });
}

void HoldGate::open() {
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
    }
    m_changed.notify_all();
}

AnswerHold::AnswerHold(TestServer& server, std::optional<Command> command) {
    Fault f;
    f.command = command;
    // The lambda holds its own copy of the shared gate, so the gate outlives the AnswerHold for as
    // long as the fault, queued or taken, holds it.
    f.before_answer = [gate = m_gate] { gate->wait_here(); };
    server.add_fault(std::move(f));
}

AnswerHold::~AnswerHold() {
    // If the fault has not been used yet, it stays queued; when a request takes it later, it
    // passes straight through because the gate is already open.
    release();
}

void AnswerHold::release() {
    m_gate->open();
}

BodyHold::BodyHold(TestServer& server, Command command, std::size_t body) {
    Fault f;
    f.command = command;
    // Small buffers keep the client still sending while the server holds the body.
    f.small_buffers = true;
    f.inside_body = [gate = m_gate, body](std::size_t number) {
        // Only the body with the chosen number waits at the gate; the others pass.
        if (number == body) gate->wait_here();
    };
    server.add_fault(std::move(f));
}

BodyHold::~BodyHold() {
    release();
}

bool BodyHold::reached(std::chrono::milliseconds longest) {
    return m_gate->reached(longest);
}

void BodyHold::release() {
    m_gate->open();
}

std::size_t TestServer::pending_fault_count() const {
    std::lock_guard lock(m_mutex);
    // Faults still queued, that is, not yet taken by a request.
    return m_faults.size();
}

// ---------------------------------------------------------------- records

std::vector<RecordedRequest> TestServer::requests() const {
    std::lock_guard lock(m_mutex);
    // A copy made under the lock, so the test sees one consistent list.
    return m_records;
}

std::optional<RecordedRequest> TestServer::last_request(Command command) const {
    std::lock_guard lock(m_mutex);
    // Searched newest first.
    for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
        if (it->code == static_cast<std::uint8_t>(command)) return *it;
    }
    return std::nullopt;
}

std::vector<RecordedRequest> TestServer::requests_of(Command command) const {
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> out;
    for (const RecordedRequest& r : m_records) {
        if (r.code == static_cast<std::uint8_t>(command)) out.push_back(r);
    }
    return out;
}

void TestServer::clear_requests() {
    std::lock_guard lock(m_mutex);
    // The base grows by the number dropped, so the record numbers that running sessions still hold
    // point past the cleared records, and update_record ignores them.
    m_records_base += m_records.size();
    m_records.clear();
}

bool TestServer::wait_until_idle(std::chrono::milliseconds deadline) const {
    std::unique_lock lock(m_mutex);
    // Woken by the notify each worker sends after it lowers m_active.
    return m_changed.wait_for(lock, deadline, [&] { return m_active == 0; });
}

bool TestServer::wait_for_requests(std::size_t n, std::chrono::milliseconds deadline) const {
    std::unique_lock lock(m_mutex);
    // Counts only records kept since the last clear_requests(), so after a clear, n counts new
    // requests only.
    return m_changed.wait_for(lock, deadline, [&] { return m_records.size() >= n; });
}

} // namespace hvtest
