#pragma once

#include "testsupport/test_server.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// One connection of the test server: reads the request, applies a scripted
// fault, and runs the server's side of the command's conversation.
namespace hvtest {

// The optional filter text of a request, applied to arc paths.
struct PathFilter {
    std::optional<std::regex> re;
    [[nodiscard]] bool matches(const std::string& path) const;
};

class Session {
  public:
    Session(TestServer& server, int fd) : m_server(server), m_fd(fd) {}
    void run();

  private:
    using Replies = std::vector<Reply>;

    // --- the wire, with the scripted output faults applied ---
    hvlib::Result<void> send(Flag flag, std::string_view detail);
    hvlib::Result<void> send_all(const Replies& replies);
    hvlib::Result<void> send_body(const std::string& contents);
    hvlib::Result<void> send_transfer(std::vector<std::uint8_t> frames, RecordedMessage record);
    // A follow-up envelope, which must carry the flag Send.
    hvlib::Result<wire::Envelope> recv_send();
    // A follow-up carrying a JSON list of `count` items that each `fit`; the
    // failure names the list (`what`) and the kind of its items.
    hvlib::Result<Json> recv_json_list(std::size_t count, bool (*fits)(const Json&), std::string_view what,
                                       std::string_view items);
    // A follow-up message taken as raw bytes (the one-byte recheck).
    hvlib::Result<std::vector<std::uint8_t>> recv_message();
    hvlib::Result<std::string> recv_body();
    void note_error(const std::string& text);
    void end_connection();
    void wait_for_peer_close();

    hvlib::Result<void> serve();
    [[nodiscard]] std::optional<std::string> check_fields() const;
    hvlib::Result<void> dispatch();

    // --- request fields (checked before any handler runs) ---
    [[nodiscard]] std::string text(const char* name) const;
    [[nodiscard]] std::optional<std::string> opt_text(const char* name) const;
    [[nodiscard]] std::int64_t integer(const char* name) const;
    [[nodiscard]] bool flag(const char* name) const;
    [[nodiscard]] std::vector<std::string> texts(const char* name) const;
    [[nodiscard]] std::vector<std::int64_t> integers(const char* name) const;

    // --- shared lookups, called with the server's lock held ---
    [[nodiscard]] Repository& repo() { return m_server.m_repo; }
    [[nodiscard]] Workspace* workspace_named(const std::string& name);
    // A target pending number is usable when it asks for a new pending (0 or
    // less) or names one of the caller's own pendings.
    [[nodiscard]] bool usable_target_pending(std::int64_t target);
    // The caller's own pending numbered n, or none with a warning added to
    // the replies.
    [[nodiscard]] Change* own_pending(std::int64_t n, Replies& replies);
    // Arc paths named by the texts: arc paths, local paths under the
    // workspace's mapping, folders (everything below them).
    [[nodiscard]] std::set<std::string> resolve(const Workspace* ws, const std::vector<std::string>& paths,
                                                std::vector<std::string>* unmapped = nullptr);
    // The pendings that have each of `arcs` open, in the order of their
    // numbers; paths open in none are left out.
    [[nodiscard]] std::map<std::string, std::vector<const Change*>>
    openers(const std::set<std::string>& arcs);
    // Whether the repository knows `arc`: it has versions or a pending has it
    // open (`openers` as found for a set that holds it).
    [[nodiscard]] bool known(const std::string& arc,
                             const std::map<std::string, std::vector<const Change*>>& openers);
    // The status of one path, `opened_by` its openers.
    [[nodiscard]] Json status_item(const Workspace& ws, const std::string& arc,
                                   const std::vector<const Change*>& opened_by);
    [[nodiscard]] Json host_item(const Change& c) const;
    [[nodiscard]] std::string holder_text(const Lock& l) const;
    [[nodiscard]] bool held_by_self(const Lock& l, const std::string& workspace) const;

    // --- single-reply and reply-loop commands, computed under the lock ---
    Replies login();
    Replies logout();
    Replies workspace_command();
    Replies change_command();
    Replies change_files();
    Replies move_to_pending();
    Replies pending_files();
    Replies group_command();
    Replies privilege_command();
    Replies user_command();
    Replies add_files();
    Replies open_files(const std::string& op);
    Replies erase();
    Replies find();
    Replies history();
    Replies lock_files();
    Replies unlock_files();
    Replies list_paths();
    Replies revert();
    Replies status();
    Replies list_shelved();
    Replies unshelve();

    // --- transfer conversations ---
    hvlib::Result<void> submit();
    hvlib::Result<void> shelve();
    hvlib::Result<void> get_shelved();
    hvlib::Result<void> sync();
    // Reads the uploads that follow a hash exchange; fills `contents` for the
    // files whose bodies arrived. False when the client gave up (recheck 0x01).
    hvlib::Result<bool> receive_upload(const std::string& path, const std::string& hash,
                                       std::string& contents);
    // Whether a fault has the server refuse the change once every file arrived.
    [[nodiscard]] bool refuses_change() const;
    // Records that the repository holds the change of this submit or shelve
    // and runs the fault's after_taken; then answers `detail` as Recv, or
    // does what the fault has the server do instead.
    hvlib::Result<void> answer_taken(const std::string& detail);

    TestServer& m_server;
    int m_fd;
    std::size_t m_record = 0;
    std::uint8_t m_code = 0;
    Json m_req;
    std::string m_user;
    std::string m_host;
    std::optional<Fault> m_fault;
    std::size_t m_bytes_sent = 0;
    std::size_t m_transfers_sent = 0;
    std::size_t m_bodies_received = 0;
    bool m_closed_by_fault = false;
    bool m_reset_by_fault = false; // the connection ends with a reset
};

[[nodiscard]] std::string dump(const Json& j);

} // namespace hvtest

namespace hvtest {

// The request's filter text; an empty text matches everything.
[[nodiscard]] hvlib::Result<PathFilter> make_filter(const std::string& rgx);

// Order, skip and cap a list the way the list requests ask; a max_number of
// 0 or less sets no cap.
template <class T>
std::vector<T> page(std::vector<T> items, std::int64_t offset, std::int64_t max_number, bool descending) {
    if (descending) std::reverse(items.begin(), items.end());
    std::size_t skip = offset > 0 ? static_cast<std::size_t>(offset) : 0;
    if (skip >= items.size()) return {};
    items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(skip));
    if (max_number > 0 && items.size() > static_cast<std::size_t>(max_number)) {
        items.resize(static_cast<std::size_t>(max_number));
    }
    return items;
}

} // namespace hvtest
