#pragma once

#include "testsupport/temp_dir.hpp"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>

namespace hvtest {

// A fresh temporary folder that a test cannot go on without: a folder that
// cannot be made fails the test at once (gtest reports the exception) rather
// than letting it write somewhere else.
[[nodiscard]] inline TempDir temp_dir(const std::string& prefix = "hvtest") {
    auto dir = TempDir::create(prefix);
    if (!dir) throw std::runtime_error("cannot make a temporary folder: " + dir.error().detail);
    return std::move(*dir);
}

// Sets (or, with nullopt, unsets) an environment variable for one scope; a
// change of TZ takes effect for the local-time functions at once.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : m_name(std::move(name)) {
        if (const char* old = std::getenv(m_name.c_str())) m_old = old;
        apply(value);
    }
    ~ScopedEnv() { apply(m_old); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void apply(const std::optional<std::string>& value) const {
        if (value) {
            ::setenv(m_name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
        if (m_name == "TZ") ::tzset();
    }

    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace hvtest
