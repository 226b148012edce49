#include "hvclib/src/download_batch.hpp"

#include "hvlib/src/network.hpp"
#include "hvlib/src/platform/system.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <zstd.h>

namespace hvclib::download {

namespace {

std::unexpected<hvlib::HvError> os_failure(int code) {
    return std::unexpected(hvlib::platform::os_error(code));
}

std::string parent_of(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

// Whether `path` names an entry right inside `folder` (not empty): the common
// case of a run of files in one folder, told without taking the path apart.
bool directly_inside(std::string_view path, std::string_view folder) {
    return !folder.empty() && path.size() > folder.size() + 1 && path.starts_with(folder) &&
           path[folder.size()] == '/' && path.find('/', folder.size() + 1) == std::string_view::npos;
}

} // namespace

hvlib::Result<Batch> Batch::create() {
    zstd::DecompressContext context(ZSTD_createDCtx());
    if (!context) return hvlib::fail("failed to create the zstd decompressor");
    // A body that declares a larger window is refused rather than decoded.
    const std::size_t r = ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, zstd::max_window_log);
    if (ZSTD_isError(r)) return hvlib::fail(ZSTD_getErrorName(r));
    return Batch(std::move(context));
}

Batch::Batch(zstd::DecompressContext context) : m_context(std::move(context)), m_block(output_block_size) {}

hvlib::Result<void> Batch::ensure_parent_folder(const std::string& target) {
    if (directly_inside(target, m_known_folder)) return {};
    const std::string parent = parent_of(target);
    if (parent == m_known_folder && !parent.empty()) return {};
    m_known_folder.clear();
    m_folder = hvlib::platform::UniqueFd();
    if (parent.empty()) {
        m_sweep.sweep(parent);
        return {};
    }
    // NOTE: O_PATH needs no right to list the folder, only to pass through it,
    // as creating a file in it does.
    constexpr int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    hvlib::platform::UniqueFd folder(::open(parent.c_str(), flags));
    if (folder.get() < 0) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) return os_failure(ec.value());
        folder = hvlib::platform::UniqueFd(::open(parent.c_str(), flags));
        if (folder.get() < 0) return os_failure(errno);
    }
    m_sweep.sweep(parent);
    m_folder = std::move(folder);
    m_known_folder = parent;
    return {};
}

int Batch::folder_fd() const {
    return m_folder.get() >= 0 ? m_folder.get() : AT_FDCWD;
}

Batch::BodyWriter Batch::body_writer(int fd, std::optional<std::uint64_t> limit) {
    // A body that failed halfway leaves the context inside a frame.
    ZSTD_DCtx_reset(m_context.get(), ZSTD_reset_session_only);
    return BodyWriter(*this, fd, limit);
}

hvlib::Result<void> Batch::BodyWriter::write(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t>& block = m_batch->m_block;
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    // NOTE: a full block may hide more output for the same input, so the loop
    // also runs while the last round filled it, unless that round ended a
    // frame.
    bool more_output = false;
    while (in.pos < in.size || more_output) {
        ZSTD_outBuffer out{block.data(), block.size(), m_filled};
        const std::size_t r = ZSTD_decompressStream(m_batch->m_context.get(), &out, &in);
        if (ZSTD_isError(r)) return hvlib::fail(ZSTD_getErrorName(r));
        m_inside_frame = r != 0;
        m_written += out.pos - m_filled;
        m_filled = out.pos;
        more_output = out.pos == out.size && r != 0;
        if (m_filled == block.size()) {
            if (auto w = write_block(); !w) return w;
        }
    }
    return {};
}

hvlib::Result<void> Batch::BodyWriter::write_block() {
    const std::uint8_t* at = m_batch->m_block.data();
    std::size_t left = m_filled;
    if (m_limit) {
        // The block ends at m_written; what lies past the limit is dropped.
        const std::uint64_t start = m_written - m_filled;
        const std::uint64_t room = start < *m_limit ? *m_limit - start : 0;
        left = static_cast<std::size_t>(std::min<std::uint64_t>(room, left));
    }
    m_filled = 0;
    if (m_memory == nullptr) return hvlib::platform::write_whole(m_fd, std::span(at, left));
    m_memory->insert(m_memory->end(), at, at + left);
    return {};
}

hvlib::Result<void> Batch::BodyWriter::finish() {
    if (m_inside_frame) return hvlib::fail(std::string(zstd::incomplete_text));
    return write_block();
}

hvlib::Result<std::uint64_t> Batch::receive_body(hvlib::platform::ByteStream& stream, std::uint64_t limit,
                                                 std::vector<std::uint8_t>& contents) {
    contents.clear();
    BodyWriter body = body_writer(-1, limit);
    body.m_memory = &contents;
    if (auto r = hvlib::network::recv_file(stream, body, hvlib::network::file_mark); !r)
        return std::unexpected(r.error());
    if (auto r = body.finish(); !r) return std::unexpected(r.error());
    return body.written();
}

void Batch::adopt_written(Batch& other) {
    for (Written& w : other.m_written) {
        const bool known = std::any_of(m_written.begin(), m_written.end(),
                                       [&](const Written& mine) { return mine.device == w.device; });
        if (!known) m_written.push_back(std::move(w));
    }
    other.m_written.clear();
}

void Batch::note_written(std::uint64_t device, const std::string& path) {
    const bool known =
        std::any_of(m_written.begin(), m_written.end(), [&](const Written& w) { return w.device == device; });
    if (!known) m_written.push_back(Written{device, parent_of(path)});
}

hvlib::Result<void> Batch::flush() {
    for (const Written& w : m_written) {
        const std::string folder = w.folder.empty() ? "." : w.folder;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return os_failure(errno);
        auto synced = hvlib::platform::sync_file_system(fd);
        ::close(fd);
        if (!synced) return synced;
    }
    m_written.clear();
    return {};
}

} // namespace hvclib::download
