/*
 * Serves one client connection of the test server. serve reads a single request transfer and
 * records it. It applies any scripted Fault and checks the JSON fields against a per-command
 * table. It then checks the login ticket and dispatches to a handler whose replies go back as
 * framed messages. Each reply written and each follow-up read is appended to this request's record
 * through update_record, so tests can inspect it. Handlers called through dispatch's single run
 * under the server's mutex, and their replies are sent after it is released. run wraps serve, ends
 * the connection and only then marks the record finished.
 */
#include "testsupport/session.hpp"

#include "testsupport/content.hpp"
#include "testsupport/stream_codec.hpp"

#include <cerrno>
#include <climits>
#include <sys/socket.h>
#include <thread>
#include <tuple>

namespace hvtest {

namespace {

// The JSON kinds a request field may take; has_type tests a value against one and type_name names
// it in error texts.
enum class FieldType { Text, OptText, Int, Bool, Texts, Ints };

// A vector of these is an exact layout: check_fields requires the fields in that order, after the
// three head fields.
struct FieldSpec {
    const char* name;
    FieldType type;
};

using F = FieldType;

// Tables shared by commands whose requests carry the same fields.
const std::vector<FieldSpec> kChangeFields = {
    {"workspace", F::Text},  {"change_list", F::Ints},     {"desc", F::Text},       {"status", F::Int},
    {"query_user", F::Text}, {"query_workspace", F::Text}, {"query_host", F::Text}, {"max_number", F::Int},
    {"offset", F::Int},      {"descending", F::Bool},
};
const std::vector<FieldSpec> kFileOpFields = {
    {"workspace", F::Text}, {"pending", F::Int}, {"path_list", F::Texts}, {"rgx", F::Text}};
const std::vector<FieldSpec> kGroupFields = {
    {"grp_name", F::Text}, {"email", F::OptText}, {"desc", F::OptText}, {"groups", F::OptText}};
const std::vector<FieldSpec> kPrivilegeFields = {{"id", F::Int},
                                                 {"group_name", F::Text},
                                                 {"permission", F::Text},
                                                 {"path", F::Text},
                                                 {"comment", F::Text}};
const std::vector<FieldSpec> kShelveFields = {{"workspace", F::Text},
                                              {"arc_list", F::Texts},
                                              {"rgx", F::Text},
                                              {"pending", F::Int},
                                              {"pending_list", F::Ints}};
const std::vector<FieldSpec> kUserFields = {
    {"username", F::Text},  {"fullname", F::OptText}, {"passwd", F::OptText}, {"new_passwd", F::OptText},
    {"groups", F::OptText}, {"email", F::OptText},    {"desc", F::OptText},
};
const std::vector<FieldSpec> kWorkspaceFields = {
    {"name", F::Text}, {"new_name", F::Text},  {"root", F::Text},  {"mapping", F::Text},    {"desc", F::Text},
    {"lock", F::Int},  {"max_number", F::Int}, {"offset", F::Int}, {"descending", F::Bool},
};

// The fields after the head (user, host, uid) of each command's request.
std::optional<std::vector<FieldSpec>> fields_of(std::uint8_t code) {
    // A code that matches none of these cases falls out to none, which serve answers with "unknown
    // command code".
    switch (static_cast<Command>(code)) {
    case Command::Add:
        return std::vector<FieldSpec>{
            {"workspace", F::Text}, {"pending", F::Int}, {"arc_file_list", F::Texts}, {"rgx", F::Text}};
    case Command::NewPending:
    case Command::UpdateDescription:
    case Command::DeletePending:
    case Command::ListChangeIds:
    case Command::QueryChanges:
        return kChangeFields;
    case Command::ChangeFiles:
        return std::vector<FieldSpec>{{"change_list", F::Ints}};
    case Command::Delete:
    case Command::Edit:
        return kFileOpFields;
    case Command::Erase:
        return std::vector<FieldSpec>{{"arc_path_list", F::Texts}, {"rgx", F::Text}};
    case Command::Find:
        return std::vector<FieldSpec>{{"name", F::Text}, {"path", F::Text},      {"include_deleted", F::Bool},
                                      {"rgx", F::Text},  {"max_number", F::Int}, {"descending", F::Bool}};
    case Command::AddGroup:
    case Command::DeleteGroup:
    case Command::EditGroup:
    case Command::GetGroup:
    case Command::ListGroups:
        return kGroupFields;
    case Command::History:
        return std::vector<FieldSpec>{{"workspace", F::Text},
                                      {"file", F::Text},
                                      {"max_number", F::Int},
                                      {"offset", F::Int},
                                      {"descending", F::Bool}};
    case Command::Lock:
        return std::vector<FieldSpec>{
            {"workspace", F::Text}, {"path_list", F::Texts}, {"pending_list", F::Ints}, {"rgx", F::Text}};
    case Command::Login:
        return std::vector<FieldSpec>{{"passwd", F::Text}};
    case Command::Logout:
        // An empty list, not none: Logout is known and takes only the head fields.
        return std::vector<FieldSpec>{};
    case Command::List:
        return std::vector<FieldSpec>{{"workspace", F::Text}, {"path_list", F::Texts}, {"ls_dir", F::Bool},
                                      {"recur", F::Bool},     {"indel", F::Bool},      {"rgx", F::Text}};
    case Command::MoveToPending:
        return std::vector<FieldSpec>{{"workspace", F::Text},
                                      {"pendinglist", F::Ints},
                                      {"path_list", F::Texts},
                                      {"new_pending", F::Int},
                                      {"rgx", F::Text}};
    case Command::PendingFiles:
        return std::vector<FieldSpec>{{"pending_list", F::Ints}};
    case Command::AddPrivilege:
    case Command::DeletePrivilege:
    case Command::EditPrivilege:
    case Command::ListPrivileges:
        return kPrivilegeFields;
    case Command::Revert:
        return std::vector<FieldSpec>{{"workspace", F::Text},
                                      {"path_list", F::Texts},
                                      {"pending_list", F::Ints},
                                      {"rgx", F::Text},
                                      {"unchanged", F::Bool}};
    case Command::Shelve:
    case Command::ListShelved:
    case Command::Unshelve:
    case Command::GetShelved:
        return kShelveFields;
    case Command::Status:
        return std::vector<FieldSpec>{{"workspace", F::Text}, {"path_list", F::Texts}, {"rgx", F::Text}};
    case Command::Submit:
        return std::vector<FieldSpec>{{"workspace", F::Text},
                                      {"path_list", F::Texts},
                                      {"desc", F::Text},
                                      {"rgx", F::Text},
                                      {"pending", F::Int}};
    case Command::Sync:
        return std::vector<FieldSpec>{{"change_list", F::Ints},
                                      {"force", F::Bool},
                                      {"workspace", F::Text},
                                      {"path_list", F::Texts},
                                      {"rgx", F::Text}};
    case Command::Unlock:
        return std::vector<FieldSpec>{{"workspace", F::Text},
                                      {"force", F::Bool},
                                      {"path_list", F::Texts},
                                      {"pending_list", F::Ints},
                                      {"rgx", F::Text}};
    case Command::AddUser:
    case Command::DeleteUser:
    case Command::EditUser:
    case Command::GetUser:
    case Command::ListUsers:
        return kUserFields;
    case Command::NewWorkspace:
    case Command::DeleteWorkspace:
    case Command::EditWorkspace:
    case Command::GetWorkspace:
    case Command::ListWorkspaces:
        return kWorkspaceFields;
    }
    return std::nullopt;
}

// A large positive value is held as unsigned, so values above INT64_MAX (such as
// 9223372036854775808) are rejected. A float like 1.0 fails is_number_integer.
bool is_int64(const Json& v) {
    if (!v.is_number_integer()) return false;
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
    return true;
}

bool has_type(const Json& v, FieldType type) {
    switch (type) {
    case FieldType::Text:
        return v.is_string();
    case FieldType::OptText:
        return v.is_string() || v.is_null();
    case FieldType::Int:
        return is_int64(v);
    case FieldType::Bool:
        return v.is_boolean();
    case FieldType::Texts:
        // An empty array passes both list checks, since all_of holds on no elements.
        return v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& e) { return e.is_string(); });
    case FieldType::Ints:
        return v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& e) { return is_int64(e); });
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

