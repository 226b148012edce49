// The memory a client command takes to receive and decode one large reply,
// counted by this program's own allocator: the peak stays within a small
// multiple of the reply's size, whatever the reply holds. A program of its
// own, since every allocation of the process is counted.

#include "hvclib/src/lock.hpp"
#include "testsupport/hostile_server.hpp"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <malloc.h>
#include <new>
#include <ostream>
#include <string>

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* counted_alloc(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    const std::size_t live = g_live.fetch_add(::malloc_usable_size(p)) + ::malloc_usable_size(p);
    std::size_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return p;
}

void counted_free(void* p) noexcept {
    if (p == nullptr) return;
    g_live.fetch_sub(::malloc_usable_size(p));
    std::free(p);
}

// The most that was allocated at once since the last call, above what was
// allocated then.
class PeakMeter {
  public:
    PeakMeter() : m_base(g_live.load()) { g_peak.store(m_base); }
    [[nodiscard]] std::size_t peak_above_start() const { return g_peak.load() - m_base; }

  private:
    std::size_t m_base;
};

constexpr std::size_t MiB = std::size_t{1} << 20;

struct ReplyCase {
    const char* name;
    std::string element; // one text of the list, as JSON
    bool decodes;        // a list the client must take, or one it must refuse

    friend void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }
};

class ReplyMemoryTest : public ::testing::TestWithParam<ReplyCase> {};

// A 32 MiB reply whose detail is a list of texts, answered to a lock.
TEST_P(ReplyMemoryTest, PeakStaysWithinThreeTimesTheReply) {
    const ReplyCase& c = GetParam();
    std::string detail = "[";
    while (detail.size() < 20 * MiB) {
        detail += c.element;
        detail += ',';
    }
    detail += c.element + "]";
    const auto wire = hvtest::wire::encode_transfer(
        hvtest::wire::encode_envelope(hvtest::wire::Flag::Ok, detail), hvtest::wire::kMessageMark);
    const std::size_t reply_size = wire.size();
    detail = std::string();
    auto server = hvtest::HostileServer::start();
    server->then([&wire](hvtest::HostileLink& link) {
        if (!link.read_message()) return;
        (void)link.send_raw(wire);
        link.stall();
    });

    std::size_t peak = 0;
    {
        const PeakMeter meter;
        auto locked =
            hvclib::lock::lock_files(server->address(), "alice", "ticket", "ws", {"//depot/a.txt"}, {}, "");
        if (c.decodes) {
            EXPECT_TRUE(locked.has_value()) << locked.error().detail;
        } else {
            ASSERT_FALSE(locked.has_value());
            EXPECT_TRUE(locked.error().detail.starts_with("reply too large to decode"))
                << locked.error().detail;
        }
        peak = meter.peak_above_start();
    }
    server->stop();

    EXPECT_LE(peak, 3 * reply_size + 8 * MiB)
        << "reply " << reply_size / MiB << " MiB, peak " << peak / MiB << " MiB";
}

INSTANTIATE_TEST_SUITE_P(Replies, ReplyMemoryTest,
                         ::testing::Values(ReplyCase{"empty_texts", R"("")", false},
                                           ReplyCase{"long_texts", '"' + std::string(60, 'x') + '"', true}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace

void* operator new(std::size_t size) {
    return counted_alloc(size);
}
void* operator new[](std::size_t size) {
    return counted_alloc(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_alloc(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    counted_free(p);
}
void operator delete[](void* p) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_free(p);
}
