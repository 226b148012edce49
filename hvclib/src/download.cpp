/*
 * Brings a downloaded file into place through a temporary file beside its target. begin makes the
 * parent folder and creates the temporary file under an exclusive name; receive or store fills it;
 * make_readonly and install finish it, and rename moves it onto the target. Until install
 * succeeds, the Download owns the temporary file, and its destructor closes and unlinks it, so a
 * failed or abandoned download leaves no temporary file behind. The Batch forms leave syncing to
 * the batch and record each file's facts, while the plain forms sync each file at once.
 */
#include "hvclib/src/download.hpp"

#include "hvclib/src/workspace_bounds.hpp"
#include "hvlib/src/network.hpp"
#include "hvlib/src/platform/system.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace hvclib::sync {

namespace {

bool name_taken(const std::string& name) {
    struct stat st {};
    // Uses lstat, so a dangling link still counts as taken.
    return ::lstat(name.c_str(), &st) == 0;
}

} // namespace

std::optional<std::string> find_free_name(std::string_view base, std::int32_t& counter) {
    // NOTE: a NUL would end the name at the system call: every name tried
    // would be the same, taken one, and the search would never end.
    if (!bounds::valid_file_name(base)) return std::nullopt;
    // counter belongs to the caller and keeps rising across calls. With base B the names tried are
    // B0, B1, B2 and so on, stopping after max_free_name_tries or on a negative counter.
    while (counter >= 0 && counter < max_free_name_tries) {
        std::string name(base);
        name += std::to_string(counter);
        ++counter;
        if (!name_taken(name)) return name;
    }
    return std::nullopt;
}

} // namespace hvclib::sync