std::string_view type_name(FieldType type) {
    switch (type) {
    case FieldType::Text:
        return "a string";
    case FieldType::OptText:
        return "a string or null";
    case FieldType::Int:
        return "a signed 64-bit integer";
    case FieldType::Bool:
        return "a boolean";
    case FieldType::Texts:
        return "a list of strings";
    case FieldType::Ints:
        return "a list of signed 64-bit integers";
    }
    return "";
}

// Always two lowercase digits: 5 gives "0x05" and 38 gives "0x26".
std::string hex_code(std::uint8_t code) {
    static constexpr char digits[] = "0123456789abcdef";
    return std::string("0x") + digits[code >> 4] + digits[code & 0x0f];
}

// Damages an already framed transfer in place. It needs at least 10 bytes and at least 8 plus
// kCheckTextSize. CheckText flips one byte between '0' and '1'; any other value becomes '0'. Total
// adds one to the last 8 bytes as a big-endian number: if the last two are ff ff they become 00
// 00, and the byte before them gains one. Mark flips the low three bits of byte 0. Length zeroes
// bytes 2 to 9, then sets bytes 8 and 9 to 0x20 and 0x01. IsEnd sets byte 1 to 2.
void spoil(std::vector<std::uint8_t>& frames, Corruption how) {
    switch (how) {
    case Corruption::CheckText: {
        std::size_t at = frames.size() - 8 - wire::kCheckTextSize;
        frames[at] = frames[at] == '0' ? '1' : '0';
        break;
    }
    case Corruption::Total:
        for (std::size_t i = frames.size(); i-- > frames.size() - 8;) {
            if (++frames[i] != 0) break;
        }
        break;
    case Corruption::Mark:
        frames[0] ^= 0x07;
        break;
    case Corruption::Length:
        for (std::size_t i = 2; i < 10; ++i)
            frames[i] = 0;
        frames[8] = 0x20;
        frames[9] = 0x01;
        break;
    case Corruption::IsEnd:
        frames[1] = 2;
        break;
    }
}

} // namespace

