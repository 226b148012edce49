#pragma once

#include "hvclib/src/progress.hpp"
#include "hvlib/src/error.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/platform/byte_stream.hpp"
#include "hvlib/src/platform/tcp.hpp"
#include "hvlib/src/proto/msg.hpp"
#include "hvlib/src/proto/request_code.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// What every client command shares: one TCP connection per call, one framed
// request (0x03, the command code, the record's JSON text), the replies read
// as envelopes, and the connection closed on every path out of the call.
//
// A command's arguments come in one order: server address, user, uid, the
// workspace where the command works inside one, its own arguments, and for the
// transfer commands the progress sender and the stop flag. The request-reply
// commands take a reply time-out last.
namespace hvclib::command {

using hvlib::Result;
using hvlib::proto::CommandCode;
using hvlib::proto::HvMsg;
using hvlib::proto::MsgFlag;

// How long one reply may keep a caller waiting; none waits for as long as the
// server takes. Callers on the window's thread pass one, so that a server that
// accepts the request and then falls silent cannot freeze the window; a
// command on a worker thread usually waits.
using ReplyTimeout = std::optional<std::chrono::milliseconds>;
inline constexpr ReplyTimeout no_reply_timeout = std::nullopt;

// How long a transfer may go without a byte moving between it and the
// server; none waits for as long as the server takes. A transfer may rightly
// last far longer than any whole-reply deadline, so it is bounded by silence
// instead.
using IdleTimeout = std::optional<std::chrono::milliseconds>;
inline constexpr IdleTimeout no_idle_timeout = std::nullopt;

// What may end a command's wait for the server early. The reply time-out is
// a deadline for the whole answer, counted from the request: a server that
// sends a byte now and then cannot stretch it. The idle time-out ends a wait
// in which no byte moved for that long, whichever way it waits. Both fail with
// "timed out waiting for the server". A set stop flag ends any wait at once
// (within 100 ms) with "get stop signal".
struct Wait {
    Wait() = default;
    Wait(ReplyTimeout timeout) : reply_timeout(timeout) {} // NOLINT: a time-out is a wait
    template <class Rep, class Period>
    Wait(std::chrono::duration<Rep, Period> timeout) // NOLINT: a time-out is a wait
        : reply_timeout(std::chrono::duration_cast<std::chrono::milliseconds>(timeout)) {}

    ReplyTimeout reply_timeout = no_reply_timeout;
    IdleTimeout idle_timeout = no_idle_timeout;
    std::optional<StopFlag> stop;
};

// The wait of a transfer's own connection: until the flag is set, or until
// the server lets `idle` pass without a byte moving.
[[nodiscard]] inline Wait transfer_wait(std::optional<StopFlag> stop, IdleTimeout idle) {
    Wait wait;
    wait.idle_timeout = idle;
    wait.stop = std::move(stop);
    return wait;
}

// The wait of the plain requests a transfer makes first (the workspace
// lookup): their whole reply within the same bound, until the flag is set.
[[nodiscard]] inline Wait lookup_wait(std::optional<StopFlag> stop, IdleTimeout bound) {
    Wait wait(bound);
    wait.stop = std::move(stop);
    return wait;
}

// Connecting never waits longer than this for one address.
inline constexpr std::chrono::seconds connect_timeout{10};

// Which step comes first. The order only decides which failure is reported
// when both the host name and the connection fail.
enum class Order {
    HostNameFirst, // take the host name and build the record, then connect
    ConnectFirst,  // connect, then take the host name and build the record
};

// Builds the command's request record around the local host name and returns
// its JSON text.
using RecordWriter = std::function<std::string(std::string host)>;

// Where the local host name comes from; the commands use the machine's.
using HostNameSource = Result<std::string> (*)();

// One conversation with the server. Move-only; the connection closes, plainly
// and without a closing message, when the object goes.
class Connection {
  public:
    // Connects to `server`, takes the host name, writes the record and sends
    // the request as one framed message, in the given order. Nothing is left
    // open on failure; a stop flag already set sends nothing.
    [[nodiscard]] static Result<Connection> open(std::string_view server, CommandCode code, Order order,
                                                 const RecordWriter& write_record, const Wait& wait = {},
                                                 HostNameSource host_name = default_host_name());

    // The next reply envelope, or the failure to receive it unchanged
    // ("failed to fill whole buffer" when the server closed the connection).
    [[nodiscard]] Result<HvMsg> recv();

    // For the transfers, which exchange more than envelopes.
    [[nodiscard]] hvlib::platform::TcpStream& stream() { return m_stream; }

    [[nodiscard]] static HostNameSource default_host_name();

  private:
    explicit Connection(hvlib::platform::TcpStream stream) : m_stream(std::move(stream)) {}

