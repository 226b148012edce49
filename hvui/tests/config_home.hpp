#pragma once

#include "testsupport/test_env.hpp"

#include <filesystem>

namespace hvui::test {

// The per-user configuration folder moved into a temporary folder, so the
// local stores a test touches are its own: the stores live in <dir>/hv.
class TempConfigHome {
  public:
    TempConfigHome()
        : m_dir(hvtest::temp_dir("hvui_test")), m_env("XDG_CONFIG_HOME", m_dir.path().string()) {}

    [[nodiscard]] std::filesystem::path store_dir() const { return m_dir.path() / "hv"; }

  private:
    hvtest::TempDir m_dir;
    hvtest::ScopedEnv m_env;
};

} // namespace hvui::test
