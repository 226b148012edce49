/*
 * Makes a FIFO and a bound Unix socket that nothing listens on, sets a file's immutable flag for
 * the life of an UnchangeableFile, and opens a FIFO for writing once to release a reader blocked
 * in open. The makers report failure through gtest assertions, so a failed one ends the calling
 * helper without a return value.
 */
#include "testsupport/odd_files.hpp"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace hvtest {

void make_fifo(const std::string& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
}

void make_socket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The name needs room for its terminating zero, which the zeroed address already holds.
    ASSERT_LT(path.size(), sizeof address.sun_path) << path;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    // The bound name stays on disk after the close; nothing ever listens on it.
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    ::close(fd);
}

namespace {

// Sets or clears the immutable flag of the file at `path`.
bool set_immutable(const std::string& path, bool on) {
    // O_NONBLOCK keeps this open from waiting when the path is a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    // The flags are read first so that only the immutable bit changes.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace

UnchangeableFile::UnchangeableFile(std::string path) : m_path(std::move(path)) {
    // Without the privilege or file system support m_made stays false, and the destructor leaves
    // the file alone.
    m_made = set_immutable(m_path, true);
}

UnchangeableFile::~UnchangeableFile() {
    // NOTE: the scratch folder that holds it can be removed only once it may
    // change again.
    if (m_made) {
        EXPECT_TRUE(set_immutable(m_path, false)) << m_path;
    }
}

void let_fifo_open_go_on(const std::string& path) {
    // A nonblocking write open fails while no reader waits, so this never blocks; with a reader
    // blocked in open, it lets that open return.
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
}

} // namespace hvtest
