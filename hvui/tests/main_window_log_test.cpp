// The main window's first requests leave their failures in the log: the tree
// panel and the tool tabs send requests as they are built, and a refusal that
// comes back before the window is finished is written all the same, once.

#include "hvui/src/request.hpp"
#include "hvui/tests/pump.hpp"
#include "hvui/tests/real_main_window_fixture.hpp"
#include "hvui/tests/shell_fakes.hpp"
#include "testsupport/server_fixture.hpp"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using hvtest::Command;
using hvui::test::pump_until;

// One line of the log file: "-<time>-[<target>][<LEVEL>] line:<n> <message>".
struct LogLine {
    std::string target;
    std::string level;
    std::string message;
};

std::vector<LogLine> log_lines(const std::string& text) {
    std::vector<LogLine> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto target_at = line.find("-[");
        const auto level_at = line.find("][", target_at);
        const auto line_at = line.find("] line:", level_at);
        if (target_at == std::string::npos || level_at == std::string::npos || line_at == std::string::npos)
            continue;
        const auto message_at = line.find(' ', line_at + 2);
        lines.push_back({line.substr(target_at + 2, level_at - target_at - 2),
                         line.substr(level_at + 2, line_at - level_at - 2),
                         message_at == std::string::npos ? "" : line.substr(message_at + 1)});
    }
    return lines;
}

// The targets of the lines whose message is `text`, in order.
std::vector<std::string> targets_of(const std::string& log, const std::string& text) {
    std::vector<std::string> targets;
    for (const auto& line : log_lines(log))
        if (line.message == text) targets.push_back(line.target + " " + line.level);
    return targets;
}

// The main window as the program builds it after a login, against the test
// server, on a machine so busy that the window's first requests have their
// answers before the window is finished: the log file opens only once every
// request sent so far has ended.
class MainWindowLogTest : public hvui::test::RealMainWindowTest {
  protected:
    // The window is built by the test, once the server knows what to refuse.
    void SetUp() override { hvtest::ServerTest::SetUp(); }

    void build_window() {
        auto open_in_memory = hvui::test::memory_log_file(log_file);
        RealMainWindowTest::build_window(
            [open_in_memory](const std::filesystem::path& file, std::uint64_t limit) {
                EXPECT_TRUE(hvui::request::wait_for_workers(std::chrono::seconds(20)))
                    << "a request of the window did not end";
                return open_in_memory(file, limit);
            });
    }

    // Runs the loop until the log file has a line with this message.
    bool wait_for_line(const std::string& text) {
        return pump_until([&] { return !targets_of(log_file->contents(), text).empty(); },
                          std::chrono::seconds(20));
    }
};

struct FirstRefusal {
    const char* name;
    Command command;
    // Who writes the refusal: the wrapper of the request that met it.
    std::vector<std::string> logged_by;
};

void PrintTo(const FirstRefusal& c, std::ostream* os) {
    *os << c.name;
}

class FirstRequestRefused : public MainWindowLogTest, public ::testing::WithParamInterface<FirstRefusal> {};

TEST_P(FirstRequestRefused, TheRefusalIsInTheLogOnce) {
    const FirstRefusal& c = GetParam();
    const std::string refusal = std::string("refused at the start: ") + c.name;
    server().fail_next_reply(refusal, c.command);
    build_window();
    ASSERT_TRUE(main.has_value());

    ASSERT_TRUE(wait_for_line(refusal)) << "not in the log:\n" << log_file->contents();
    // The window's later requests and their answers are all in by now.
    ASSERT_TRUE(hvui::test::settle_requests());
    EXPECT_EQ(targets_of(log_file->contents(), refusal), c.logged_by) << log_file->contents();
}

INSTANTIATE_TEST_SUITE_P(
    MainWindow, FirstRequestRefused,
    ::testing::Values(
        FirstRefusal{"tree_workspace_lookup", Command::GetWorkspace, {"hvui::func::workspace ERROR"}},
        FirstRefusal{"pending_list_query", Command::ListChangeIds, {"hvui::func::change ERROR"}}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
