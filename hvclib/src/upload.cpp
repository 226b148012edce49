#include "hvclib/src/upload.hpp"

#include "hvclib/src/zstd_stream.hpp"
#include "hvlib/src/hash.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/network.hpp"

#include <array>
#include <cstdint>

namespace hvclib::upload {

hvlib::Result<void> send_body(hvlib::platform::ByteStream& stream, std::string_view local_path) {
    auto reader = zstd::CompressingFileReader::open(local_path);
    if (!reader) return std::unexpected(reader.error());
    if (auto sent = hvlib::network::send_file(stream, *reader, hvlib::network::file_mark); !sent) {
        return hvlib::fail("failed to send file, err: " + sent.error().detail);
    }
    return {};
}

hvlib::Result<Recheck> send_recheck(hvlib::platform::ByteStream& stream, std::string_view local_path,
                                    std::string_view check_hash, std::string_view log_target) {
    auto again = hvlib::hash::file_check_hash(std::filesystem::path(std::string(local_path)));
    if (!again) return std::unexpected(again.error());
    const bool same = *again == check_hash;
    hvlib::log::trace(log_target, same ? "hash recheck ok." : "hash recheck error.");
    const std::array<std::uint8_t, 1> byte{static_cast<std::uint8_t>(same ? 0x00 : 0x01)};
    if (auto sent = hvlib::network::send_bytes(stream, byte); !sent) return std::unexpected(sent.error());
    return same ? Recheck::Unchanged : Recheck::Changed;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

} // namespace hvclib::upload
