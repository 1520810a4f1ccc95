// step_plan.cpp - the vector step's ranges (step_plan.h).
#include "field/step_plan.h"

#include <cassert>

namespace {

// The bounds every driver's loads and stores rely on.
[[maybe_unused]] bool withinArrays(const StepPlan& p) {
    if (p.lanes < 1 || p.blockEnd < 0 || p.blockEnd % p.lanes != 0 || p.blockEnd > p.tailStart ||
        p.tailStart > p.count || p.period < 1) {
        return p.count == 0 && p.blockEnd == 0 && p.tailStart == 0;
    }
    const bool copies = p.period < p.count;
    // Copies a whole number of blocks on, the blocks below one period, and every block's copies
    // whole below tailStart: tailStart falls between blocks of the period it ends in, or past them.
    const int32_t endInPeriod = p.tailStart % p.period;
    if (copies && (p.period % p.lanes != 0 || p.blockEnd > p.period ||
                   (endInPeriod < p.blockEnd && endInPeriod % p.lanes != 0))) {
        return false;
    }
    if (!p.mirror) {
        return p.alone == -1;
    }
    // The lowest mirror block starts at period / 2 - 1, the highest ends before period - 1, and
    // tailStart falls between the mirror blocks of its period too, or outside them.
    const int32_t lowestMirror = p.blockEnd - 1;
    const bool crossesMirrorBlock = endInPeriod > lowestMirror && endInPeriod < p.period - 1 &&
                                    (endInPeriod - lowestMirror) % p.lanes != 0;
    return copies && 2 * p.blockEnd == p.period && p.mirrorBase - (p.blockEnd - p.lanes) == lowestMirror &&
           p.mirrorBase + p.lanes == p.period - 1 && !crossesMirrorBlock && p.alone == p.period - 1;
}

}  // namespace

StepPlan planStep(const FieldConfig& config, int32_t lanes, int32_t copyUnit, bool halfTurn) {
    assert(lanes >= 1 && copyUnit >= 1 && config.particleCount >= 0 && "a plan needs lanes, a unit and particles");
    const int32_t count = config.particleCount;
    const int32_t unit = lanes * copyUnit;
    const int32_t blocked = count / unit * unit;
    // Particles alikePeriod apart are stepped once while their bits agree, where the period is a
    // whole number of the blocks stepped together; else every block is stepped (no copies).
    const int32_t alike = alikePeriod(config);
    const bool copies = alike > 0 && alike % unit == 0 && alike < count;  // then alike <= blocked
    const bool mirror = copies && halfTurn && alike % (2 * unit) == 0;
    const int32_t period = copies ? alike : count;
    // The mirror blocks' copies start one short of a block boundary. Where the whole blocks end
    // inside the mirror blocks of their last period, the mirror copy across that end is left
    // out and its first particle, blocked - 1, is the tail's. Where they end on the own image's
    // copy (blocked - 1, the last particle of a block's copy and the first of a mirror block's),
    // both those copies are left out: the block's copy is the tail's.
    const int32_t endInPeriod = mirror ? blocked % period : 0;
    const int32_t tailStart = !mirror                     ? blocked
                              : endInPeriod > period / 2  ? blocked - 1
                              : endInPeriod == period / 2 ? blocked - lanes
                                                          : blocked;
    const StepPlan plan{
        .count = count,
        .lanes = lanes,
        .blockEnd = copies ? (mirror ? period / 2 : period) : blocked,
        .period = period,
        .tailStart = tailStart,
        .mirror = mirror,
        .mirrorBase = mirror ? period - 1 - lanes : 0,
        .alone = mirror ? period - 1 : -1,
    };
    assert(withinArrays(plan) && "the step plan's ranges must lie inside the field's arrays");
    return plan;
}

bool halfTurnSymmetric(const ParticleField& field) {
    const FieldConfig& c = field.config;
    if (c.worldWidth % 2 != 0 || c.worldHeight % 2 != 0 || c.attractorCount < 1) {
        return false;
    }
    for (int32_t a = 0; a < c.attractorCount; ++a) {
        if (field.attractors[a].x != c.worldWidth / 2 - 1 || field.attractors[a].y != c.worldHeight / 2 - 1) {
            return false;
        }
    }
    return true;
}
