#pragma once

#include <utility>

namespace hvlib::platform {

// Owns one file descriptor; it closes with the owner. Move-only.
class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    [[nodiscard]] int get() const { return m_fd; }
    // Closes now and reports close's errno (0 on success).
    [[nodiscard]] int close();

  private:
    int m_fd;
};

} // namespace hvlib::platform
