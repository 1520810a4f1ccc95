// block_ops-inl.h - a block of the vector step (lanes particles) loaded, pulled, moved and
// stored, and the bookkeeping of its copies and its mirror block: whether they still hold the
// block's bits (or its image) before the step, and the stores of its results to them. Both
// vector drivers (pipelined_step.cpp, grouped_step.cpp) build on these; the ranges they run
// over are the step plan's (step_plan.h). Included once per target, with the usual per-target
// guard.
//
// Particles alikePeriod apart start alike and stay alike (field_model.h). A block whose
// copies hold the same bits as it is stepped once and its result stored to every copy; any
// copy that differs is stepped on its own, so the result is the plain step's for every state
// the field reaches (whole numbers, exact_ops-inl.h). In a world that is its own image under
// the half-turn through its attractor (halfTurnSymmetric), a block and its mirror block are
// stepped once the same way.

#include <algorithm>
#include <cstdint>

#include "field/field_model.h"
#include "field/motion_step.h"
#include "field/step_plan.h"
#include "field/vector_step_conditions.h"

#if defined(ATTRACTOR_FIELD_BLOCK_OPS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ATTRACTOR_FIELD_BLOCK_OPS_INL_H_
#undef ATTRACTOR_FIELD_BLOCK_OPS_INL_H_
#else
#define ATTRACTOR_FIELD_BLOCK_OPS_INL_H_
#endif

