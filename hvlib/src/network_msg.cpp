/*
 * Carries proto envelopes over the framing. send_msg sends their compact JSON as one message, and
 * recv_msg parses received UTF-8 text.
 */
#include "hvlib/src/network.hpp"

namespace hvlib::network {

Result<void> send_msg(ByteStream& stream, proto::MsgFlag flag, std::string_view detail) {
    return send_bytes(stream, proto::write_hv_msg(proto::HvMsg{flag, std::string(detail)}));
}

Result<proto::HvMsg> recv_msg(ByteStream& stream) {
    auto text = recv_text(stream);
    if (!text) return std::unexpected(text.error());
    return proto::parse_owned_hv_msg(std::move(*text));
}

} // namespace hvlib::network
