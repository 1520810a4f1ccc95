// grouped_step.cpp - the vector step's driver on WebAssembly: the step plan's blocks (step_plan.h)
// four at a time, interleaved in arrays, each group with its copies and mirror blocks stepped
// whole. Under V8 the pipelined driver's handing over between stages through memory costs more
// than it gains. Compiled once per target of step_target_bits.h (Highway's foreach_target), for
// WebAssembly alone; step_kernels.cpp calls it.
#include "field/step_target_bits.h"  // first: the targets, before anything reaches Highway

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "field/grouped_step.cpp"
#include "hwy/foreach_target.h"  // re-includes this file once per target

#include <algorithm>
#include <cstdint>

#include "field/block_ops-inl.h"
#include "field/exact_ops-inl.h"
#include "field/field_model.h"
#include "field/motion_step.h"
#include "field/step_plan.h"
#include "field/vector_drivers-inl.h"
#include "field/vector_step_conditions.h"
#include "hwy/highway.h"

// Outside the target's namespace too: clang warns of an attribute region with no code in it.
#if (HWY_TARGET & ATTRACTOR_STEP_TARGETS) && HWY_TARGET == HWY_WASM

HWY_BEFORE_NAMESPACE();
namespace attractor_step {
namespace HWY_NAMESPACE {

// The group of blocks at base, and every copy of it a period later, and with the mirror each
// block's mirror block and its copies. Every attractor's strength is 1 (the caller's test): the
// pulls are not multiplied.
HWY_INLINE void StepGroup(ParticleField& field, const Setup& s, const StepPlan& plan, int32_t base, VI& fastest,
                          int32_t& speedReference) {
    constexpr int g = copyUnit;
    const DF df;
    const DI di;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    VF x[g], y[g], vx[g], vy[g];
    VI ivx[g], ivy[g];
    for (int j = 0; j < g; ++j) {
        LoadBlock(field, base + j * lanes, x[j], y[j], vx[j], vy[j]);
        ivx[j] = TruncateInRange(vx[j]);
        ivy[j] = TruncateInRange(vy[j]);
    }
    const VF w = hn::Set(df, s.w);
    const VF h = hn::Set(df, s.h);
    for (int32_t a = 0; a < field.config.attractorCount; ++a) {
        const Attractor& at = field.attractors[a];
        const VF ax = AttractorX(at);
        const VF ay = AttractorY(at);
        VF sx2[g], sy2[g], z0[g], z1[g], z2[g], z3[g];
        for (int j = 0; j < g; ++j) {
            ImageReciprocals(x[j], y[j], ax, ay, w, h, sx2[j], sy2[j], z0[j], z1[j], z2[j], z3[j]);
        }
        for (int j = 0; j < g; ++j) {
            AddImagePulls(1, sx2[j], sy2[j], z0[j], z1[j], z2[j], z3[j], ivx[j], ivy[j]);
        }
    }
    // The velocities of every block, as loaded and as pulled, within their limits: one test for
    // the group. Velocities as loaded beyond them gave pulls that are not used.
    auto within = WithinBeforeAndAfterLanes(s, vx[0], vy[0], ivx[0], ivy[0]);
    for (int j = 1; j < g; ++j) {
        within = hn::And(within, WithinBeforeAndAfterLanes(s, vx[j], vy[j], ivx[j], ivy[j]));
    }
    const int32_t period = plan.period;
    const int32_t end = plan.tailStart;
    const bool mirror = plan.mirror;
    if (hn::AllTrue(di, within)) {
        for (int j = 0; j < g; ++j) {
            const int32_t i = base + j * lanes;
            // Before anything of this block is stored; no other block's stores reach its mirror.
            const bool mirrored =
                mirror && MirrorAgrees(field.posX.get(), field.posY.get(), field.velX.get(), field.velY.get(), s,
                                       plan.mirrorBase, i, period, end, x[j], y[j]);
            VF ox, oy, ovx, ovy;
            Finish(s, x[j], y[j], ivx[j], ivy[j], ox, oy, ovx, ovy, fastest);
            // The copies first: they are compared with the block as it was before the step.
            for (int32_t copy = i + period; copy < end; copy += period) {
                StepCopy(field, s, i, copy, ox, oy, ovx, ovy, speedReference);
            }
            // Where the last mirror block meets the last block, at P/2 - 1 and its copies, the
            // mirror's store comes after the copies' but holds the same bits: that particle,
            // checked to be its own image, steps to its own image.
            if (mirrored) {
                StoreMirror(field.posX.get(), field.posY.get(), field.velX.get(), field.velY.get(), s,
                            plan.mirrorBase, i, period, end, ox, oy, ovx, ovy);
            } else if (mirror) {
                StepMirrorBlockParticles(field, plan, i, speedReference);
            }
            StoreBlock(field, i, ox, oy, ovx, ovy);
        }
        return;
    }
    for (int j = 0; j < g; ++j) {
        const int32_t i = base + j * lanes;
        if (mirror) {
            StepMirrorBlockParticles(field, plan, i, speedReference);
        }
        StepOneBlock(field, s, i, speedReference);
        for (int32_t copy = i + period; copy < end; copy += period) {
            StepOneBlock(field, s, copy, speedReference);
        }
    }
}

int32_t StepGrouped(ParticleField& field, const Setup& s, const StepPlan& plan) {
    const FieldConfig& c = field.config;
    bool unitStrengths = true;
    for (int32_t a = 0; a < c.attractorCount; ++a) {
        unitStrengths = unitStrengths && field.attractors[a].strength == 1;
    }
    VI fastest = hn::Zero(DI());
    int32_t speedReference = 0;
    for (int32_t base = 0; base < plan.blockEnd; base += copyUnit * plan.lanes) {
        // With other strengths (no world but the tests') block by block, the careful way: in
        // the group clang made the test of the strength a select of the multiplier, and
        // multiplied always, two integer multiplies a block for the configured world.
        if (unitStrengths) {
            StepGroup(field, s, plan, base, fastest, speedReference);
        } else {
            for (int32_t i = base; i < base + copyUnit * plan.lanes; i += plan.lanes) {
                StepBlockCarefully(field, s, i, plan.period, plan.tailStart, speedReference);
            }
        }
    }
    StepLoneParticle(field, plan, speedReference);
    return std::max(speedReference, hn::GetLane(hn::MaxOfLanes(DI(), fastest)));
}

}  // namespace HWY_NAMESPACE
}  // namespace attractor_step
HWY_AFTER_NAMESPACE();

#endif  // (HWY_TARGET & ATTRACTOR_STEP_TARGETS) && HWY_TARGET == HWY_WASM
