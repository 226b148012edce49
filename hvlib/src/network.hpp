#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/network_chunk.hpp"
#include "hvlib/src/platform/byte_stream.hpp"
#include "hvlib/src/proto/msg.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Framing of everything that travels on a connection to the server.
//
// A transfer is a run of data frames and one end frame. Each frame is a
// 10-byte header (mark, is_end, 64-bit big-endian payload length) and the
// payload; data frames carry at most 8192 bytes. The end frame's payload is
// the 128-digit BLAKE3 check text of all data payloads, followed by the
// 64-bit big-endian total of their lengths. Messages travel under mark 0, file
// bodies under the caller's mark.
//
// Every function takes a connected stream and leaves it open; after a failure
// the stream's position is undefined and the caller closes it.
namespace hvlib::network {

using platform::ByteStream;

inline constexpr std::size_t max_frame_payload = 8192;
inline constexpr std::size_t frame_header_size = 10;
inline constexpr std::uint8_t message_mark = 0;
inline constexpr std::uint8_t file_mark = 1;

// A received message is held whole in memory; one that grows past this fails
// with "message too large." instead of exhausting memory. File bodies stream
// and have no such limit.
inline constexpr std::uint64_t max_message_size = std::uint64_t{1} << 30;

[[nodiscard]] Result<void> send_bytes(ByteStream& stream, std::span<const std::uint8_t> bytes);
[[nodiscard]] Result<void> send_bytes(ByteStream& stream, std::string_view bytes);

[[nodiscard]] Result<std::vector<std::uint8_t>> recv_bytes(ByteStream& stream,
                                                           std::uint64_t max_size = max_message_size);

// recv_bytes, then the bytes must be UTF-8; otherwise the description of the
// first bad sequence ("invalid utf-8 sequence of 1 bytes from index 3").
[[nodiscard]] Result<std::string> recv_text(ByteStream& stream, std::uint64_t max_size = max_message_size);

// One message sent as its bytes are made, a frame whenever 8192 of them are
// there, so that a large message (a list of 100,000 hashes) is never held
// whole. The frames are exactly those send_bytes makes of the same bytes.
// Nothing of the message is complete until finish(); a sender dropped before
// that leaves the message unfinished on the stream.
class MessageSender {
  public:
    explicit MessageSender(ByteStream& stream);
    MessageSender(const MessageSender&) = delete;
    MessageSender& operator=(const MessageSender&) = delete;
    ~MessageSender();

    [[nodiscard]] Result<void> write(std::span<const std::uint8_t> bytes);
    [[nodiscard]] Result<void> write(std::string_view bytes);
    // Sends what is left and the end frame.
    [[nodiscard]] Result<void> finish();

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Sends the reader's chunks as data frames, as they come, under `mark`.
[[nodiscard]] Result<void> send_file(ByteStream& stream, ChunkReader& reader, std::uint8_t mark);

// Writes each data payload into the writer and flushes it after every frame.
// Returns after the verified end frame without finishing the writer.
[[nodiscard]] Result<void> recv_file(ByteStream& stream, ChunkWriter& writer, std::uint8_t mark);

// The envelope as one message of its compact JSON form.
[[nodiscard]] Result<void> send_msg(ByteStream& stream, proto::MsgFlag flag, std::string_view detail);
[[nodiscard]] Result<proto::HvMsg> recv_msg(ByteStream& stream);

} // namespace hvlib::network
