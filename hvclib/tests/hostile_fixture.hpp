#pragma once

// The tests of a server that cannot be trusted: a hostile server, a workspace
// root in a scratch folder with a folder beside it that the workspace must
// never reach, and the log records a command leaves.

#include "hvclib/src/progress.hpp"
#include "hvclib/tests/transfer_fixture.hpp"
#include "testsupport/hostile_server.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace hvtransfer {

// A moment in a script that the test waits for before it acts (sets a stop
// flag, looks at the disk).
class Reached {
  public:
    Reached() : m_promise(std::make_shared<std::promise<void>>()), m_future(m_promise->get_future()) {}

    // For the script; only the first call counts.
    void signal() const {
        try {
            m_promise->set_value();
        } catch (const std::future_error&) {
        }
    }
    // For the test; false when the script never got there in time.
    [[nodiscard]] bool wait(std::chrono::seconds longest = std::chrono::seconds(20)) const {
        return m_future.wait_for(longest) == std::future_status::ready;
    }

  private:
    std::shared_ptr<std::promise<void>> m_promise;
    std::shared_future<void> m_future;
};

// What the client sent after its request, as the scripts heard it, for the
// checks of what left the machine.
class Heard {
  public:
    void add(std::string text) {
        const std::lock_guard lock(m_mutex);
        m_texts.push_back(std::move(text));
    }
    [[nodiscard]] bool mentions(std::string_view part) const {
        const std::lock_guard lock(m_mutex);
        return std::any_of(m_texts.begin(), m_texts.end(),
                           [part](const std::string& text) { return text.find(part) != std::string::npos; });
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

// What the scripts and checks of a table case need of the test: the server,
// its address and the places on disk.
struct HostileEnv {
    hvtest::HostileServer& server;
    std::string address;
    std::string root;    // the workspace root
    std::string outside; // a folder beside it that the workspace must never reach
    std::shared_ptr<Heard> heard;

    [[nodiscard]] std::string local(std::string_view relative) const {
        return root + "/" + std::string(relative);
    }
    [[nodiscard]] std::string beside(std::string_view relative) const {
        return outside + "/" + std::string(relative);
    }
    // The workspace lookup that every file command makes first, answered
    // with the root in the scratch folder.
    void answer_lookup(std::string mapping = "//depot/ --> ./") const {
        server.then(hvtest::answer_workspace(root, std::move(mapping)));
    }
};

class HostileTest : public ::testing::Test {
  protected:
    static constexpr const char* user = "alice";
    static constexpr const char* ws = "ws";

    void SetUp() override {
        server = hvtest::HostileServer::start();
        logs = std::make_shared<LogCapture>();
        logs->set_level(spdlog::level::trace);
        hvlib::log::set_outputs({logs});
        std::filesystem::create_directories(root());
        std::filesystem::create_directories(outside());
    }

    void TearDown() override {
        hvlib::log::set_outputs({});
        server->stop();
    }

    [[nodiscard]] HostileEnv env() const { return HostileEnv{*server, address(), root(), outside(), heard}; }

    [[nodiscard]] std::string root() const { return scratch / "ws"; }
    [[nodiscard]] std::string outside() const { return scratch / "outside"; }
    [[nodiscard]] std::string local(std::string_view relative) const {
        return root() + "/" + std::string(relative);
    }
    [[nodiscard]] std::string address() const { return server->address(); }

    [[nodiscard]] std::vector<std::string> listing_outside() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(outside()))
            names.push_back(std::filesystem::relative(entry.path(), outside()).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchFolder scratch;
    std::unique_ptr<hvtest::HostileServer> server;
    std::shared_ptr<LogCapture> logs;
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
};

// ---- the server's side of the download commands ----

struct SyncFileSpec {
    std::string arc;
    std::string cli;
    std::string contents;
    std::optional<std::int64_t> local_mod_time;
    std::optional<std::int64_t> size; // the size the list announces
    std::vector<std::uint8_t> packed; // when given, sent as the body instead of the compressed contents
};

// Offers the files for sync and sends the bodies the client asks for.
inline hvtest::HostileScript serve_sync(std::vector<SyncFileSpec> files) {
    return [files = std::move(files)](hvtest::HostileLink& link) {
        using hvtest::wire::Flag;
        if (!link.read_message()) return;
        std::vector<hvtest::content::SyncEntry> entries;
        for (std::size_t i = 0; i < files.size(); ++i) {
            hvtest::content::SyncEntry entry;
            entry.file_id = static_cast<std::int64_t>(i + 1);
            entry.arc_file = files[i].arc;
            entry.cli_file = files[i].cli;
            entry.version = 1;
            entry.local_mod_time = files[i].local_mod_time;
            if (files[i].size) entry.size = std::optional<std::int64_t>(*files[i].size);
            entry.hash = std::optional<std::string>("hash");
            entries.push_back(entry);
        }
        if (!link.send(Flag::Recv, hvtest::sync_list_text(entries))) return;
        auto flags = link.read_envelope();
        if (!flags) return;
        const auto keep = nlohmann::json::parse(flags->detail);
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!link.send(Flag::Recv, std::to_string(i + 1))) return;
            if (keep[i].get<bool>()) continue;
            const auto sent = files[i].packed.empty() ? link.send_body(files[i].contents)
                                                      : link.send_packed_body(files[i].packed);
            if (!sent) return;
        }
        link.stall();
    };
}

// Sends the download list and every file of it.
inline hvtest::HostileScript serve_get_shelved(std::vector<std::pair<std::string, std::string>> files) {
    return [files = std::move(files)](hvtest::HostileLink& link) {
        using hvtest::wire::Flag;
        if (!link.read_message()) return;
        auto list = nlohmann::json::array();
        for (const auto& [arc, contents] : files)
            list.push_back(arc);
        if (!link.send(Flag::Recv, list.dump())) return;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const nlohmann::json header = {{"index", i}, {"path", files[i].first}};
            if (!link.send(Flag::Recv, header.dump()) || !link.send_body(files[i].second)) return;
        }
        link.stall();
    };
}

} // namespace hvtransfer
