// The frame pacer's schedule on an injected clock: the sleeps to each retrace deadline, and
// when a present that waits for the retrace itself takes the pacing over.
#include <gtest/gtest.h>

#include <cstdint>

#include "display/frame_pacer.h"

namespace {

constexpr int64_t ms = 1'000'000;

TEST(FramePacer, SleepsToEachDeadlineAndReanchorsAfterAStall) {
    struct Step {
        const char* name;
        int64_t now;
        int64_t delay;
    };
    // Period 16 ms, first wait at t = 100 ms.
    const Step steps[] = {
        {"first frame shows at once", 100 * ms, 0},
        {"quick frame sleeps the rest", 103 * ms, 13 * ms},
        {"deadlines do not drift with oversleep", 116 * ms + 300'000, 15'700'000},
        {"a late frame does not sleep", 150 * ms, 0},  // deadline 148
        {"and the schedule catches up", 151 * ms, 13 * ms},  // deadline 164
        {"a long stall re-anchors", 400 * ms, 0},
        {"counting from the stall", 401 * ms, 15 * ms},
    };
    FramePacer pacer;
    pacer.periodNs = 16 * ms;
    for (const Step& s : steps) {
        EXPECT_EQ(pacerDelayNs(pacer, s.now), s.delay) << s.name << " at " << s.now;
    }
}

TEST(FramePacer, APresentThatWaitsForTheRetraceStopsTheSleep) {
    FramePacer pacer;
    pacer.periodNs = 16 * ms;
    EXPECT_EQ(pacerDelayNs(pacer, 0), 0);
    EXPECT_EQ(pacerDelayNs(pacer, 2 * ms), 14 * ms);
    for (int k = 0; k < 8; ++k) {
        pacerObservePresent(pacer, 15 * ms);  // real vsync: the present blocks most of a period
    }
    ASSERT_TRUE(pacer.presentPaces);
    EXPECT_EQ(pacerDelayNs(pacer, 40 * ms), 0) << "no frame may wait twice";
    pacerObservePresent(pacer, 10 * ms);  // in between: keeps its mind
    EXPECT_TRUE(pacer.presentPaces);
    for (int k = 0; k < 8; ++k) {
        pacerObservePresent(pacer, 100'000);  // hidden window: presents return at once
    }
    ASSERT_FALSE(pacer.presentPaces);
    EXPECT_EQ(pacerDelayNs(pacer, 500 * ms), 0);
    EXPECT_EQ(pacerDelayNs(pacer, 501 * ms), 15 * ms) << "sleeps again, from a fresh anchor";
}

}  // namespace
