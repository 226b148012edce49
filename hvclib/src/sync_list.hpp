#pragma once

#include "hvlib/src/error.hpp"
#include "hvlib/src/network_chunk.hpp"
#include "hvlib/src/platform/byte_stream.hpp"
#include "hvlib/src/proto/msg.hpp"
#include "hvlib/src/proto/sync_file.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The list of files a sync fetches, as the command holds it: one compact
// entry per file with only what the rest of the command needs (the hash text
// is dropped, its presence kept), and every path in one shared text.
//
// The list arrives as one message, the Base64 form of the binary list inside
// an envelope, that may run to tens of megabytes. The message is decoded as
// its frames arrive (envelope, Base64, records) so that it is never held in
// memory; the outcome, errors included, is the one of receiving the message
// whole and decoding it step by step.
namespace hvclib::sync {

class SyncList {
  public:
    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    [[nodiscard]] bool empty() const { return m_entries.empty(); }

    [[nodiscard]] std::int64_t file_id(std::size_t i) const { return m_entries[i].file_id; }
    [[nodiscard]] std::string_view arc_file(std::size_t i) const;
    [[nodiscard]] std::string_view cli_file(std::size_t i) const;
    [[nodiscard]] std::optional<std::int64_t> version(std::size_t i) const;
    [[nodiscard]] std::optional<std::int64_t> local_mod_time(std::size_t i) const;
    // The size the server announced, when it gave one.
    [[nodiscard]] std::optional<std::int64_t> announced_size(std::size_t i) const;
    // False for a removal: the hash is absent, or present without a value.
    [[nodiscard]] bool has_contents(std::size_t i) const { return m_entries[i].has_contents; }

    void add(const hvlib::proto::SyncFile& file);
    void set_cli_file(std::size_t i, std::string_view path);

  private:
    struct Span {
        std::uint64_t at = 0;
        std::uint32_t size = 0;
    };
    struct Entry {
        std::int64_t file_id = 0;
        std::int64_t version = 0;
        std::int64_t local_mod_time = 0;
        std::int64_t size = 0;
        Span arc;
        Span cli;
        bool has_version = false;
        bool has_local_mod_time = false;
        bool has_size = false;
        bool has_contents = false;
    };
    Span keep(std::string_view text);

    std::vector<Entry> m_entries;
    std::string m_text;
};

// Decodes the Base64 text of a list. Fails with "failed to decode syn file
// list bytes, err: " and the Base64 fault, or with the record reader's text.
[[nodiscard]] hvlib::Result<SyncList> decode_sync_list(std::string_view base64_text);

// One message of the replies before the list: the list itself when it came
// as a Recv envelope in the server's compact form, decoded on the way, or
// else the envelope as recv_msg gives it.
struct ListPhaseReply {
    std::optional<hvlib::proto::HvMsg> envelope;
    std::optional<hvlib::Result<SyncList>> list;
};

// Receives one message as recv_msg does (same failures in the same order:
// framing, "message too large.", UTF-8, envelope).
[[nodiscard]] hvlib::Result<ListPhaseReply> recv_list_phase_reply(hvlib::platform::ByteStream& stream);

} // namespace hvclib::sync
