// pipelined_step.cpp - the vector step's driver on every target but WebAssembly: the step plan's
// blocks (step_plan.h), each with its copies and mirror block, in runs software-pipelined in
// three stages, between the blocks that need the careful way. Compiled once per target of
// step_target_bits.h (Highway's foreach_target); step_kernels.cpp calls it.
#include "field/step_target_bits.h"  // first: the targets, before anything reaches Highway

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "field/pipelined_step.cpp"
#include "hwy/foreach_target.h"  // re-includes this file once per target

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "field/block_ops-inl.h"
#include "field/exact_ops-inl.h"
#include "field/field_model.h"
#include "field/motion_step.h"
#include "field/step_plan.h"
#include "field/vector_drivers-inl.h"
#include "field/vector_step_conditions.h"
#include "hwy/cache_control.h"
#include "hwy/highway.h"

// Outside the target's namespace too: clang warns of an attribute region with no code in it.
#if (HWY_TARGET & ATTRACTOR_STEP_TARGETS) && HWY_TARGET != HWY_WASM

HWY_BEFORE_NAMESPACE();
namespace attractor_step {
namespace HWY_NAMESPACE {

// The roots and divisions of a block are its longest chains. Computed where they are used,
// even two blocks interleaved, the instructions waiting on them hold up every other block's
// work. So the loop is software-pipelined in three stages, each a fixed number of turns behind
// the one before and handing over through a small ring on the stack: the squares and roots of a
// block (and attractor), then `depth` turns later their rounding and raised reciprocals, then
// `depth` turns later the pulls, move and stores. Each stage finds its inputs computed, the
// divider has work in every turn, and only the ring's vectors (and, between a block's
// attractors, its velocity) cross from turn to turn. The depth is per target: the one the step's
// benchmark favoured against its division-and-root floor.
#if HWY_TARGET == HWY_AVX2
constexpr int32_t pipelineDepth = 2;
#else
constexpr int32_t pipelineDepth = 1;
#endif
constexpr int32_t ringSlots = pipelineDepth == 1 ? 4 : 8;  // a power of two above twice the depth
static_assert(2 * pipelineDepth < ringSlots, "three stages in flight need their own slots");

constexpr std::size_t maxLanes = HWY_MAX_BYTES / sizeof(float);

// One block and attractor between the stages; each row one vector.
struct Stage {
    HWY_ALIGN_MAX float sx2[maxLanes];  // the squared separations, signed as ax - x and ay - y
    HWY_ALIGN_MAX float sy2[maxLanes];
    HWY_ALIGN_MAX float n[4][maxLanes];     // the images' squared distances
    HWY_ALIGN_MAX float root[4][maxLanes];  // their roots as computed, not yet rounded
    HWY_ALIGN_MAX float z[4][maxLanes];     // the raised reciprocals of the rounded roots
};

// The first stage: the signed squares, the images' squared distances and their roots.
HWY_INLINE void SquaresAndRoots(VF x, VF y, VF ax, VF ay, VF w, VF h, Stage& st) {
    const DF df;
    VF sx2, sy2, n0, n1, n2, n3;
    SignedSquaresAndDistances(x, y, ax, ay, w, h, sx2, sy2, n0, n1, n2, n3);
    hn::Store(sx2, df, st.sx2);
    hn::Store(sy2, df, st.sy2);
    hn::Store(n0, df, st.n[0]);
    hn::Store(n1, df, st.n[1]);
    hn::Store(n2, df, st.n[2]);
    hn::Store(n3, df, st.n[3]);
    hn::Store(hn::Sqrt(n0), df, st.root[0]);
    hn::Store(hn::Sqrt(n1), df, st.root[1]);
    hn::Store(hn::Sqrt(n2), df, st.root[2]);
    hn::Store(hn::Sqrt(n3), df, st.root[3]);
}

// The second: the rounded roots and their raised reciprocals, as ImageReciprocals. Written
// out image by image: at -O2 GCC kept the loop over the images, with its counter and a test
// for the first image in every pass.
HWY_INLINE VF RoundedRootAt(const Stage& st, int k) {
    const DF df;
    return RoundedRoot(hn::Load(df, st.n[k]), hn::Load(df, st.root[k]));
}

HWY_INLINE void RaisedReciprocals(Stage& st) {
    const DF df;
    // A direct distance of 0: 0 / 1 adds nothing, as required.
    hn::Store(ReciprocalAbove(hn::Max(RoundedRootAt(st, 0), hn::Set(df, 1.0f))), df, st.z[0]);
    hn::Store(ReciprocalAbove(RoundedRootAt(st, 1)), df, st.z[1]);
    hn::Store(ReciprocalAbove(RoundedRootAt(st, 2)), df, st.z[2]);
    hn::Store(ReciprocalAbove(RoundedRootAt(st, 3)), df, st.z[3]);
}

// The last stage's pulls of one block and attractor, from the ring.
HWY_INLINE void AddSignedPulls(const Stage& st, int32_t strength, VI& vx, VI& vy) {
    const DF df;
    AddImagePulls(strength, hn::Load(df, st.sx2), hn::Load(df, st.sy2), hn::Load(df, st.z[0]), hn::Load(df, st.z[1]),
                  hn::Load(df, st.z[2]), hn::Load(df, st.z[3]), vx, vy);
}

// What a run of blocks reads and counts, kept in locals: the arrays' and the setup's values
// are read once, as a store through a vector (which may alias anything) would otherwise make
// the compiler read them again after every store.
struct Run {
    float* posX;
    float* posY;
    float* velX;
    float* velY;
    const Attractor* attractor;
    Setup s;
    int32_t lanes;
    int32_t attractors;
    int32_t strength;       // the one attractor's, where there is one
    int32_t period;         // the plan's: copies lie a whole number of periods on,
    int32_t end;            // below its tailStart
    int32_t mirrorBase;     // the mirror block of the block at i starts at mirrorBase - i
    int32_t firstBlock;     // the first stage's block and attractor
    int32_t firstAttractor;
    int32_t i;  // the last stage's
    int32_t a;
    bool exact;  // the last stage's block has its velocities inside the exactly handled range
};

// How far ahead of the first stage the lines of every array are asked for, in floats (eight
// 64-byte lines). A frame that finds the field out of the core's caches reads eight streams
// (four arrays, at the block and at its copy a period on), more than the hardware's prefetcher
// alone keeps ahead of; the distance is the one the step's benchmark favoured.
constexpr int32_t prefetchAhead = 128;
constexpr int32_t floatsPerLine = 64 / sizeof(float);

// The line of each array that holds particle i.
HWY_INLINE void PrefetchParticle(const Run& r, int32_t i) {
    hwy::Prefetch(r.posX + i);
    hwy::Prefetch(r.posY + i);
    hwy::Prefetch(r.velX + i);
    hwy::Prefetch(r.velY + i);
}

// The lines prefetchAhead floats on from the first stage's block, in each array, for the block
// and for its first copy; once per 64-byte line (every block on AVX-512). A hint only: it
// changes no value, and the addresses stay inside the arrays.
// With the mirror (kMirror) the same for the mirror block and its first copy, whose lines are
// met in descending order: the lowest-placed line of each, one line further down every 16 floats.
template <bool kMirror>
HWY_INLINE void PrefetchAhead(const Run& r) {
    if (HWY_TARGET != HWY_AVX3 && (r.firstBlock & (floatsPerLine - 1)) != 0) {
        return;
    }
    const int32_t last = r.end - r.lanes;
    const int32_t block = std::min(r.firstBlock + prefetchAhead, last);
    const int32_t copy = std::min(r.firstBlock + r.period + prefetchAhead, last);
    PrefetchParticle(r, block);
    PrefetchParticle(r, copy);
    if (kMirror) {
        const int32_t mirror = std::max(r.mirrorBase - (r.firstBlock + prefetchAhead), 0);
        PrefetchParticle(r, mirror);
        PrefetchParticle(r, std::min(mirror + r.period, last));
    }
}

// The first stage of the turn that uses ring slot `turn`. With one attractor (kOne) its
// coordinates ax, ay are loop invariant.
template <bool kOne, bool kMirror>
HWY_INLINE void FirstStage(Run& r, Stage* ring, int32_t turn, VF ax, VF ay, VF w, VF h) {
    const DF df;
    const Attractor& at = r.attractor[kOne ? 0 : r.firstAttractor];
    SquaresAndRoots(hn::Load(df, r.posX + r.firstBlock), hn::Load(df, r.posY + r.firstBlock),
                    kOne ? ax : AttractorX(at), kOne ? ay : AttractorY(at), w, h, ring[turn & (ringSlots - 1)]);
    if (kOne || ++r.firstAttractor == r.attractors) {
        PrefetchAhead<kMirror>(r);
        r.firstAttractor = 0;
        r.firstBlock += r.lanes;
    }
}

// The last stage of turn t: the pulls, and after a block's last attractor its move and the
// stores of it and its copies. False where the block needs the careful way (a velocity near
// the edge of the exactly handled range, or a copy whose bits no longer agree); nothing of it
// or its copies is stored then.
template <bool kOne, bool kMirror>
HWY_INLINE bool LastStage(Run& r, const Stage* ring, int32_t t, VI& ivx, VI& ivy, VI& fastest) {
    const DF df;
    const int32_t i = r.i;
    const VF x = hn::Load(df, r.posX + i);
    const VF y = hn::Load(df, r.posY + i);
    VF vx = hn::Zero(df);
    VF vy = hn::Zero(df);
    if (kOne || r.a == 0) {
        vx = hn::Load(df, r.velX + i);
        vy = hn::Load(df, r.velY + i);
        if (!kOne) {
            r.exact = LoadedWithin(r.s, vx, vy);
        }
        ivx = TruncateInRange(vx);
        ivy = TruncateInRange(vy);
    }
    AddSignedPulls(ring[t & (ringSlots - 1)], kOne ? r.strength : r.attractor[r.a].strength, ivx, ivy);
    if (!kOne && ++r.a < r.attractors) {
        return true;
    }
    const bool within = kOne ? WithinBeforeAndAfter(r.s, vx, vy, ivx, ivy) : r.exact && PulledWithin(r.s, ivx, ivy);
    if (!(within && CopiesAgree(r.posX, r.posY, r.velX, r.velY, i, r.period, r.end) &&
          (!kMirror || MirrorAgrees(r.posX, r.posY, r.velX, r.velY, r.s, r.mirrorBase, i, r.period, r.end, x, y)))) {
        return false;
    }
    VF ox, oy, ovx, ovy;
    Finish(r.s, x, y, ivx, ivy, ox, oy, ovx, ovy, fastest);
    // The mirror first: where its last block meets the block (P/2 - 1, its own image), the
    // block's own result is what stays. Its speeds are the block's.
    if (kMirror) {
        StoreMirror(r.posX, r.posY, r.velX, r.velY, r.s, r.mirrorBase, i, r.period, r.end, ox, oy, ovx, ovy);
    }
    // The copies first: they are compared with the block as it was before the step.
    for (int32_t copy = i + r.period; copy < r.end; copy += r.period) {
        hn::Store(ox, df, r.posX + copy);
        hn::Store(oy, df, r.posY + copy);
        hn::Store(ovx, df, r.velX + copy);
        hn::Store(ovy, df, r.velY + copy);
    }
    hn::Store(ox, df, r.posX + i);
    hn::Store(oy, df, r.posY + i);
    hn::Store(ovx, df, r.velX + i);
    hn::Store(ovy, df, r.velY + i);
    r.a = 0;
    r.i = i + r.lanes;
    return true;
}

// The blocks from `from` on, below stop, each with its copies a period apart below end (and with
// kMirror its mirror block at period - 1 - lanes - i and that block's copies), until one needs
// the careful way: that block is returned, with nothing of it, its copies or its mirror stored
// yet, or stop. The plan's ranges come as plain integers, and the mirror base is worked out
// from the period: handed the plan, or one more argument, GCC compiled the loop with more
// integer moves.
// There is no call inside: no vector register survives a call, so one anywhere in the loop,
// even on a path never taken, kept the loop's counters, limits and fastest speed on the stack.
// The pipeline is filled and drained in loops of their own, so the loop between them runs
// every stage unconditionally.
template <bool kOne, bool kMirror>
HWY_NOINLINE int32_t StepRun(ParticleField& field, const Setup& s, int32_t from, int32_t stop, int32_t period,
                             int32_t end, int32_t& speedReference) {
    const DF df;
    const DI di;
    const Attractor* const attractor = field.attractors.get();
    Run r{
        .posX = field.posX.get(),
        .posY = field.posY.get(),
        .velX = field.velX.get(),
        .velY = field.velY.get(),
        .attractor = attractor,
        .s = s,
        .lanes = static_cast<int32_t>(hn::Lanes(df)),
        .attractors = kOne ? 1 : field.config.attractorCount,
        .strength = attractor[0].strength,
        .period = period,
        .end = end,
        .mirrorBase = period - 1 - static_cast<int32_t>(hn::Lanes(df)),
        .firstBlock = from,
        .firstAttractor = 0,
        .i = from,
        .a = 0,
        .exact = false,
    };
    const VF w = hn::Set(df, s.w);
    const VF h = hn::Set(df, s.h);
    const VF ax = AttractorX(attractor[0]);
    const VF ay = AttractorY(attractor[0]);
    // Turn t finishes block from + t / attractors with attractor t % attractors; the first
    // stage runs two depths ahead, the second one depth ahead.
    constexpr int32_t depth = pipelineDepth;
    const int32_t turns = (stop - from) / r.lanes * r.attractors;
    Stage ring[ringSlots];
    VI ivx = hn::Zero(di);
    VI ivy = hn::Zero(di);
    VI fastest = hn::Zero(di);
    int32_t t = -2 * depth;
    for (; t < 0; ++t) {
        if (t + 2 * depth < turns) {
            FirstStage<kOne, kMirror>(r, ring, t + 2 * depth, ax, ay, w, h);
        }
        if (t + depth >= 0 && t + depth < turns) {
            RaisedReciprocals(ring[(t + depth) & (ringSlots - 1)]);
        }
    }
    bool stopped = false;
    for (; t < turns - 2 * depth; ++t) {
        FirstStage<kOne, kMirror>(r, ring, t + 2 * depth, ax, ay, w, h);
        RaisedReciprocals(ring[(t + depth) & (ringSlots - 1)]);
        if (!LastStage<kOne, kMirror>(r, ring, t, ivx, ivy, fastest)) {
            stopped = true;
            break;
        }
    }
    for (; !stopped && t < turns; ++t) {
        if (t + depth < turns) {
            RaisedReciprocals(ring[(t + depth) & (ringSlots - 1)]);
        }
        if (!LastStage<kOne, kMirror>(r, ring, t, ivx, ivy, fastest)) {
            break;
        }
    }
    speedReference = std::max(speedReference, hn::GetLane(hn::MaxOfLanes(di, fastest)));
    return r.i;
}

// The plan's blocks and their copies: pipelined runs between the blocks that need the careful
// way. With the mirror, each block's mirror block and its copies too, then the lone particle.
int32_t StepPipelined(ParticleField& field, const Setup& s, const StepPlan& plan) {
    const int32_t lanes = plan.lanes;
    // The configured world has one attractor: its values then stay in registers.
    const bool one = field.config.attractorCount == 1;
    auto run = plan.mirror ? (one ? &StepRun<true, true> : &StepRun<false, true>)
                           : (one ? &StepRun<true, false> : &StepRun<false, false>);
    assert((!plan.mirror || plan.mirrorBase == plan.period - 1 - lanes) && "StepRun's mirror base is the plan's");
    int32_t speedReference = 0;
    for (int32_t i = run(field, s, 0, plan.blockEnd, plan.period, plan.tailStart, speedReference); i < plan.blockEnd;
         i = run(field, s, i + lanes, plan.blockEnd, plan.period, plan.tailStart, speedReference)) {
        if (plan.mirror) {
            StepMirrorBlockParticles(field, plan, i, speedReference);
        }
        StepBlockCarefully(field, s, i, plan.period, plan.tailStart, speedReference);
    }
    StepLoneParticle(field, plan, speedReference);
    return speedReference;
}

}  // namespace HWY_NAMESPACE
}  // namespace attractor_step
HWY_AFTER_NAMESPACE();

#endif  // (HWY_TARGET & ATTRACTOR_STEP_TARGETS) && HWY_TARGET != HWY_WASM
