#pragma once

#include "hvlib/src/error.hpp"

#include <filesystem>
#include <string>

namespace hvtest {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the owner goes (read-only files included).
class TempDir {
  public:
    [[nodiscard]] static hvlib::Result<TempDir> create(const std::string& prefix = "hvtest");
    ~TempDir();
    TempDir(TempDir&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

  private:
    explicit TempDir(std::filesystem::path path) : m_path(std::move(path)) {}
    void remove();
    std::filesystem::path m_path;
};

} // namespace hvtest
