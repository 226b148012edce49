// Feeds arbitrary bytes to the sync file list reader, both directly and after
// Base64 decoding, as the sync command does with the server's reply.

#include "hvlib/src/base64.hpp"
#include "hvlib/src/proto/sync_file.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

void check_list(std::span<const std::uint8_t> bytes) {
    auto list = hvlib::proto::read_sync_file_list(bytes);
    if (!list) {
        if (list.error().detail.empty()) std::abort();
        return;
    }
    // Every record needs at least 28 bytes after the 8-byte count, and no text
    // can be longer than the input that carried it.
    if (bytes.size() < 8 + list->size() * 28) std::abort();
    for (const auto& f : *list) {
        if (f.arc_file.size() + f.cli_file.size() > bytes.size()) std::abort();
    }
    // Reading is deterministic.
    auto again = hvlib::proto::read_sync_file_list(bytes);
    if (!again || *again != *list) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check_list(bytes);

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = hvlib::base64::decode(text);
    if (decoded) {
        if (size % 4 != 0 || decoded->size() > size / 4 * 3) std::abort();
        check_list(*decoded);
    } else if (decoded.error().detail.empty()) {
        std::abort();
    }
    return 0;
}