    hvlib::platform::TcpStream m_stream;
};

// Only the connecting step: the address text is resolved and its addresses
// tried in order. Fails with "invalid socket address", "invalid port value",
// "could not resolve to any addresses" or the operating system's text.
[[nodiscard]] Result<hvlib::platform::TcpStream> connect(std::string_view server);

// What a command fails with when the server's reply says it failed (Error,
// or any flag the command does not expect): the reply's detail unchanged, or,
// when the server gave none, this text of ours, never an empty one.
inline constexpr std::string_view no_reason_text = "the server reported a failure without giving a reason";
[[nodiscard]] hvlib::HvError server_error(std::string detail);
[[nodiscard]] inline std::unexpected<hvlib::HvError> server_failure(std::string detail) {
    return std::unexpected(server_error(std::move(detail)));
}

// What a receive failure means after the server refused in an Error reply:
// a server that closes the connection after saying why fails the command with
// its reason (see server_error), marked as logged, since the command logged
// the refusal when it came; any other failure, or one without an earlier
// refusal, stays itself.
[[nodiscard]] hvlib::HvError after_refusal(hvlib::HvError receive_error, std::optional<std::string> refusal);

// The success flag gives the reply's detail; every other flag fails with the
// detail exactly as the server sent it (see server_error).
[[nodiscard]] Result<std::string> expect_flag(HvMsg reply, MsgFlag success);

// The single-reply exchange: open, read exactly one reply, close. Whatever
// the server sends after it is never read.
[[nodiscard]] Result<HvMsg> single_reply(std::string_view server, CommandCode code, Order order,
                                         const RecordWriter& write_record, const Wait& wait = {},
                                         HostNameSource host_name = Connection::default_host_name());

// single_reply judged with expect_flag.
[[nodiscard]] Result<std::string> exchange(std::string_view server, CommandCode code, Order order,
                                           MsgFlag success, const RecordWriter& write_record,
                                           const Wait& wait = {});

// Reads a successful reply's detail with `parse` (std::string_view ->
// Result<T>); a failure passes through.
template <class Parse>
[[nodiscard]] auto decode(Result<std::string> detail, Parse&& parse) -> decltype(parse(std::string_view())) {
    if (!detail) return std::unexpected(std::move(detail.error()));
    return parse(std::string_view(*detail));
}

// What one reply of a loop decides: none reads on, a value or failure ends it.
template <class T> using LoopStep = std::optional<Result<T>>;

// Reads replies until `on_reply` (HvMsg -> LoopStep<T>) decides. A failure to
// receive ends the loop with the failure that `on_recv_error` (HvError ->
// HvError) makes of it; by default the failure itself.
template <class T, class OnReply, class OnRecvError>
[[nodiscard]] Result<T> reply_loop(Connection& connection, OnReply&& on_reply, OnRecvError&& on_recv_error) {
    for (;;) {
        auto reply = connection.recv();
        if (!reply) return std::unexpected(on_recv_error(std::move(reply.error())));
        LoopStep<T> step = on_reply(std::move(*reply));
        if (step) return std::move(*step);
    }
}

template <class T, class OnReply>
[[nodiscard]] Result<T> reply_loop(Connection& connection, OnReply&& on_reply) {
    return reply_loop<T>(connection, std::forward<OnReply>(on_reply),
                         [](hvlib::HvError error) { return error; });
}

// The loop of the commands whose server logs its refusals as Error replies and
// then closes the connection: Ok ends it with its detail read by `parse`
// (std::string_view -> Result<T>); Error is logged as an error and its detail
// kept, the last one replacing the one before; Warning is logged as a warning
// and every other flag as an error. A connection closed after an Error fails
// with the kept text; without an Error, and on any other receive failure, the
// receive error's own text is the failure.
template <class Parse>
[[nodiscard]] auto reply_loop_keeping_last_error(Connection& connection, std::string_view log_target,
                                                 Parse&& parse) -> decltype(parse(std::string_view())) {
    using Value = typename decltype(parse(std::string_view()))::value_type;
    std::optional<std::string> last_error;
    return reply_loop<Value>(
        connection,
        [&](HvMsg reply) -> LoopStep<Value> {
            switch (reply.mf) {
            case MsgFlag::Ok:
                return parse(std::string_view(reply.detail));
            case MsgFlag::Error:
                hvlib::log::error(log_target, reply.detail);
                last_error = std::move(reply.detail);
                return std::nullopt;
            case MsgFlag::Warning:
                hvlib::log::warn(log_target, reply.detail);
                return std::nullopt;
            default:
                hvlib::log::error(log_target, reply.detail);
                return std::nullopt;
            }
        },
        [&](hvlib::HvError error) { return after_refusal(std::move(error), std::move(last_error)); });
}

} // namespace hvclib::command
