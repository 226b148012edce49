#include "hvclib/src/download.hpp"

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
    return ::lstat(name.c_str(), &st) == 0;
}

} // namespace

std::string find_free_name(std::string_view base, std::int32_t& counter) {
    for (;;) {
        std::string name(base);
        name += std::to_string(counter);
        ++counter;
        if (!name_taken(name)) return name;
    }
}

} // namespace hvclib::sync

namespace hvclib::download {

namespace {

std::unexpected<hvlib::HvError> os_failure(int code) {
    return std::unexpected(hvlib::platform::os_error(code));
}

// Takes every byte and keeps none.
class NullWriter final : public hvlib::network::ChunkWriter {
  public:
    [[nodiscard]] hvlib::Result<void> write(std::span<const std::uint8_t>) override { return {}; }
    [[nodiscard]] hvlib::Result<void> flush() override { return {}; }
};

hvlib::Result<void> ensure_parent_folder(const std::string& target) {
    const std::filesystem::path parent = std::filesystem::path(target).parent_path();
    if (parent.empty()) return {};
    struct stat st {};
    if (::stat(parent.c_str(), &st) == 0) return {};
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return os_failure(ec.value());
    return {};
}

} // namespace

hvlib::Result<Download> Download::begin(std::string target) {
    if (auto r = ensure_parent_folder(target); !r) return std::unexpected(r.error());
    return create_temp(std::move(target), Access::Writable);
}

hvlib::Result<Download> Download::begin(std::string target, Batch& batch, Access access) {
    if (auto r = batch.ensure_parent_folder(target); !r) return std::unexpected(r.error());
    return create_temp(std::move(target), access);
}

hvlib::Result<Download> Download::create_temp(std::string target, Access access) {
    const std::string base = target + std::string(temp_suffix);
    std::string temp = base;
    std::int32_t counter = 0;
    // The descriptor writes whatever the mode; a read-only file never needs
    // its attribute changed afterwards.
    const mode_t mode = access == Access::ReadOnly ? 0444 : 0666;
    for (;;) {
        // NOTE: O_EXCL never opens an existing file or follows a link, so a
        // name that was taken meanwhile only moves the search on.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return Download(std::move(target), std::move(temp), fd, access);
        if (errno != EEXIST) return os_failure(errno);
        temp = sync::find_free_name(base, counter);
    }
}

hvlib::Result<Download> Download::fetch(std::string target, hvlib::platform::ByteStream& stream, Batch& batch,
                                        Access access) {
    auto download = begin(std::move(target), batch, access);
    if (!download) return download;
    if (auto received = download->receive(stream, batch); !received) return std::unexpected(received.error());
    return download;
}

Download::Download(Download&& other) noexcept
    : m_target(std::move(other.m_target)), m_temp(std::move(other.m_temp)),
      m_fd(std::exchange(other.m_fd, -1)), m_access(other.m_access), m_modified(other.m_modified),
      m_received(other.m_received), m_done(std::exchange(other.m_done, true)) {}

Download& Download::operator=(Download&& other) noexcept {
    if (this != &other) {
        discard();
        m_target = std::move(other.m_target);
        m_temp = std::move(other.m_temp);
        m_fd = std::exchange(other.m_fd, -1);
        m_access = other.m_access;
        m_modified = other.m_modified;
        m_received = other.m_received;
        m_done = std::exchange(other.m_done, true);
    }
    return *this;
}

Download::~Download() {
    discard();
}

void Download::discard() noexcept {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_done) {
        ::unlink(m_temp.c_str());
        m_done = true;
    }
}

hvlib::Result<void> Download::receive(hvlib::platform::ByteStream& stream) {
    auto batch = Batch::create();
    if (!batch) return std::unexpected(batch.error());
    return receive_into(stream, *batch, Flush::Now);
}

hvlib::Result<void> Download::receive(hvlib::platform::ByteStream& stream, Batch& batch) {
    return receive_into(stream, batch, Flush::WithBatch);
}

hvlib::Result<void> Download::receive_into(hvlib::platform::ByteStream& stream, Batch& batch, Flush flush) {
    if (m_fd < 0 || m_received) return hvlib::fail("the temporary file " + m_temp + " is not open");
    auto body = batch.body_writer(m_fd);
    if (auto r = hvlib::network::recv_file(stream, body, hvlib::network::file_mark); !r) return r;
    if (auto r = body.finish(); !r) return r;
    auto facts = hvlib::platform::open_file_facts(m_fd);
    if (!facts) return std::unexpected(facts.error());
    m_modified = facts->modified_millis;
    if (flush == Flush::Now) {
        if (auto r = hvlib::platform::sync_file(m_fd); !r) return r;
    } else {
        batch.note_written(facts->device, m_target);
    }
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0) return os_failure(errno);
    m_received = true;
    return {};
}

hvlib::Result<void> Download::make_readonly() {
    if (!m_received) return hvlib::fail("the temporary file " + m_temp + " is not complete");
    if (m_access == Access::ReadOnly) return {};
    return hvlib::platform::set_readonly(m_temp, true);
}

hvlib::Result<void> Download::install() {
    if (!m_received || m_done) return hvlib::fail("the temporary file " + m_temp + " is not complete");
    if (::rename(m_temp.c_str(), m_target.c_str()) == 0) {
        m_done = true;
        return {};
    }
    const int rename_error = errno;
    m_done = true;
    if (::unlink(m_temp.c_str()) != 0) return os_failure(errno);
    return os_failure(rename_error);
}

hvlib::Result<void> discard_body(hvlib::platform::ByteStream& stream) {
    NullWriter sink;
    return hvlib::network::recv_file(stream, sink, hvlib::network::file_mark);
}

} // namespace hvclib::download
