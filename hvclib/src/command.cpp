/*
 * Carries out the client side of one command over TCP. Connection::open connects, builds the
 * request record around the host name and sends it as one framed payload; replies are then read as
 * envelopes with recv. single_reply and exchange chain open, one recv and expect_flag, while
 * server_error and after_refusal turn a server's failure text into the command's error. A stop
 * flag is checked before anything happens and again just before sending, so a stop set in between
 * still sends nothing.
 */
#include "hvclib/src/command.hpp"

#include "hvlib/src/network.hpp"
#include "hvlib/src/path.hpp"

namespace hvclib::command {

using hvlib::platform::TcpStream;

Result<TcpStream> connect(std::string_view server) {
    return TcpStream::connect(server, connect_timeout);
}

HostNameSource Connection::default_host_name() {
    return &hvlib::path::get_host_name;
}

Result<Connection> Connection::open(std::string_view server, CommandCode code, Order order,
                                    const RecordWriter& write_record, const Wait& wait,
                                    HostNameSource host_name) {
    // A stop that came before the request left ends it here: the server
    // never hears of a command the user has already called off. Looked at
    // again once connected, as connecting may take a while.
    if (auto going_on = check_stop(wait.stop); !going_on) return std::unexpected(std::move(going_on.error()));
    std::optional<TcpStream> stream;
    // With ConnectFirst, a connection failure is reported even when the host name would also fail.
    // With HostNameFirst, the host name failure wins and no connection is made.
    if (order == Order::ConnectFirst) {
        auto connected = connect(server);
        if (!connected) return std::unexpected(std::move(connected.error()));
        stream.emplace(std::move(*connected));
    }
    auto host = host_name();
    if (!host) return std::unexpected(std::move(host.error()));
    const std::string json = write_record(std::move(*host));
    // The stream is empty here only in HostNameFirst order, after the record is written.
    if (!stream) {
        auto connected = connect(server);
        if (!connected) return std::unexpected(std::move(connected.error()));
        stream.emplace(std::move(*connected));
    }
    // Without a reply time-out, the stream's read time-out is left as it was.
    if (wait.reply_timeout) {
        if (auto set = stream->set_read_timeout(*wait.reply_timeout); !set)
            return std::unexpected(std::move(set.error()));
    }
    stream->set_idle_timeout(wait.idle_timeout);
    // Hooks the stop flag into the stream, so any wait on it can end early.
    stream->set_interrupt(stop_interrupt(wait.stop));
    if (auto going_on = check_stop(wait.stop); !going_on) return std::unexpected(std::move(going_on.error()));
    const auto payload = hvlib::proto::request_payload(code, json);
    if (auto sent = hvlib::network::send_bytes(*stream, payload); !sent)
        return std::unexpected(std::move(sent.error()));
    return Connection(std::move(*stream));
}

Result<HvMsg> Connection::recv() {
    return hvlib::network::recv_msg(m_stream);
}

hvlib::HvError server_error(std::string detail) {
    if (detail.empty()) return hvlib::HvError(std::string(no_reason_text));
    return hvlib::HvError(std::move(detail));
}

hvlib::HvError after_refusal(hvlib::HvError receive_error, std::optional<std::string> refusal) {
    // Only the closed-connection text is replaced; a time-out or any other receive failure after a
    // refusal stays itself.
    if (refusal && receive_error.detail == hvlib::platform::fill_failed_text) {
        // Taken before the refusal is moved into server_error, which turns an empty one into
        // no_reason_text.
        const bool said = !refusal->empty();
        hvlib::HvError failure = server_error(std::move(*refusal));
        // Not our own text for a refusal without a reason: that one is not in the log.
        if (said) failure.logged = failure.detail.size();
        return failure;
    }
    return receive_error;
}

Result<std::string> expect_flag(HvMsg reply, MsgFlag success) {
    if (reply.mf == success) return std::move(reply.detail);
    return server_failure(std::move(reply.detail));
}

Result<HvMsg> single_reply(std::string_view server, CommandCode code, Order order,
                           const RecordWriter& write_record, const Wait& wait, HostNameSource host_name) {
    auto connection = Connection::open(server, code, order, write_record, wait, host_name);
    if (!connection) return std::unexpected(std::move(connection.error()));
    return connection->recv();
}

Result<std::string> exchange(std::string_view server, CommandCode code, Order order, MsgFlag success,
                             const RecordWriter& write_record, const Wait& wait) {
    auto reply = single_reply(server, code, order, write_record, wait);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return expect_flag(std::move(*reply), success);
}

} // namespace hvclib::command
