// frame_pacer.h - paces frames by a deadline clock, for displays whose retrace cannot be seen.
//
// Times are nanoseconds of a monotonic clock. Where the presenter itself blocks until the
// retrace (real vsync), the pacer stops sleeping so that no frame waits twice. Pure: the
// caller supplies the clock, so tests drive it with made-up times.
#pragma once

#include <cstdint>

struct FramePacer {
    int64_t periodNs = 16'000'000;
    int64_t deadlineNs = 0;
    bool started = false;
    bool presentPaces = false;
    int64_t presentAverageNs = 0;
};

// How long to sleep from nowNs until the next retrace deadline (0: do not sleep), and the
// schedule advanced by one period. A stall of more than a period re-anchors the schedule at
// nowNs instead of racing to catch up.
int64_t pacerDelayNs(FramePacer& pacer, int64_t nowNs);

// Feeds the time one present took, to learn whether presenting waits for the retrace.
void pacerObservePresent(FramePacer& pacer, int64_t presentNs);