namespace hvclib::download {

namespace {

std::unexpected<hvlib::HvError> os_failure(int code) {
    return std::unexpected(hvlib::platform::os_error(code));
}

// The last component of a path that names a folder.
const char* leaf_of(const std::string& path) {
    // With no slash, rfind gives npos, and npos plus one wraps to zero, so the whole path is the
    // leaf.
    return path.c_str() + path.rfind('/') + 1;
}

// Takes every byte and keeps none.
class NullWriter final : public hvlib::network::ChunkWriter {
  public:
    [[nodiscard]] hvlib::Result<void> write(std::span<const std::uint8_t>) override { return {}; }
    [[nodiscard]] hvlib::Result<void> flush() override { return {}; }
};

hvlib::Result<void> ensure_parent_folder(const std::string& target) {
    const std::filesystem::path parent = std::filesystem::path(target).parent_path();
    // A bare file name has no parent to create.
    if (parent.empty()) return {};
    struct stat st {};
    // Anything already at the parent path, folder or not, counts as present.
    if (::stat(parent.c_str(), &st) == 0) return {};
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return os_failure(ec.value());
    return {};
}

} // namespace

hvlib::Result<Download> Download::begin(std::string target, LeftoverSweep& sweep) {
    if (!bounds::valid_file_name(target)) return hvlib::fail(bounds::invalid_name_text(target));
    if (auto r = ensure_parent_folder(target); !r) return std::unexpected(r.error());
    // The parent folder goes to the sweep before the new temporary file is created and marked.
    sweep.sweep(std::filesystem::path(target).parent_path().string());
    return create_temp(std::move(target), sweep);
}

hvlib::Result<Download> Download::begin(std::string target, Batch& batch) {
    if (!bounds::valid_file_name(target)) return hvlib::fail(bounds::invalid_name_text(target));
    if (auto r = batch.ensure_parent_folder(target); !r) return std::unexpected(r.error());
    // AT_FDCWD means the batch holds no folder descriptor, so the temporary file is opened by its
    // whole path rather than relative to the folder.
    const int folder = batch.folder_fd();
    return create_temp(std::move(target), batch.sweep(),
                       folder == AT_FDCWD ? std::nullopt : std::optional<int>(folder));
}

hvlib::Result<Download> Download::create_temp(std::string target, LeftoverSweep& sweep,
                                              std::optional<int> folder) {
    const std::string base = target + std::string(temp_suffix);
    // The first try is the bare base, target plus temp_suffix; numbered names follow only once it
    // is taken.
    std::string temp = base;
    std::int32_t counter = 0;
    for (;;) {
        // NOTE: O_EXCL never opens an existing file or follows a link, so a
        // name that was taken meanwhile only moves the search on.
        constexpr int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC;
        const int fd =
            folder ? ::openat(*folder, leaf_of(temp), flags, 0666) : ::open(temp.c_str(), flags, 0666);
        if (fd >= 0) {
            // Handed to the sweep as ours before the Download takes ownership of the descriptor.
            sweep.mark_as_ours(fd);
            return Download(std::move(target), std::move(temp), fd);
        }
        // Any failure other than a taken name ends the search.
        if (errno != EEXIST) return os_failure(errno);
        auto next = sync::find_free_name(base, counter);
        if (!next) return hvlib::fail(target + " -- no free temporary file name");
        temp = std::move(*next);
    }
}

hvlib::Result<Download> Download::begin(std::string target) {
    LeftoverSweep sweep;
    return begin(std::move(target), sweep);
}

hvlib::Result<Download> Download::fetch(std::string target, hvlib::platform::ByteStream& stream,
                                        LeftoverSweep& sweep) {
    auto download = begin(std::move(target), sweep);
    if (!download) return download;
    if (auto received = download->receive(stream); !received) return std::unexpected(received.error());
    return download;
}

hvlib::Result<Download> Download::fetch(std::string target, hvlib::platform::ByteStream& stream) {
    LeftoverSweep sweep;
    return fetch(std::move(target), stream, sweep);
}

// The moved-from object is left with no descriptor and marked done, so its destructor neither
// closes nor unlinks what this one now owns.
Download::Download(Download&& other) noexcept
    : m_target(std::move(other.m_target)), m_temp(std::move(other.m_temp)),
      m_fd(std::exchange(other.m_fd, -1)), m_received_size(other.m_received_size), m_facts(other.m_facts),
      m_received(other.m_received), m_unmarked(other.m_unmarked), m_done(std::exchange(other.m_done, true)) {}

Download& Download::operator=(Download&& other) noexcept {
    if (this != &other) {
        // Drops this object's own temporary file first, just as the destructor would.
        discard();
        m_target = std::move(other.m_target);
        m_temp = std::move(other.m_temp);
        m_fd = std::exchange(other.m_fd, -1);
        m_received_size = other.m_received_size;
        m_facts = other.m_facts;
        m_received = other.m_received;
        m_unmarked = other.m_unmarked;
        m_done = std::exchange(other.m_done, true);
    }
    return *this;
}

Download::~Download() {
    discard();
}

void Download::close_file() noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void Download::discard() noexcept {
    close_file();
    // m_done is false only while the temporary file is ours and not installed; after install or an
    // earlier discard, the path is left alone.
    if (!m_done) {
        ::unlink(m_temp.c_str());
        m_done = true;
    }
}

hvlib::Result<Download::Body> Download::receive(hvlib::platform::ByteStream& stream,
                                                std::optional<std::int64_t> expected_size) {
    auto batch = Batch::create();
    if (!batch) return std::unexpected(batch.error());
    return receive_into(stream, *batch, expected_size, Flush::Now);
}

hvlib::Result<Download::Body> Download::receive(hvlib::platform::ByteStream& stream, Batch& batch,
                                                std::optional<std::int64_t> expected_size) {
    return receive_into(stream, batch, expected_size, Flush::WithBatch);
}

hvlib::Result<Download::Body> Download::receive_into(hvlib::platform::ByteStream& stream, Batch& batch,
                                                     std::optional<std::int64_t> expected_size, Flush flush) {
    // A download receives only once: a closed or already received file is refused.
    if (m_fd < 0 || m_received) return hvlib::fail("the temporary file " + m_temp + " is not open");
    std::optional<std::uint64_t> limit;
    // A negative expected size limits the body to zero bytes and then fails the size check below.
    if (expected_size) limit = static_cast<std::uint64_t>(std::max<std::int64_t>(*expected_size, 0));
    auto body = batch.body_writer(m_fd, limit);
    if (auto r = hvlib::network::recv_file(stream, body, hvlib::network::file_mark); !r)
        return std::unexpected(r.error());
    if (auto r = body.finish(); !r) return std::unexpected(r.error());
    m_received_size = body.written();
    if (expected_size &&
        (*expected_size < 0 || m_received_size != static_cast<std::uint64_t>(*expected_size))) {
        close_file();
        return Body::WrongSize;
    }
    if (auto r = close_complete(batch, flush); !r) return std::unexpected(r.error());
    return Body::Complete;
}

hvlib::Result<void> Download::store(std::span<const std::uint8_t> contents, Batch& batch) {
    if (m_fd < 0 || m_received) return hvlib::fail("the temporary file " + m_temp + " is not open");
    if (auto r = hvlib::platform::write_whole(m_fd, contents); !r) return r;
    m_received_size = contents.size();
    return close_complete(batch, Flush::WithBatch);
}

hvlib::Result<void> Download::close_complete(Batch& batch, Flush flush) {
    // Now syncs this file on its own; WithBatch leaves syncing to the batch, which is told the
    // file's device and target.
    if (flush == Flush::Now) {
        if (auto r = hvlib::platform::sync_file(m_fd); !r) return r;
    } else {
        // One look at the open file tells where it lies, and what the worker
        // that installs it needs.
        auto facts = hvlib::platform::open_file_facts(m_fd);
        if (!facts) return std::unexpected(facts.error());
        m_facts = *facts;
        batch.note_written(facts->device, m_target);
    }
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0) return os_failure(errno);
    // Set only once close succeeds, so a failed close leaves the download unreceived and its
    // temporary file to be discarded.
    m_received = true;
    return {};
}

