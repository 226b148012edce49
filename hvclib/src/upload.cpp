#include "hvclib/src/upload.hpp"

#include "hvclib/src/zstd_stream.hpp"
#include "hvlib/src/hash.hpp"
#include "hvlib/src/log.hpp"
#include "hvlib/src/network.hpp"
#include "hvlib/src/platform/system.hpp"
#include "hvlib/src/proto/msg.hpp"
#include "hvlib/src/proto/reply_lists.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#include <zstd.h>

namespace hvclib::upload {

namespace {

using command::MsgFlag;

// Files are read in blocks this large: a small file comes in one read.
constexpr std::size_t read_block = std::size_t{256} << 10;

// Offers the zstd form of an open file in chunks of at most 8192 bytes, every
// chunk but the last full, and keeps the check hash of the first block read.
// NOTE: the compressor takes the input in pieces of at most 8192 bytes, the
// pieces the streaming reader of a file gives it, so that the body is the same
// bytes whichever reader made it.
class BodyReader final : public hvlib::network::ChunkReader {
  public:
    BodyReader(int fd, ZSTD_CCtx* context, std::span<std::uint8_t> input, std::span<std::uint8_t> output)
        : m_fd(fd), m_context(context), m_input(input), m_output(output) {}

    hvlib::Result<std::span<const std::uint8_t>> fill() override {
        if (m_output_begin == m_output_end) {
            if (auto r = refill(); !r) return std::unexpected(r.error());
        }
        return std::span<const std::uint8_t>(m_output.data() + m_output_begin, m_output_end - m_output_begin);
    }
    void consume(std::size_t count) override {
        m_output_begin += std::min(count, m_output_end - m_output_begin);
    }

    // Whether the whole file came in one read, so that the check hash of that
    // read is the check hash of the bytes sent.
    [[nodiscard]] bool read_whole() const { return m_reads <= 1; }
    [[nodiscard]] std::string check_hash() const { return m_check.hex(); }

  private:
    hvlib::Result<void> refill() {
        m_output_begin = 0;
        m_output_end = 0;
        while (m_output_end < m_output.size() && !m_frame_done) {
            if (m_input_begin == m_input_end && !m_input_done) {
                if (auto r = read(); !r) return r;
            }
            const std::size_t piece = std::min(zstd::chunk_size, m_input_end - m_input_begin);
            ZSTD_inBuffer in{m_input.data() + m_input_begin, piece, 0};
            ZSTD_outBuffer out{m_output.data() + m_output_end, m_output.size() - m_output_end, 0};
            const ZSTD_EndDirective mode = m_input_done ? ZSTD_e_end : ZSTD_e_continue;
            const std::size_t r = ZSTD_compressStream2(m_context, &out, &in, mode);
            if (ZSTD_isError(r)) return hvlib::fail(ZSTD_getErrorName(r));
            m_input_begin += in.pos;
            m_output_end += out.pos;
            if (m_input_done && r == 0) m_frame_done = true;
        }
        return {};
    }

    hvlib::Result<void> read() {
        ssize_t n = 0;
        do {
            n = ::read(m_fd, m_input.data(), m_input.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) return std::unexpected(hvlib::platform::os_error(errno));
        m_input_begin = 0;
        m_input_end = static_cast<std::size_t>(n);
        m_input_done = n == 0;
        if (n > 0 && ++m_reads == 1) m_check.update(m_input.first(m_input_end));
        return {};
    }

    int m_fd;
    ZSTD_CCtx* m_context;
    std::span<std::uint8_t> m_input;
    std::span<std::uint8_t> m_output;
    std::size_t m_input_begin = 0;
    std::size_t m_input_end = 0;
    bool m_input_done = false;
    bool m_frame_done = false;
    std::size_t m_output_begin = 0;
    std::size_t m_output_end = 0;
    int m_reads = 0; // that gave bytes
    hvlib::hash::CheckHasher m_check;
};

} // namespace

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
    State(zstd::CompressContext compressor, hvlib::hash::FileHasher file_hasher)
        : context(std::move(compressor)), hasher(std::move(file_hasher)), input(read_block),
          output(zstd::chunk_size) {}
    zstd::CompressContext context;
    hvlib::hash::FileHasher hasher;
    std::vector<std::uint8_t> input;
    std::vector<std::uint8_t> output;
};

hvlib::Result<Uploader> Uploader::create() {
    zstd::CompressContext context(ZSTD_createCCtx());
    if (!context) return hvlib::fail("failed to create the zstd compressor");
    const std::size_t r = ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, zstd::upload_level);
    if (ZSTD_isError(r)) return hvlib::fail(ZSTD_getErrorName(r));
    auto hasher = hvlib::hash::FileHasher::create();
    if (!hasher) return std::unexpected(hasher.error());
    return Uploader(std::make_unique<State>(std::move(context), std::move(*hasher)));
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
    // A body that failed halfway leaves the context inside a frame.
    ZSTD_CCtx_reset(m_state->context.get(), ZSTD_reset_session_only);
    BodyReader body(file->get(), m_state->context.get(), m_state->input, m_state->output);
    if (auto sent = hvlib::network::send_file(stream, body, hvlib::network::file_mark); !sent) {
        return std::unexpected(
            unless_stopped(stop, hvlib::HvError("failed to send file, err: " + sent.error().detail)));
    }
    std::string again;
    if (body.read_whole()) {
        again = body.check_hash();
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