#include "field/exact_ops-inl.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace attractor_step {
namespace HWY_NAMESPACE {

#if HWY_TARGET & ATTRACTOR_STEP_TARGETS

// One block's state as loaded; vectors of scalable size cannot live in arrays or structs.
HWY_INLINE void LoadBlock(const ParticleField& field, int32_t i, VF& x, VF& y, VF& vx, VF& vy) {
    const DF df;
    x = hn::Load(df, field.posX.get() + i);
    y = hn::Load(df, field.posY.get() + i);
    vx = hn::Load(df, field.velX.get() + i);
    vy = hn::Load(df, field.velY.get() + i);
}

HWY_INLINE void StoreBlock(ParticleField& field, int32_t i, VF x, VF y, VF vx, VF vy) {
    const DF df;
    hn::Store(x, df, field.posX.get() + i);
    hn::Store(y, df, field.posY.get() + i);
    hn::Store(vx, df, field.velX.get() + i);
    hn::Store(vy, df, field.velY.get() + i);
}

// The lanes whose velocities, as loaded, lie within their limits.
HWY_INLINE hn::Mask<DF> LoadedLanes(const Setup& s, VF vx, VF vy) {
    const DF df;
    return hn::And(hn::Le(hn::Abs(vx), hn::Set(df, s.limitXf)), hn::Le(hn::Abs(vy), hn::Set(df, s.limitYf)));
}

// The lanes whose velocities, as pulled, lie within their limits: |p| < limit + 1 rather than
// not |p| > limit, as clang makes the negation a comparison that x86 does not have (less or
// equal), two instructions under V8. The same for every integer.
HWY_INLINE hn::Mask<DI> PulledLanes(const Setup& s, VI vx, VI vy) {
    const DI di;
    return hn::And(hn::Lt(hn::Abs(vx), hn::Set(di, s.limitX + 1)), hn::Lt(hn::Abs(vy), hn::Set(di, s.limitY + 1)));
}

// Both velocities within their limits in every lane: one test, one branch.
HWY_INLINE bool LoadedWithin(const Setup& s, VF vx, VF vy) { return hn::AllTrue(DF(), LoadedLanes(s, vx, vy)); }

HWY_INLINE bool PulledWithin(const Setup& s, VI vx, VI vy) { return hn::AllTrue(DI(), PulledLanes(s, vx, vy)); }

// The lanes where LoadedWithin holds of the velocities as loaded and PulledWithin of the same
// after the pulls.
HWY_INLINE hn::Mask<DI> WithinBeforeAndAfterLanes(const Setup& s, VF vx, VF vy, VI pulledX, VI pulledY) {
    return hn::And(PulledLanes(s, pulledX, pulledY), hn::RebindMask(DI(), LoadedLanes(s, vx, vy)));
}

// Both in one test and one branch.
HWY_INLINE bool WithinBeforeAndAfter(const Setup& s, VF vx, VF vy, VI pulledX, VI pulledY) {
    return hn::AllTrue(DI(), WithinBeforeAndAfterLanes(s, vx, vy, pulledX, pulledY));
}

// The stored form of a pulled block: velocity, moved and wrapped position; fastest updated.
HWY_INLINE void Finish(const Setup& s, VF x, VF y, VI ivx, VI ivy, VF& ox, VF& oy, VF& ovx, VF& ovy, VI& fastest) {
    const DF df;
    const VF inverseScale = hn::Set(df, s.inverseScale);
    ovx = hn::ConvertTo(df, ivx);
    ovy = hn::ConvertTo(df, ivy);
    ox = MoveAndWrap(x, ovx, inverseScale, hn::Set(df, s.w), hn::Set(df, s.inverseWAbove));
    oy = MoveAndWrap(y, ovy, inverseScale, hn::Set(df, s.h), hn::Set(df, s.inverseHAbove));
    fastest = hn::Max(fastest, hn::Add(hn::Abs(ivx), hn::Abs(ivy)));
}

// One block at i pulled and moved, by vector, unless a velocity lies near the edge of the
// exactly handled range, before or after the pulls (false: nothing computed).
HWY_INLINE bool PullBlock(const ParticleField& field, const Setup& s, int32_t i, VF& ox, VF& oy, VF& ovx, VF& ovy,
                          VI& fastest) {
    const DF df;
    VF x, y, vx, vy;
    LoadBlock(field, i, x, y, vx, vy);
    if (!LoadedWithin(s, vx, vy)) {
        return false;
    }
    VI ivx = TruncateInRange(vx);
    VI ivy = TruncateInRange(vy);
    const VF w = hn::Set(df, s.w);
    const VF h = hn::Set(df, s.h);
    for (int32_t a = 0; a < field.config.attractorCount; ++a) {
        const Attractor& at = field.attractors[a];
        const VF ax = AttractorX(at);
        const VF ay = AttractorY(at);
        VF sx2, sy2, z0, z1, z2, z3;
        ImageReciprocals(x, y, ax, ay, w, h, sx2, sy2, z0, z1, z2, z3);
        AddImagePulls(at.strength, sx2, sy2, z0, z1, z2, z3, ivx, ivy);
    }
    if (!PulledWithin(s, ivx, ivy)) {
        return false;
    }
    Finish(s, x, y, ivx, ivy, ox, oy, ovx, ovy, fastest);
    return true;
}

// One block at i on its own: vector where exact, else each particle by the scalar rules.
// Out of line: it serves only blocks outside the exactly handled range and copies that
// differ, and keeps the common path small.
inline HWY_NOINLINE void StepOneBlock(ParticleField& field, const Setup& s, int32_t i, int32_t& speedReference) {
    VF ox, oy, ovx, ovy;
    VI fastest = hn::Zero(DI());
    if (PullBlock(field, s, i, ox, oy, ovx, ovy, fastest)) {
        StoreBlock(field, i, ox, oy, ovx, ovy);
        speedReference = std::max(speedReference, hn::GetLane(hn::MaxOfLanes(DI(), fastest)));
        return;
    }
    speedReference = std::max(speedReference, stepParticles(field, i, i + static_cast<int32_t>(hn::Lanes(DF()))));
}

HWY_INLINE hn::Mask<DI> SameBitsAt(const float* a, const float* b) {
    const DI di;
    return hn::Eq(hn::BitCast(di, hn::Load(DF(), a)), hn::BitCast(di, hn::Load(DF(), b)));
}

// The copy at copy of the block at i, both still as before the step: it takes the block's
// results where its bits equal the block's, else it is stepped itself.
HWY_INLINE void StepCopy(ParticleField& field, const Setup& s, int32_t i, int32_t copy, VF ox, VF oy, VF ovx, VF ovy,
                         int32_t& speedReference) {
    const auto samePosition = hn::And(SameBitsAt(field.posX.get() + copy, field.posX.get() + i),
                                      SameBitsAt(field.posY.get() + copy, field.posY.get() + i));
    const auto sameVelocity = hn::And(SameBitsAt(field.velX.get() + copy, field.velX.get() + i),
                                      SameBitsAt(field.velY.get() + copy, field.velY.get() + i));
    if (hn::AllTrue(DI(), hn::And(samePosition, sameVelocity))) {
        StoreBlock(field, copy, ox, oy, ovx, ovy);
    } else {
        StepOneBlock(field, s, copy, speedReference);
    }
}

// True where every copy of the block at i (a period apart, below end: the plan's tailStart)
// holds the block's bits.
HWY_INLINE bool CopiesAgree(const float* posX, const float* posY, const float* velX, const float* velY, int32_t i,
                            int32_t period, int32_t end) {
    for (int32_t copy = i + period; copy < end; copy += period) {
        const auto samePosition = hn::And(SameBitsAt(posX + copy, posX + i), SameBitsAt(posY + copy, posY + i));
        const auto sameVelocity = hn::And(SameBitsAt(velX + copy, velX + i), SameBitsAt(velY + copy, velY + i));
        if (!hn::AllTrue(DI(), hn::And(samePosition, sameVelocity))) {
            return false;
        }
    }
    return true;
}

HWY_INLINE hn::Mask<DF> SameBitsU(const float* a, const float* b) {
    const DF df;
    const DI di;
    return hn::RebindMask(df, hn::Eq(hn::BitCast(di, hn::LoadU(df, a)), hn::BitCast(di, hn::LoadU(df, b))));
}

// True where the mirror block of the block at i (mirrorBase - i on, lanes reversed) holds the
// images of the block's values, x and y as loaded and its velocities still in memory, and every
// copy of the mirror block (a period apart, starting below copyEnd: the plan's tailStart, which
// each lies whole below) holds the mirror block's bits. Compared as floats: -0 and +0 are alike, as they are to the
// step, which reads them as the integer 0.
HWY_INLINE bool MirrorAgrees(const float* posX, const float* posY, const float* velX, const float* velY,
                             const Setup& s, int32_t mirrorBase, int32_t i, int32_t period, int32_t copyEnd, VF x,
                             VF y) {
    const DF df;
    const int32_t j = mirrorBase - i;
    const auto samePosition =
        hn::And(hn::Eq(hn::Reverse(df, hn::LoadU(df, posX + j)), MirrorPosition(x, hn::Set(df, s.w))),
                hn::Eq(hn::Reverse(df, hn::LoadU(df, posY + j)), MirrorPosition(y, hn::Set(df, s.h))));
    const auto oppositeVelocity =
        hn::And(hn::Eq(hn::Reverse(df, hn::LoadU(df, velX + j)), hn::Neg(hn::Load(df, velX + i))),
                hn::Eq(hn::Reverse(df, hn::LoadU(df, velY + j)), hn::Neg(hn::Load(df, velY + i))));
    auto agree = hn::And(samePosition, oppositeVelocity);
    for (int32_t copy = j + period; copy < copyEnd; copy += period) {
        agree = hn::And(agree, hn::And(hn::And(SameBitsU(posX + copy, posX + j), SameBitsU(posY + copy, posY + j)),
                                       hn::And(SameBitsU(velX + copy, velX + j), SameBitsU(velY + copy, velY + j))));
    }
    return hn::AllTrue(df, agree);
}

// The images of a block's results, lanes reversed, stored to its mirror block and the mirror
// block's copies that start below copyEnd (the plan's tailStart). Velocities as 0 - v, so a
// velocity of 0 stays +0, as the step stores it.
HWY_INLINE void StoreMirror(float* posX, float* posY, float* velX, float* velY, const Setup& s, int32_t mirrorBase,
                            int32_t i, int32_t period, int32_t copyEnd, VF ox, VF oy, VF ovx, VF ovy) {
    const DF df;
    const int32_t j = mirrorBase - i;
    const VF mx = hn::Reverse(df, MirrorPosition(ox, hn::Set(df, s.w)));
    const VF my = hn::Reverse(df, MirrorPosition(oy, hn::Set(df, s.h)));
    const VF mvx = hn::Reverse(df, hn::Sub(hn::Zero(df), ovx));
    const VF mvy = hn::Reverse(df, hn::Sub(hn::Zero(df), ovy));
    for (int32_t at = j; at < copyEnd; at += period) {
        hn::StoreU(mx, df, posX + at);
        hn::StoreU(my, df, posY + at);
        hn::StoreU(mvx, df, velX + at);
        hn::StoreU(mvy, df, velY + at);
    }
}

// The block at i and its copies, the careful way: the block by vector where it stays in the
// exactly handled range and each copy from its result while the copy's bits agree, else each
// on its own.
inline HWY_NOINLINE void StepBlockCarefully(ParticleField& field, const Setup& s, int32_t i, int32_t period,
                                            int32_t end, int32_t& speedReference) {
    VF ox, oy, ovx, ovy;
    VI fastest = hn::Zero(DI());
    if (PullBlock(field, s, i, ox, oy, ovx, ovy, fastest)) {
        for (int32_t copy = i + period; copy < end; copy += period) {
            StepCopy(field, s, i, copy, ox, oy, ovx, ovy, speedReference);
        }
        StoreBlock(field, i, ox, oy, ovx, ovy);
        speedReference = std::max(speedReference, hn::GetLane(hn::MaxOfLanes(DI(), fastest)));
        return;
    }
    for (int32_t copy = i + period; copy < end; copy += period) {
        StepOneBlock(field, s, copy, speedReference);
    }
    speedReference = std::max(speedReference, stepParticles(field, i, i + static_cast<int32_t>(hn::Lanes(DF()))));
}


// The particles of the mirror block of the block at i and their copies, one by one, bar the own
// image below blockEnd, which the block steps: where the mirror block no longer holds the
// block's image.
HWY_INLINE void StepMirrorBlockParticles(ParticleField& field, const StepPlan& plan, int32_t i,
                                         int32_t& speedReference) {
    const int32_t first = plan.mirrorBase - i;
    const int32_t fastest =
        stepParticlesAndCopies(field, std::max(first, plan.blockEnd), first + plan.lanes, plan.period, plan.tailStart);
    speedReference = std::max(speedReference, fastest);
}

// With the mirror, the plan's lone particle and its copies.
HWY_INLINE void StepLoneParticle(ParticleField& field, const StepPlan& plan, int32_t& speedReference) {
    if (plan.mirror) {
        const int32_t fastest = stepParticleAndCopies(field, plan.alone, plan.period, plan.tailStart);
        speedReference = std::max(speedReference, fastest);
    }
}

#endif  // HWY_TARGET & ATTRACTOR_STEP_TARGETS

}  // namespace HWY_NAMESPACE
}  // namespace attractor_step
HWY_AFTER_NAMESPACE();

#endif  // ATTRACTOR_FIELD_BLOCK_OPS_INL_H_ toggle