std::string dump(const Json& j) {
    // No indentation, non-ASCII kept as is, and invalid UTF-8 replaced instead of throwing, so any
    // recorded text can be printed.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool PathFilter::matches(const std::string& path) const {
    // No pattern matches every path. regex_search finds a match anywhere in the path, and a
    // regex_error during the search counts as no match.
    if (!re) return true;
    try {
        return std::regex_search(path, *re);
    } catch (const std::regex_error&) {
        return false;
    }
}

// ---------------------------------------------------------------- the wire

hvlib::Result<void> Session::send_transfer(std::vector<std::uint8_t> frames, RecordedMessage record) {
    // Null when no fault is scripted for this request, so every fault check below is skipped.
    const Fault* fault = m_fault ? &*m_fault : nullptr;
    // The transfer count is zero-based: with close_after_transfers at 2, the third transfer is
    // neither written nor recorded.
    if (fault && fault->close_after_transfers && m_transfers_sent >= *fault->close_after_transfers) {
        m_closed_by_fault = true;
        return hvlib::fail("closed by a scripted fault");
    }
    // corrupt_transfer is the zero-based index of the transfer to spoil; 0 spoils the first one
    // sent.
    if (fault && fault->corrupt_transfer && *fault->corrupt_transfer == m_transfers_sent) {
        spoil(frames, fault->corruption);
    }
    std::span<const std::uint8_t> out(frames);
    bool cut = false;
    // The byte budget spans all transfers. With a budget of 100 and 70 already sent, a 50-byte
    // transfer is cut to 30. Once the budget is spent, allowed is 0 and nothing is written.
    if (fault && fault->close_after_bytes) {
        std::size_t allowed =
            *fault->close_after_bytes > m_bytes_sent ? *fault->close_after_bytes - m_bytes_sent : 0;
        if (out.size() > allowed) {
            out = out.first(allowed);
            cut = true;
        }
    }
    // Recorded before writing, so the record exists even when the write fails. It holds the
    // message as built, not the spoiled or cut frames.
    m_server.update_record(m_record, [&](RecordedRequest& r) { r.replies.push_back(std::move(record)); });
    auto written = write_all(m_fd, out);
    if (!written) return written;
    // Counters advance only after a successful write; a cut transfer still counts as one.
    m_bytes_sent += out.size();
    ++m_transfers_sent;
    // Failing here stops serve. m_closed_by_fault keeps run and end_connection from noting this as
    // an error.
    if (cut) {
        m_closed_by_fault = true;
        return hvlib::fail("closed by a scripted fault");
    }
    return {};
}

hvlib::Result<void> Session::send(Flag flag, std::string_view detail) {
    std::string text = wire::encode_envelope(flag, detail);
    RecordedMessage record;
    record.raw = wire::to_bytes(text);
    record.text = text;
    record.flag = flag;
    record.detail = std::string(detail);
    // The text is framed under the message mark. record.raw holds the unframed bytes of that text.
    return send_transfer(wire::encode_transfer(text, wire::kMessageMark), std::move(record));
}

hvlib::Result<void> Session::send_all(const Replies& replies) {
    for (const Reply& r : replies) {
        // Stops at the first failure; replies already written stay sent.
        if (auto sent = send(r.flag, r.detail); !sent) return sent;
    }
    return {};
}

