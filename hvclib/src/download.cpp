#include "hvclib/src/download.hpp"

#include "hvclib/src/zstd_stream.hpp"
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

// Writes into a descriptor it does not own, through an 8192-byte buffer.
class DescriptorWriter final : public hvlib::network::ChunkWriter {
  public:
    explicit DescriptorWriter(int fd) : m_fd(fd) { m_buffer.reserve(zstd::chunk_size); }

    [[nodiscard]] hvlib::Result<void> write(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            const std::size_t room = zstd::chunk_size - m_buffer.size();
            const std::size_t n = std::min(room, bytes.size());
            m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            bytes = bytes.subspan(n);
            if (m_buffer.size() == zstd::chunk_size) {
                if (auto r = flush(); !r) return r;
            }
        }
        return {};
    }

    [[nodiscard]] hvlib::Result<void> flush() override {
        std::span<const std::uint8_t> rest(m_buffer);
        while (!rest.empty()) {
            const ssize_t n = ::write(m_fd, rest.data(), rest.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return os_failure(errno);
            }
            rest = rest.subspan(static_cast<std::size_t>(n));
        }
        m_buffer.clear();
        return {};
    }

  private:
    int m_fd;
    std::vector<std::uint8_t> m_buffer;
};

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
    const std::string base = target + std::string(temp_suffix);
    std::string temp = base;
    std::int32_t counter = 0;
    for (;;) {
        // NOTE: O_EXCL never opens an existing file or follows a link, so a
        // name that was taken meanwhile only moves the search on.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return Download(std::move(target), std::move(temp), fd);
        if (errno != EEXIST) return os_failure(errno);
        temp = sync::find_free_name(base, counter);
    }
}

Download::Download(Download&& other) noexcept
    : m_target(std::move(other.m_target)), m_temp(std::move(other.m_temp)),
      m_fd(std::exchange(other.m_fd, -1)), m_received(other.m_received),
      m_done(std::exchange(other.m_done, true)) {}

Download& Download::operator=(Download&& other) noexcept {
    if (this != &other) {
        discard();
        m_target = std::move(other.m_target);
        m_temp = std::move(other.m_temp);
        m_fd = std::exchange(other.m_fd, -1);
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
    if (m_fd < 0 || m_received) return hvlib::fail("the temporary file " + m_temp + " is not open");
    DescriptorWriter file(m_fd);
    auto decoder = zstd::DecompressingWriter::create(file);
    if (!decoder) return std::unexpected(decoder.error());
    if (auto r = hvlib::network::recv_file(stream, *decoder, hvlib::network::file_mark); !r) return r;
    if (auto r = decoder->finish(); !r) return r;
    if (auto r = file.flush(); !r) return r;
    if (auto r = hvlib::platform::sync_file(m_fd); !r) return r;
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0) return os_failure(errno);
    m_received = true;
    return {};
}

hvlib::Result<void> Download::make_readonly() {
    if (!m_received) return hvlib::fail("the temporary file " + m_temp + " is not complete");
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
