// The vector step's plan on its own: at particle counts at the edges of its ranges, for the lane
// counts and groups of every vector path, its parts store every particle once (an own image
// period / 2 - 1 or its copy may be stored by a mirror block too), none outside the arrays, each
// copy whole; and a mirror block that falls back to the scalar rules steps the
// same particles its vector stores would have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "field/field_model.h"
#include "field/step_plan.h"

namespace {

// How often each particle is stored by the plan's parts, walked as the drivers walk them; a
// store outside the arrays or a copy that is not whole below tailStart fails.
struct Stores {
    std::vector<int> times;
    std::vector<bool> mirrorVector;    // the mirror blocks' and their copies' particles, by vector
    std::vector<bool> mirrorParticle;  // the same, particle by particle where the images do not hold
};

::testing::AssertionResult walk(const StepPlan& p, Stores& out) {
    out.times.assign(static_cast<std::size_t>(p.count), 0);
    out.mirrorVector.assign(static_cast<std::size_t>(p.count), false);
    out.mirrorParticle.assign(static_cast<std::size_t>(p.count), false);
    auto store = [&](int32_t first, int32_t end, const char* part) -> ::testing::AssertionResult {
        if (first < 0 || end > p.count) {
            return ::testing::AssertionFailure() << part << " stores " << first << " .. " << end - 1 << " of "
                                                 << p.count;
        }
        for (int32_t k = first; k < end; ++k) {
            ++out.times[static_cast<std::size_t>(k)];
        }
        return ::testing::AssertionSuccess();
    };
    auto whole = [&](int32_t copy, const char* part) -> ::testing::AssertionResult {
        if (copy + p.lanes > p.tailStart) {
            return ::testing::AssertionFailure() << part << " at " << copy << " runs past tailStart " << p.tailStart;
        }
        return store(copy, copy + p.lanes, part);
    };
    for (int32_t i = 0; i < p.blockEnd; i += p.lanes) {
        if (auto r = store(i, i + p.lanes, "block"); !r) {
            return r;
        }
        for (int32_t copy = i + p.period; copy < p.tailStart; copy += p.period) {
            if (auto r = whole(copy, "block's copy"); !r) {
                return r;
            }
        }
        if (!p.mirror) {
            continue;
        }
        const int32_t j = p.mirrorBase - i;
        for (int32_t copy = j; copy < p.tailStart; copy += p.period) {
            if (auto r = whole(copy, "mirror block or its copy"); !r) {
                return r;
            }
            for (int32_t k = copy; k < copy + p.lanes; ++k) {
                if (k % p.period >= p.blockEnd) {
                    out.mirrorVector[static_cast<std::size_t>(k)] = true;
                }
            }
        }
        for (int32_t k = std::max(j, p.blockEnd); k < j + p.lanes; ++k) {
            for (int32_t copy = k; copy < p.tailStart; copy += p.period) {
                out.mirrorParticle[static_cast<std::size_t>(copy)] = true;
            }
        }
    }
    if (p.mirror) {
        for (int32_t copy = p.alone; copy < p.tailStart; copy += p.period) {
            if (auto r = store(copy, copy + 1, "lone particle"); !r) {
                return r;
            }
        }
    }
    return store(p.tailStart, p.count, "tail");
}

TEST(StepPlan, StoresEveryParticleOnceAtTheEdgesOfItsRanges) {
    struct Path {
        int32_t lanes;
        int32_t copyUnit;
    };
    // SSE4, NEON and WebAssembly's blocks (the latter in groups of four), AVX2, SVE at 384 and
    // 512 bits, AVX-512, SVE at its widest.
    const Path paths[] = {{4, 1}, {4, 4}, {8, 1}, {12, 1}, {16, 1}, {64, 1}};
    // Around one and two periods of 16000, the own image's copy at 24000 - 1, inside the mirror
    // blocks' copies, and the configured count; and the smallest fields.
    const int32_t counts[] = {0,     1,     15,    16000, 16001, 16064, 23999, 24000, 24001, 24017,
                              24064, 28000, 28015, 31999, 32000, 32001, 32768, 40000, 47999, 48015};
    for (const Path& path : paths) {
        for (const int32_t count : counts) {
            for (const bool halfTurn : {true, false}) {
                FieldConfig config;
                config.particleCount = count;
                const StepPlan p = planStep(config, path.lanes, path.copyUnit, halfTurn);
                const std::string what = std::to_string(count) + " particles, " + std::to_string(path.lanes) +
                                         " lanes in groups of " + std::to_string(path.copyUnit) +
                                         (halfTurn ? ", half-turn symmetric" : "");
                const int32_t unit = path.lanes * path.copyUnit;
                // Copies and mirror where the period is a whole number of groups (of pairs of them).
                const bool copies = 16000 % unit == 0 && count > 16000;
                ASSERT_EQ(p.period < p.count, copies) << what;
                ASSERT_EQ(p.mirror, copies && halfTurn && 16000 % (2 * unit) == 0) << what;
                ASSERT_LE(count - p.tailStart, unit + path.lanes) << what << ": a tail of a group and a block at most";
                Stores stores;
                ASSERT_TRUE(walk(p, stores)) << what;
                for (int32_t k = 0; k < count; ++k) {
                    // An own image is a block's particle, and its mirror block's too where that
                    // block's copy lies whole below tailStart.
                    const bool ownImage = p.mirror && k % p.period == p.blockEnd - 1;
                    const int times = stores.times[static_cast<std::size_t>(k)];
                    ASSERT_TRUE(times == 1 || (ownImage && times == 2))
                        << what << ": particle " << k << " stored " << times << " times";
                }
                for (std::size_t k = 0; k < stores.mirrorVector.size(); ++k) {
                    ASSERT_EQ(stores.mirrorVector[k], stores.mirrorParticle[k])
                        << what << ": particle " << k << " by vector, or one by one, not both";
                }
            }
        }
    }
}

// A world whose period, 210, is a whole number of no vector path's groups: every block is
// stepped, no copies.
TEST(StepPlan, StepsEveryBlockWhereThePeriodIsNoWholeNumberOfGroups) {
    FieldConfig config;
    config.worldWidth = 30;
    config.worldHeight = 21;
    config.particleCount = 1000;
    for (const int32_t lanes : {4, 8, 16}) {
        const StepPlan p = planStep(config, lanes, 1, true);
        EXPECT_FALSE(p.mirror) << lanes << " lanes";
        EXPECT_EQ(p.blockEnd, 1000 / lanes * lanes) << lanes << " lanes";
        EXPECT_EQ(p.tailStart, p.blockEnd) << lanes << " lanes";
        Stores stores;
        ASSERT_TRUE(walk(p, stores)) << lanes << " lanes";
        for (int32_t k = 0; k < p.count; ++k) {
            ASSERT_EQ(stores.times[static_cast<std::size_t>(k)], 1) << lanes << " lanes, particle " << k;
        }
    }
}

}  // namespace