hvlib::Result<void> Session::send_body(const std::string& contents) {
    RecordedMessage record;
    record.kind = RecordedMessage::Kind::FileBody;
    record.text = contents;
    // A fault path must be able to spoil or cut the whole transfer, so the compressed body is
    // framed in memory and sent through send_transfer.
    if (m_fault) {
        // A scripted fault works on the whole framed body; faults are only
        // scripted around small bodies.
        record.raw = content::zstd_compress(contents);
        std::vector<std::uint8_t> frames = wire::encode_transfer(record.raw, wire::kFileMark);
        return send_transfer(std::move(frames), std::move(record));
    }
    // Compressed, framed and written piece by piece: a large body never sits
    // in memory a second time.
    constexpr std::size_t piece = std::size_t{1} << 20;
    content::StreamCompressor compressor(contents.size());
    wire::TransferEncoder encoder(wire::kFileMark);
    std::vector<std::uint8_t> frames;
    std::vector<std::uint8_t> packed;
    // Each compressed chunk goes two ways: packed keeps it for record.raw, and the encoder turns
    // it into frames.
    const auto take = [&](std::span<const std::uint8_t> bytes) {
        packed.insert(packed.end(), bytes.begin(), bytes.end());
        encoder.add(bytes, frames);
    };
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(contents.data());
    std::size_t sent = 0;
    for (std::size_t at = 0; at < contents.size(); at += piece) {
        compressor.add(std::span(bytes + at, std::min(piece, contents.size() - at)), take);
        // The compressor may produce nothing for a piece, so a write can be empty.
        if (auto written = write_all(m_fd, frames); !written) return written;
        sent += frames.size();
        frames.clear();
    }
    // Flushes the compressor's tail, then closes the transfer. Both leave in the final write,
    // which is the only write for an empty body.
    compressor.finish(take);
    encoder.finish(frames);
    record.raw = std::move(packed);
    // Recorded after the pieces but before the final write, so the record exists even when that
    // write fails.
    m_server.update_record(m_record, [&](RecordedRequest& r) { r.replies.push_back(std::move(record)); });
    if (auto written = write_all(m_fd, frames); !written) return written;
    // Counters advance only when every write succeeded.
    m_bytes_sent += sent + frames.size();
    ++m_transfers_sent;
    return {};
}

hvlib::Result<wire::Envelope> Session::recv_send() {
    // Reads one message transfer from the client; the record is kept even when the envelope does
    // not parse.
    auto payload = wire::read_transfer(m_fd, wire::kMessageMark);
    if (!payload) return std::unexpected(payload.error());
    RecordedMessage record;
    record.raw = *payload;
    record.text = wire::to_text(*payload);
    auto env = wire::parse_envelope(record.text);
    if (env) {
        record.flag = env->flag;
        record.detail = env->detail;
    }
    // Stored before any error return, so a test can see a malformed or wrongly flagged follow-up.
    m_server.update_record(m_record, [&](RecordedRequest& r) { r.follow_ups.push_back(record); });
    if (!env) return std::unexpected(env.error());
    // Only a Send message is accepted here; any other flag ends the exchange with an error.
    if (env->flag != Flag::Send) {
        return hvlib::fail("client message with flag " + std::string(wire::flag_name(env->flag)) +
                           " where Send was expected");
    }
    return env;
}

hvlib::Result<Json> Session::recv_json_list(std::size_t count, bool (*fits)(const Json&),
                                            std::string_view what, std::string_view items) {
    auto msg = recv_send();
    if (!msg) return std::unexpected(msg.error());
    // Parsed without exceptions: bad JSON comes back discarded and fails the check below. With
    // count 2, "[1]" fails even if 1 fits.
    Json list = Json::parse(msg->detail, nullptr, false);
    if (list.is_discarded() || !list.is_array() || list.size() != count ||
        !std::all_of(list.begin(), list.end(), fits)) {
        return hvlib::fail(std::string(what) + " must be a JSON list of " + std::to_string(count) + " " +
                           std::string(items) + ": " + msg->detail);
    }
    return list;
}

hvlib::Result<std::vector<std::uint8_t>> Session::recv_message() {
    auto payload = wire::read_transfer(m_fd, wire::kMessageMark);
    // The raw payload is returned without envelope parsing; the record keeps its bytes and text.
    if (!payload) return payload;
    RecordedMessage record;
    record.raw = *payload;
    record.text = wire::to_text(*payload);
    m_server.update_record(m_record, [&](RecordedRequest& r) { r.follow_ups.push_back(record); });
    return payload;
}

hvlib::Result<std::string> Session::recv_body() {
    RecordedMessage record;
    record.kind = RecordedMessage::Kind::FileBody;
    content::StreamDecompressor decompressor;
    // Zero-based count of bodies read in this session; it is what inside_body receives.
    const std::size_t number = m_bodies_received++;
    bool begun = false;
    auto received =
        wire::read_transfer_into(m_fd, wire::kFileMark, [&](std::span<const std::uint8_t> payload) {
            record.raw.insert(record.raw.end(), payload.begin(), payload.end());
            decompressor.add(payload);
            // The inside_body hook runs once, after the first chunk of this body is stored and fed
            // to the decompressor, so a test can act while the body is still arriving.
            if (!begun && m_fault && m_fault->inside_body) m_fault->inside_body(number);
            begun = true;
        });
    // A failed read returns before recording. A body that fails to decompress is still recorded,
    // with raw bytes but no text.
    if (!received) return std::unexpected(received.error());
    auto contents = decompressor.finish();
    if (contents) record.text = *contents;
    m_server.update_record(m_record, [&](RecordedRequest& r) { r.follow_ups.push_back(record); });
    return contents;
}

bool Session::refuses_change() const {
    // Only reports the choice. Refuse lets answer_taken send the normal answer, so callers that
    // change the repository must check this first.
    return m_fault && m_fault->last == Fault::Last::Refuse;
}

