/*
 * Tests for relaying transfer progress from a channel to a callback, and for the progress model
 * that draws it. The `relay` helper fills a channel, drops its only sender so the channel closes,
 * then runs `relay_progress` with a callback that can set the stop flag partway through. The table
 * test expects exactly one end after the forwarded reports, whether the end was sent, the channel
 * simply closed, or a stop came. The remaining tests cover a worker thread sending concurrently,
 * step text and bar fractions, when a `RunWatch` finishes, and how `RedrawPacer` spaces redraws.
 */
#include "hvui/src/ops/progress_model.hpp"
#include "hvui/src/ops/progress_relay.hpp"

#include <gtest/gtest.h>

namespace {

using hvclib::ProgressCount;
using hvclib::TransferProgress;
using hvui::ops::RunWatch;

// The empty report marks the end of a run; every expected list below finishes with exactly one.
constexpr TransferProgress end = std::nullopt;

// The relay over a channel that holds `sent` and is closed behind it; the flag
// is set while report number `stop_during` (from 0) is forwarded.
std::vector<TransferProgress> relay(const std::vector<TransferProgress>& sent,
                                    std::optional<std::size_t> stop_during = std::nullopt,
                                    bool stop_before_start = false) {
    auto [sender, receiver] = hvclib::make_progress_channel();
    for (const auto& report : sent)
        sender.send(report);
    {
        auto dropped = std::move(sender); // every sender gone: the channel closes behind what was sent
    }
    hvclib::StopFlag stop;
    if (stop_before_start) stop.set();
    std::vector<TransferProgress> forwarded;
    hvui::ops::relay_progress(
        std::move(receiver),
        [&](TransferProgress report) {
            // The flag is set before the report is stored, so the stop lands while that report is
            // forwarded. With stop_during 2 and c0..c3 then end, c2 still goes out, c3 is dropped,
            // and an end follows.
            if (stop_during && forwarded.size() == *stop_during) stop.set();
            forwarded.push_back(report);
        },
        stop);
    return forwarded;
}

TEST(ProgressRelayTest, ForwardsReportsAndEndsWithExactlyOneEnd) {
    // Counts of done out of 3; only their order matters to the relay.
    const ProgressCount c0{0, 3}, c1{1, 3}, c2{2, 3}, c3{3, 3};
    const struct {
        const char* name;
        std::vector<TransferProgress> sent;
        std::optional<std::size_t> stop_during;
        bool stop_before_start;
        std::vector<TransferProgress> forwarded;
    } cases[] = {
        {"normal end", {c0, c1, c2, c3, end}, {}, false, {c0, c1, c2, c3, end}},
        {"reports after the command's end are not forwarded", {c0, end, c1}, {}, false, {c0, end}},
        {"channel closed without an end", {c0, c1}, {}, false, {c0, c1, end}},
        {"failure before the first report", {}, {}, false, {end}},
        {"stop during report 0", {c0, c1, c2, end}, 0, false, {c0, end}},
        {"stop during report 2", {c0, c1, c2, c3, end}, 2, false, {c0, c1, c2, end}},
        {"stop during the last report", {c0, c1, end}, 1, false, {c0, c1, end}},
        {"stop before any report: the next report still goes", {c0, c1, end}, {}, true, {c0, end}},
        {"stop with nothing to forward", {}, {}, true, {end}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(relay(c.sent, c.stop_during, c.stop_before_start), c.forwarded);
    }
}

TEST(ProgressRelayTest, WaitsForReportsUntilTheWorkerIsGone) {
    auto [sender, receiver] = hvclib::make_progress_channel();
    std::vector<TransferProgress> forwarded;
    // The thread owns the only sender, so the channel closes once the thread has run the lambda
    // and destroyed it.
    std::thread worker([sender = std::move(sender)] {
        for (std::int64_t i = 0; i < 100; ++i)
            sender.send(ProgressCount{i, 100});
    });
    // The `{}` stop flag is never set. The relay blocks on this thread until the channel closes,
    // so `join` afterwards does not wait.
    hvui::ops::relay_progress(std::move(receiver), [&](TransferProgress r) { forwarded.push_back(r); }, {});
    worker.join();
    // 100 counts plus the end the relay adds.
    ASSERT_EQ(forwarded.size(), 101u);
    EXPECT_EQ(forwarded[99], (TransferProgress{ProgressCount{99, 100}}));
    EXPECT_EQ(forwarded.back(), end);
}

TEST(ProgressModelTest, StepTextAndBarShowDoneOfTotal) {
    const struct {
        ProgressCount count;
        std::string text;
        double fraction;
    } cases[] = {
        {{0, 4}, "0/4", 0.0}, {{1, 4}, "1/4", 0.25},  {{4, 4}, "4/4", 1.0},   {{0, 0}, "0/0", 0.0},
        {{5, 4}, "5/4", 1.0}, {{-1, 4}, "-1/4", 0.0}, {{3, -2}, "3/-2", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hvui::ops::step_text(c.count), c.text);
        EXPECT_DOUBLE_EQ(hvui::ops::bar_fraction(c.count), c.fraction);
    }
}

TEST(ProgressModelTest, ARunFinishesOnceBothTheRelayAndTheOperationEnded) {
    using Next = RunWatch::Next;
    const hvui::ops::RunMessage report = ProgressCount{1, 2};
    const hvui::ops::RunMessage relay_end = hvui::ops::RelayEnd{};
    const hvui::ops::RunMessage failed = hvui::ops::WorkEnd{hvlib::fail("refused")};
    const hvui::ops::RunMessage done = hvui::ops::WorkEnd{{}};

    RunWatch relay_first;
    EXPECT_EQ(relay_first.on_message(report, false), Next::Show);
    // The relay ended first, but the operation has not, so the run keeps waiting.
    EXPECT_EQ(relay_first.on_message(relay_end, false), Next::Wait);
    EXPECT_EQ(relay_first.on_message(failed, false), Next::Finish);
    ASSERT_TRUE(relay_first.outcome().has_value());
    EXPECT_EQ(relay_first.outcome()->error().detail, "refused");
    // Once finished, a late report is ignored rather than shown.
    EXPECT_EQ(relay_first.on_message(report, false), Next::Ignore);

    RunWatch work_first;
    EXPECT_EQ(work_first.on_message(done, false), Next::Wait);
    EXPECT_EQ(work_first.on_message(relay_end, false), Next::Finish);
    EXPECT_TRUE(work_first.outcome()->has_value());

    RunWatch stopped;
    EXPECT_EQ(stopped.on_message(report, false), Next::Show);
    // The second argument asks for a stop. After a stop, the work's end is ignored and no outcome
    // is kept.
    EXPECT_EQ(stopped.on_message(report, true), Next::Stop) << "a stop wins over the report";
    EXPECT_EQ(stopped.on_message(done, false), Next::Ignore);
    EXPECT_FALSE(stopped.outcome().has_value());
}

TEST(ProgressModelTest, RedrawsAreSpacedByTheInterval) {
    using namespace std::chrono_literals;
    hvui::ops::RedrawPacer pacer(16ms);
    const auto t0 = hvui::ops::RedrawPacer::Clock::now();
    EXPECT_EQ(pacer.wait(t0), 0ms);
    // Records t0 as the last redraw, so the next one is due at t0 + 16ms.
    pacer.drawn(t0);
    EXPECT_EQ(pacer.wait(t0), 16ms);
    // 16ms interval minus 10ms elapsed leaves 6ms.
    EXPECT_EQ(pacer.wait(t0 + 10ms), 6ms);
    EXPECT_EQ(pacer.wait(t0 + 16ms), 0ms);
    // 15.9ms elapsed leaves 0.1ms, which comes back as 1ms rather than truncating to 0.
    EXPECT_EQ(pacer.wait(t0 + 15900us), 1ms) << "never a zero wait before the interval is over";
}

} // namespace
