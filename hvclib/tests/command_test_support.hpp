#pragma once

#include "hvlib/src/log.hpp"
#include "hvlib/src/path.hpp"
#include "testsupport/log_capture.hpp"
#include "testsupport/server_fixture.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace hvclib::testing {

using hvtest::LogCapture;
using hvtest::LogRecord;

inline constexpr auto log_error = spdlog::level::err;
inline constexpr auto log_warn = spdlog::level::warn;

// A test against the test server, with the request checks every command test
// makes.
class CommandTest : public hvtest::ServerTest {
  public:
    // Open to the tables of calls that the tests hand around.
    using hvtest::ServerTest::address;
    using hvtest::ServerTest::server;
    using hvtest::ServerTest::uid;
    using hvtest::ServerTest::user;
    using hvtest::ServerTest::workspace;

    [[nodiscard]] static std::string host() { return hvlib::path::get_host_name().value(); }

    // The JSON text with "@host" replaced by the local host name, "@admin_uid"
    // by the administrator's ticket and "@uid" by the user's.
    [[nodiscard]] std::string expand(std::string json) const {
        replace_all(json, "@host", host());
        replace_all(json, "@admin_uid", m_admin_uid);
        replace_all(json, "@uid", uid());
        return json;
    }

    // The last request of `command` as the server received it: exactly the
    // header bytes and the JSON text.
    void expect_request(hvtest::Command command, const std::string& json) {
        ASSERT_TRUE(server().wait_until_idle());
        auto recorded = server().last_request(command);
        ASSERT_TRUE(recorded.has_value()) << "no request of code " << static_cast<int>(command);
        std::vector<std::uint8_t> expected{0x03, static_cast<std::uint8_t>(command)};
        const std::string text = expand(json);
        expected.insert(expected.end(), text.begin(), text.end());
        EXPECT_EQ(std::string(recorded->raw.begin(), recorded->raw.end()),
                  std::string(expected.begin(), expected.end()));
        EXPECT_TRUE(recorded->errors.empty()) << recorded->errors.front();
    }

    [[nodiscard]] std::size_t request_count() {
        EXPECT_TRUE(server().wait_until_idle());
        return server().requests().size();
    }

    // An administrator account; its ticket.
    [[nodiscard]] const std::string& admin_uid() {
        if (m_admin_uid.empty()) {
            server().add_user(admin, "pw", {"admin"});
            m_admin_uid = server().login(admin);
        }
        return m_admin_uid;
    }

    const std::string admin = "boss";

  private:
    static void replace_all(std::string& text, std::string_view mark, std::string_view by) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
            text.replace(at, mark.size(), by);
    }

    std::string m_admin_uid;
};

} // namespace hvclib::testing
