#include "hvclib/src/upload.hpp"

#include "hvclib/src/zstd_stream.hpp"
#include "hvlib/src/hash.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/network.hpp"
#include "hvlib/src/platform/system.hpp"
#include "hvlib/src/proto/msg.hpp"
#include "hvlib/src/proto/reply_lists.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>

namespace hvclib::upload {

using command::MsgFlag;

hvlib::Result<std::string> exchange_hashes(command::Connection& connection, std::string_view hash_list,
                                           std::string_view lock_text, std::string_view log_target) {
    if (auto sent = hvlib::network::send_msg(connection.stream(), MsgFlag::Send, hash_list); !sent)
        return std::unexpected(sent.error());
    return receive_hash_flags(connection, lock_text, log_target);
}

hvlib::Result<std::string> receive_hash_flags(command::Connection& connection, std::string_view lock_text,
                                              std::string_view log_target) {
    auto reply = connection.recv();
    if (!reply) return std::unexpected(reply.error());
    if (reply->mf == MsgFlag::Ok) {
        auto flags = connection.recv();
        if (!flags) return std::unexpected(flags.error());
        if (flags->mf != MsgFlag::Recv) return hvlib::fail("failed to receive if hash exists from server.");
        return std::move(flags->detail);
    }
    if (reply->mf == MsgFlag::Error) {
        auto locks = hvlib::proto::parse_optional_text_list(reply->detail);
        if (!locks) return std::unexpected(locks.error());
        for (const auto& lock : *locks) {
            if (lock) hvlib::log::error(log_target, *lock);
        }
        return hvlib::fail(std::string(lock_text));
    }
    return hvlib::fail("unknown hash lock recv flag.");
}

hvlib::Result<void> check_flag_count(std::size_t flags, std::size_t files) {
    if (flags == files) return {};
    return hvlib::fail("the server answered " + std::to_string(flags) + " hash flags for " +
                       std::to_string(files) + " files");
}

hvlib::Result<void> upload_file(hvlib::platform::ByteStream& stream, std::string_view local_path,
                                std::string_view check_hash, std::string_view log_target,
                                std::string_view changed_text, const std::optional<StopFlag>& stop) {
    auto uploader = Uploader::create();
    if (!uploader) return std::unexpected(uploader.error());
    const std::string path(local_path);
    const FileOpener open = [&path]() -> hvlib::Result<hvlib::platform::UniqueFd> {
        hvlib::platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0) return std::unexpected(hvlib::platform::os_error(errno));
        return fd;
    };
    auto sent = uploader->upload(stream, open, local_path, check_hash, log_target, changed_text, stop);
    if (!sent) return std::unexpected(sent.error());
    return {};
}

struct Uploader::State {
    zstd::Compressor compressor;
    hvlib::hash::FileHasher hasher;
};

hvlib::Result<Uploader> Uploader::create() {
    auto compressor = zstd::Compressor::create();
    if (!compressor) return std::unexpected(compressor.error());
    auto hasher = hvlib::hash::FileHasher::create();
    if (!hasher) return std::unexpected(hasher.error());
    return Uploader(std::make_unique<State>(std::move(*compressor), std::move(*hasher)));
}

Uploader::Uploader(std::unique_ptr<State> state) : m_state(std::move(state)) {}
Uploader::Uploader(Uploader&&) noexcept = default;
Uploader& Uploader::operator=(Uploader&&) noexcept = default;
Uploader::~Uploader() = default;

hvlib::Result<hvlib::platform::UniqueFd>
Uploader::upload(hvlib::platform::ByteStream& stream, const FileOpener& open, std::string_view local_path,
                 std::string_view check_hash, std::string_view log_target, std::string_view changed_text,
                 const std::optional<StopFlag>& stop) {
    hvlib::log::info(log_target, "sending file: " + std::string(local_path));
    auto file = open();
    if (!file) return std::unexpected(file.error());
    zstd::CompressingFileReader body(file->get(), m_state->compressor,
                                     zstd::CompressingFileReader::FirstRead::Hashed);
    if (auto sent = hvlib::network::send_file(stream, body, hvlib::network::file_mark); !sent) {
        return std::unexpected(
            unless_stopped(stop, hvlib::HvError("failed to send file, err: " + sent.error().detail)));
    }
    std::string again;
    if (auto whole = body.whole_file_check_hash()) {
        again = std::move(*whole);
    } else {
        auto reopened = open();
        if (!reopened) return std::unexpected(reopened.error());
        auto hashed = m_state->hasher.check_hash(reopened->get());
        if (!hashed) return std::unexpected(hashed.error());
        again = std::move(*hashed);
        *file = std::move(*reopened);
    }
    const bool same = again == check_hash;
    hvlib::log::trace(log_target, same ? "hash recheck ok." : "hash recheck error.");
    const std::array<std::uint8_t, 1> byte{static_cast<std::uint8_t>(same ? 0x00 : 0x01)};
    if (auto sent = hvlib::network::send_bytes(stream, byte); !sent)
        return std::unexpected(unless_stopped(stop, std::move(sent.error())));
    if (!same) return hvlib::fail(std::string(changed_text));
    return std::move(*file);
}

hvlib::Result<void> send_text_list(hvlib::platform::ByteStream& stream, std::size_t count,
                                   const std::function<std::string(std::size_t)>& text_at) {
    // The envelope around the list, from the writer of whole messages: its
    // text up to the opening quote of the detail, and the quote and brace
    // that close it.
    const std::string empty = hvlib::proto::write_hv_msg({MsgFlag::Send, ""});
    constexpr std::string_view close = "\"}";
    hvlib::network::MessageSender sender(stream);
    std::string out(std::string_view(empty).substr(0, empty.size() - close.size()));
    constexpr std::size_t batch = std::size_t{64} << 10;
    std::string item;
    std::string escaped;
    for (std::size_t i = 0; i <= count; ++i) {
        // The list's text piece by piece: "[" and the first item, then "," and
        // each next one, then "]". Escaping works character by character, so
        // the escaped pieces make the escaped whole (less each piece's quotes).
        item.assign(i == 0 ? "[" : i == count ? "" : ",");
        if (i < count) hvlib::proto::append_json_string(item, text_at(i));
        if (i == count) item += ']';
        escaped.clear();
        hvlib::proto::append_json_string(escaped, item);
        out.append(escaped, 1, escaped.size() - 2);
        if (out.size() >= batch) {
            if (auto r = sender.write(out); !r) return r;
            out.clear();
        }
    }
    out += close;
    if (auto r = sender.write(out); !r) return r;
    return sender.finish();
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