std::string Download::wrong_size_text(std::int64_t expected_size) const {
    return download::wrong_size_text(m_target, m_received_size, expected_size);
}

std::string wrong_size_text(std::string_view target, std::uint64_t received, std::int64_t expected_size) {
    return std::string(target) + " -- received " + std::to_string(received) +
           " bytes, the server announced " + std::to_string(expected_size);
}

hvlib::Result<void> Download::make_readonly() {
    if (!m_received) return hvlib::fail("the temporary file " + m_temp + " is not complete");
    // NOTE: the mark goes first: a file without write permission may refuse
    // to lose it.
    take_mark_off();
    // Facts are already held after a batch close; a file that was synced at once is looked up by
    // its path.
    if (!m_facts) {
        auto facts = hvlib::platform::file_facts(m_temp);
        if (!facts) return std::unexpected(facts.error());
        m_facts = *facts;
    }
    // Nobody else writes the temporary file: its permissions are still those
    // it had when it was closed.
    return hvlib::platform::set_readonly(m_temp, true, m_facts->permissions);
}

void Download::take_mark_off() {
    if (!m_unmarked) unmark(m_temp);
    m_unmarked = true;
}

hvlib::Result<void> Download::install() {
    if (!m_received || m_done) return hvlib::fail("the temporary file " + m_temp + " is not complete");
    take_mark_off();
    // rename replaces whatever was at the target in one step.
    if (::rename(m_temp.c_str(), m_target.c_str()) == 0) {
        m_done = true;
        return {};
    }
    const int rename_error = errno;
    // The temporary file is no longer ours either way. When unlinking it also fails, that error is
    // reported instead of the rename's.
    m_done = true;
    if (::unlink(m_temp.c_str()) != 0) return os_failure(errno);
    return os_failure(rename_error);
}

hvlib::Result<void> discard_body(hvlib::platform::ByteStream& stream) {
    // Reads one file body from the stream with the same framing as a download and keeps none of
    // it.
    NullWriter sink;
    return hvlib::network::recv_file(stream, sink, hvlib::network::file_mark);
}

} // namespace hvclib::download