hvlib::Result<void> Session::answer_taken(const std::string& detail) {
    // Marked taken before any fault acts, so a test sees the request as taken even when no answer
    // follows.
    m_server.update_record(m_record, [](RecordedRequest& r) { r.taken = true; });
    if (m_fault && m_fault->after_taken) m_fault->after_taken();
    // With no fault, the real answer is sent. Close and Reset end without a reply; Unreadable
    // sends unreadable_answer in its place.
    switch (m_fault ? m_fault->last : Fault::Last::Answer) {
    case Fault::Last::Close:
        m_closed_by_fault = true;
        return hvlib::fail("closed by a scripted fault");
    case Fault::Last::Reset:
        m_closed_by_fault = true;
        m_reset_by_fault = true;
        return hvlib::fail("reset by a scripted fault");
    case Fault::Last::Unreadable:
        return send(Flag::Recv, unreadable_answer);
    case Fault::Last::Answer:
    case Fault::Last::Refuse:
        break;
    }
    return send(Flag::Recv, detail);
}

void Session::note_error(const std::string& text) {
    m_server.update_record(m_record, [&](RecordedRequest& r) { r.errors.push_back(text); });
}

void Session::wait_for_peer_close() {
    // Reads and discards until the client closes or the socket fails; EINTR retries.
    std::uint8_t buf[4096];
    while (true) {
        ssize_t n = ::recv(m_fd, buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
    }
}

void Session::end_connection() {
    // SO_LINGER with a zero timeout makes the eventual close send a reset. Returning early skips
    // the shutdown and the drain below.
    if (m_reset_by_fault) {
        // Closed without lingering, the connection ends with a reset rather
        // than the end of the stream.
        const linger abort{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        return;
    }
    // The client closes each connection itself; ending the write side first
    // lets a client that still waits for a reply see the end of the stream.
    ::shutdown(m_fd, SHUT_WR);
    // After the write side is shut, any bytes still arriving mean the client kept talking. This is
    // noted unless a scripted fault ended the exchange, since the client may then still be
    // mid-send.
    std::size_t extra = 0;
    std::uint8_t buf[4096];
    while (true) {
        ssize_t n = ::recv(m_fd, buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        extra += static_cast<std::size_t>(n);
    }
    if (extra > 0 && !m_closed_by_fault) {
        note_error("client sent " + std::to_string(extra) + " bytes after the conversation ended");
    }
}

// ---------------------------------------------------------------- requests

void Session::run() {
    auto served = serve();
    // An error is noted only when no scripted fault explains it.
    if (!served && !m_closed_by_fault) note_error(served.error().detail);
    end_connection();
    // Set last, so a test that waits for finished also sees notes added by end_connection.
    m_server.update_record(m_record, [](RecordedRequest& r) { r.finished = true; });
}

hvlib::Result<void> Session::serve() {
    // Read before admit and recorded even on failure, so admit sees every connection.
    auto payload = wire::read_transfer(m_fd, wire::kMessageMark);
    RecordedRequest record;
    if (payload) {
        record.raw = *payload;
        // Byte 0 is the header, byte 1 the command code, and the rest is the JSON text. JSON that
        // does not parse is recorded as null.
        if (payload->size() >= 2) {
            record.code = (*payload)[1];
            record.json_text = wire::to_text(std::span(*payload).subspan(2));
            record.json = Json::parse(record.json_text, nullptr, false);
            if (record.json.is_discarded()) record.json = nullptr;
        }
    }
    // A request needs at least two bytes, with 0x03 first.
    bool is_request = payload && payload->size() >= 2 && (*payload)[0] == 0x03;
    // admit returns this request's record handle and any fault scripted for it. It runs before the
    // error returns, so failed reads are still counted.
    std::tie(m_record, m_fault) = m_server.admit(std::move(record), is_request);
    if (!payload) return std::unexpected(payload.error());
    if (!is_request) return send(Flag::Error, "invalid request header");
    m_code = (*payload)[1];

    // Faults act in this order: smaller socket buffers, a delay, and the scripted first replies.
    // Then Close ends the exchange and Stall waits for the client to hang up. Otherwise
    // before_answer runs and normal handling continues.
    if (m_fault) {
        if (m_fault->small_buffers) shrink_buffers(m_fd);
        if (m_fault->delay.count() > 0) std::this_thread::sleep_for(m_fault->delay);
        if (auto sent = send_all(m_fault->first); !sent) return sent;
        if (m_fault->then == Fault::Then::Close) return {};
        if (m_fault->then == Fault::Then::Stall) {
            wait_for_peer_close();
            return {};
        }
        if (m_fault->before_answer) m_fault->before_answer();
    }

    auto fields = fields_of(m_code);
    // The code is checked before the JSON, so an unknown command is reported as such even with a
    // broken body.
    if (!fields) return send(Flag::Error, "unknown command code " + hex_code(m_code));
    try {
        // This parse throws, so the error text includes the parser's message.
        m_req = Json::parse(wire::to_text(std::span(*payload).subspan(2)));
    } catch (const Json::exception& e) {
        return send(Flag::Error, std::string("invalid request: ") + e.what());
    }
    if (auto wrong = check_fields(); wrong) return send(Flag::Error, "invalid request: " + *wrong);
    m_user = text("user");
    m_host = text("host");

    // Every command but Login needs a uid ticket that maps to the same user. The lookup runs under
    // the server mutex.
    if (static_cast<Command>(m_code) != Command::Login) {
        bool valid = false;
        {
            std::lock_guard lock(m_server.m_mutex);
            auto it = repo().tickets.find(text("uid"));
            valid = it != repo().tickets.end() && it->second == m_user;
        }
        if (!valid) return send(Flag::Error, std::string(kInvalidTicket));
    }
    return dispatch();
}

std::optional<std::string> Session::check_fields() const {
    if (!m_req.is_object()) return "not a JSON object";
    // Every request starts with user, host and uid, followed by the command's own fields from
    // fields_of.
    std::vector<FieldSpec> expected = {{"user", F::Text}, {"host", F::Text}, {"uid", F::Text}};
    auto own = fields_of(m_code);
    if (own) expected.insert(expected.end(), own->begin(), own->end());
    std::size_t i = 0;
    // Each key must be known, sit at the same position as in expected, and have the right type. A
    // known key in the wrong place is reported as out of order.
    for (auto it = m_req.begin(); it != m_req.end(); ++it, ++i) {
        auto spec = std::find_if(expected.begin(), expected.end(),
                                 [&](const FieldSpec& f) { return it.key() == f.name; });
        if (spec == expected.end()) return "unknown field `" + it.key() + "`";
        if (i >= expected.size() || expected[i].name != it.key())
            return "field `" + it.key() + "` out of order";
        if (!has_type(it.value(), spec->type)) {
            return "field `" + it.key() + "` must be " + std::string(type_name(spec->type));
        }
    }
    // Fewer keys than expected names the first one missing: a Login with only user, host and uid
    // gives "missing field `passwd`".
    if (i < expected.size()) return "missing field `" + std::string(expected[i].name) + "`";
    return std::nullopt;
}

std::string Session::text(const char* name) const {
    // at throws on a missing key and get throws on a wrong type, so these accessors are for use
    // after check_fields has passed.
    return m_req.at(name).get<std::string>();
}

std::optional<std::string> Session::opt_text(const char* name) const {
    const Json& v = m_req.at(name);
    if (v.is_null()) return std::nullopt;
    return v.get<std::string>();
}

std::int64_t Session::integer(const char* name) const {
    return m_req.at(name).get<std::int64_t>();
}

bool Session::flag(const char* name) const {
    return m_req.at(name).get<bool>();
}

std::vector<std::string> Session::texts(const char* name) const {
    return m_req.at(name).get<std::vector<std::string>>();
}

std::vector<std::int64_t> Session::integers(const char* name) const {
    return m_req.at(name).get<std::vector<std::int64_t>>();
}

hvlib::Result<void> Session::dispatch() {
    // Runs the handler under the server mutex and sends its replies after releasing it, so a slow
    // client does not block other sessions.
    auto single = [&](Replies (Session::*handler)()) -> hvlib::Result<void> {
        Replies replies;
        {
            std::lock_guard lock(m_server.m_mutex);
            replies = (this->*handler)();
        }
        return send_all(replies);
    };
    switch (static_cast<Command>(m_code)) {
    case Command::Login:
        return single(&Session::login);
    case Command::Logout:
        return single(&Session::logout);
    case Command::NewWorkspace:
    case Command::DeleteWorkspace:
    case Command::EditWorkspace:
    case Command::GetWorkspace:
    case Command::ListWorkspaces:
        return single(&Session::workspace_command);
    case Command::NewPending:
    case Command::UpdateDescription:
    case Command::DeletePending:
    case Command::ListChangeIds:
    case Command::QueryChanges:
        return single(&Session::change_command);
    case Command::ChangeFiles:
        return single(&Session::change_files);
    case Command::MoveToPending:
        return single(&Session::move_to_pending);
    case Command::PendingFiles:
        return single(&Session::pending_files);
    case Command::AddGroup:
    case Command::DeleteGroup:
    case Command::EditGroup:
    case Command::GetGroup:
    case Command::ListGroups:
        return single(&Session::group_command);
    case Command::AddPrivilege:
    case Command::DeletePrivilege:
    case Command::EditPrivilege:
    case Command::ListPrivileges:
        return single(&Session::privilege_command);
    case Command::AddUser:
    case Command::DeleteUser:
    case Command::EditUser:
    case Command::GetUser:
    case Command::ListUsers:
        return single(&Session::user_command);
    case Command::Add:
        return single(&Session::add_files);
    // Edit and Delete share open_files, which takes the operation name, so they cannot go through
    // single.
    case Command::Edit: {
        Replies replies;
        {
            std::lock_guard lock(m_server.m_mutex);
            replies = open_files("edit");
        }
        return send_all(replies);
    }
    case Command::Delete: {
        Replies replies;
        {
            std::lock_guard lock(m_server.m_mutex);
            replies = open_files("delete");
        }
        return send_all(replies);
    }
    case Command::Erase:
        return single(&Session::erase);
    case Command::Find:
        return single(&Session::find);
    case Command::History:
        return single(&Session::history);
    case Command::Lock:
        return single(&Session::lock_files);
    case Command::Unlock:
        return single(&Session::unlock_files);
    case Command::List:
        return single(&Session::list_paths);
    case Command::Revert:
        return single(&Session::revert);
    case Command::Status:
        return single(&Session::status);
    case Command::ListShelved:
        return single(&Session::list_shelved);
    case Command::Unshelve:
        return single(&Session::unshelve);
    case Command::Shelve:
        // Shelve, GetShelved, Submit and Sync are called without the mutex held, since they
        // exchange further messages with the client.
        return shelve();
    case Command::GetShelved:
        return get_shelved();
    case Command::Submit:
        return submit();
    case Command::Sync:
        return sync();
    }
    return send(Flag::Error, "unknown command code " + hex_code(m_code));
}

// ---------------------------------------------------------------- lookups

Workspace* Session::workspace_named(const std::string& name) {
    // Points into the repository map and is null when no such workspace exists.
    auto it = repo().workspaces.find(name);
    return it == repo().workspaces.end() ? nullptr : &it->second;
}

bool Session::usable_target_pending(std::int64_t target) {
    // Any target of zero or less is accepted without a lookup; a positive one must be a pending
    // change of the requesting user.
    if (target <= 0) return true;
    const Change* c = repo().pending(target);
    return c != nullptr && c->user == m_user;
}

Change* Session::own_pending(std::int64_t n, Replies& replies) {
    Change* c = repo().pending(n);
    // A change owned by another user is reported with the same "not found" warning as a missing
    // one.
    if (c != nullptr && c->user == m_user) return c;
    replies.push_back({Flag::Warning, "pending " + std::to_string(n) + " not found"});
    return nullptr;
}

std::map<std::string, std::vector<const Change*>> Session::openers(const std::set<std::string>& arcs) {
    // Both sides are sorted: each pending is walked only where its open files
    // and the paths asked about overlap, so a request costs about its own
    // size, not the repository's.
    std::map<std::string, std::vector<const Change*>> out;
    // The merge below needs at least one path.
    if (arcs.empty()) return out;
    for (const auto& [number, c] : repo().changes) {
        // Only pending changes with open files take part.
        if (c.status != ChangeStatus::Pending || c.opened.empty()) continue;
        // Most pendings hold none of the paths: two comparisons tell.
        if (c.opened.rbegin()->first < *arcs.begin() || *arcs.rbegin() < c.opened.begin()->first) continue;
        auto a = arcs.begin();
        auto o = c.opened.lower_bound(*a);
        // Each side jumps to the other's current key. For paths {a,c,e} and open files {b,c,d}: a
        // jumps to c, c matches, then e sends the open files to their end. Only c is recorded.
        while (a != arcs.end() && o != c.opened.end()) {
            if (*a < o->first) {
                a = arcs.lower_bound(o->first);
            } else if (o->first < *a) {
                o = c.opened.lower_bound(*a);
            } else {
                out[*a].push_back(&c);
                ++a;
                ++o;
            }
        }
    }
    return out;
}

bool Session::known(const std::string& arc,
                    const std::map<std::string, std::vector<const Change*>>& openers) {
    // Known when some pending change has it open or it has submitted versions.
    return openers.contains(arc) || repo().files.contains(arc);
}

std::set<std::string> Session::resolve(const Workspace* ws, const std::vector<std::string>& paths,
                                       std::vector<std::string>* unmapped) {
    std::vector<MappingRule> rules;
    if (ws != nullptr) rules = ws->rules();
    std::vector<std::string> named;
    for (const std::string& given : paths) {
        // A path starting with "//" is already an arc path. Other paths are mapped through the
        // workspace rules and collected in unmapped when the caller passes a list. With no
        // workspace, none map.
        if (given.starts_with("//")) {
            named.push_back(given);
            continue;
        }
        MapResult m = ws != nullptr ? map_local_to_arc(given, rules) : MapResult{};
        if (m.mapped()) {
            named.push_back(m.path);
        } else if (unmapped != nullptr) {
            unmapped->push_back(given);
        }
    }
    // Only the named paths are looked up; the whole repository is walked only
    // for a folder or a path it does not know.
    std::set<std::string> files;
    for (const std::string& arc : named)
        if (!arc.ends_with('/')) files.insert(arc);
    const auto opened = openers(files);
    std::set<std::string> out;
    for (const std::string& arc : named) {
        // A known file path is taken as given. A folder, or an unknown path, is expanded through
        // expand_arc.
        if (!arc.ends_with('/') && known(arc, opened)) {
            out.insert(arc);
            continue;
        }
        std::set<std::string> below = repo().expand_arc(arc);
        // An unknown file path that expands to nothing is kept, so callers can report it. A folder
        // with nothing below adds nothing.
        if (below.empty() && !arc.ends_with('/')) below.insert(arc);
        out.insert(below.begin(), below.end());
    }
    return out;
}

Json Session::host_item(const Change& c) const {
    Json j;
    j["id"] = c.number;
    j["user"] = c.user;
    j["host"] = c.host;
    j["workspace"] = c.workspace;
    return j;
}

std::string Session::holder_text(const Lock& l) const {
    // For example "bob@host1 (bob_ws, pending 7)".
    return l.user + "@" + l.host + " (" + l.workspace + ", pending " + std::to_string(l.pending) + ")";
}

bool Session::held_by_self(const Lock& l, const std::string& workspace) const {
    // The host is not compared: the same user and workspace from another host counts as self.
    return l.user == m_user && l.workspace == workspace;
}

Json Session::status_item(const Workspace& ws, const std::string& arc,
                          const std::vector<const Change*>& opened_by) {
    Json j;
    j["arc_file"] = arc;
    MapResult local = map_arc_to_local(arc, ws.rules());
    j["client_file"] = local.mapped() ? Json(local.path) : Json(nullptr);

    Json self_pending = nullptr;
    Json self_op = nullptr;
    Json other_pendings = Json::array();
    Json other_ops = Json::array();
    Json other_hosts = Json::array();
    for (const Change* c : opened_by) {
        // at would throw if the change had not opened arc; openers lists only changes that have.
        const std::string& op = c->opened.at(arc);
        // Only a change by the same user in this workspace counts as self; if there are several,
        // the last one walked wins.
        if (c->user == m_user && c->workspace == ws.name) {
            self_pending = c->number;
            self_op = op;
        } else {
            other_pendings.push_back(c->number);
            other_ops.push_back(op);
            other_hosts.push_back(host_item(*c));
        }
    }
    j["self_edit_pending"] = self_pending;
    j["self_edit_op"] = self_op;
    bool others = !other_pendings.empty();
    // The other-opener lists are null, not empty arrays, when nobody else has the file open.
    j["other_edit_pending_list"] = others ? other_pendings : Json(nullptr);
    j["other_edit_op_list"] = others ? other_ops : Json(nullptr);
    j["other_edit_host_item_list"] = others ? other_hosts : Json(nullptr);

    j["self_lock_pending"] = nullptr;
    j["other_lock_pending"] = nullptr;
    j["other_lock_host_item"] = nullptr;
    if (auto l = repo().locks.find(arc); l != repo().locks.end()) {
        if (held_by_self(l->second, ws.name)) {
            j["self_lock_pending"] = l->second.pending;
        } else {
            j["other_lock_pending"] = l->second.pending;
            Json h;
            h["id"] = l->second.pending;
            h["user"] = l->second.user;
            h["host"] = l->second.host;
            h["workspace"] = l->second.workspace;
            j["other_lock_host_item"] = h;
        }
    }

    auto file = repo().files.find(arc);
    auto have = ws.have.find(arc);
    // version_count is the latest version's number; the three have-based fields are null when the
    // workspace holds no copy.
    j["version_count"] = file != repo().files.end() ? Json(file->second.latest().version) : Json(nullptr);
    j["mod_time"] = have != ws.have.end() ? Json(have->second.mod_time) : Json(nullptr);
    j["version"] = have != ws.have.end() ? Json(have->second.version) : Json(nullptr);
    j["hash"] = nullptr;
    j["size"] = nullptr;
    // have versions are 1-based: version 3 reads versions[2]. A have version outside 1 to the
    // count of versions, or a delete, leaves hash and size null.
    if (have != ws.have.end() && file != repo().files.end() && have->second.version >= 1 &&
        have->second.version <= static_cast<std::int64_t>(file->second.versions.size())) {
        const FileVersion& v = file->second.versions[static_cast<std::size_t>(have->second.version - 1)];
        if (v.op != "delete") {
            j["hash"] = v.hash;
            j["size"] = v.size;
        }
    }
    if (file != repo().files.end()) {
        j["change"] = file->second.latest().change;
        j["submit_time"] = file->second.latest().time;
        j["last_is_deleted"] = file->second.latest_is_deleted();
    } else {
        j["change"] = nullptr;
        j["submit_time"] = nullptr;
        j["last_is_deleted"] = nullptr;
    }
    return j;
}

} // namespace hvtest
