// frame_pacer.cpp - the deadline schedule and the vsync detection.
#include "display/frame_pacer.h"

int64_t pacerDelayNs(FramePacer& pacer, int64_t nowNs) {
    if (pacer.presentPaces || !pacer.started) {
        pacer.started = true;
        pacer.deadlineNs = nowNs;
        return 0;
    }
    pacer.deadlineNs += pacer.periodNs;
    if (nowNs - pacer.deadlineNs > pacer.periodNs) {
        pacer.deadlineNs = nowNs;  // stalled (suspended, debugger, slow X): start afresh
    }
    return pacer.deadlineNs > nowNs ? pacer.deadlineNs - nowNs : 0;
}

void pacerObservePresent(FramePacer& pacer, int64_t presentNs) {
    pacer.presentAverageNs = (3 * pacer.presentAverageNs + presentNs) / 4;
    // Hysteresis, so a present that blocks about half the time does not flip every frame.
    if (!pacer.presentPaces && pacer.presentAverageNs > pacer.periodNs / 2) {
        pacer.presentPaces = true;
    } else if (pacer.presentPaces && pacer.presentAverageNs < pacer.periodNs / 4) {
        pacer.presentPaces = false;
        pacer.started = false;  // re-anchor the deadline clock at the next wait
    }
}
