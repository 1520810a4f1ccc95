// motion_step_hwy.cpp - the motion step a vector of particles at a time, written once with
// Highway and compiled for each target of step_targets.h (SSE4, AVX2, AVX-512, NEON, SVE and
// WebAssembly SIMD128); step_target_choice.cpp chooses among them.
//
// The stored values are whole numbers, so a block works on them as floats, and every
// operation below is exact for the integers the world produces (separations below 2048,
// squared sums below 2^24). Only correctly rounded operations are used (Add, Sub, Mul, Div,
// Sqrt, Round, Trunc, and conversions of whole numbers), never a reciprocal or root estimate:
//  - squares, sums of squares and r * r + r for r below 4096 are exact in single precision;
//  - sqrt of such an n, truncated to r, leaves the rounded root at r or r + 1, and r + 1
//    exactly when sqrt(n) > r + 1/2, that is n > r * r + r (both sides whole);
//  - one division per image: z = 1 / d rounded, then raised by one unit in the last place,
//    lies above 1 / d by less than 2^-22 of it, so trunc(a * z) is the integer quotient a / d
//    for every |a| below 2^22 and d up to 4096 (truncation is symmetric about 0). The tests
//    check every numerator the step can meet, each square s * |s| of a separation s, signed,
//    with |s| below 2048, against every divisor 0 .. 4096, and the root on every integer below
//    2^24;
//  - x + v / 2^k is exact in single precision while |v| < 2^k * (size - 1), and rounding it to
//    the nearest integer with ties to even is one instruction. Brought back across the seam,
//    on WebAssembly by floor(moved * z) worlds for z the raised 1 / size, it is checked for
//    every size below 4096 and every move.
// Particles alikePeriod apart start alike and stay alike (field_model.h). A block whose
// copies hold the same bits as it is stepped once and its result stored to every copy; any
// copy that differs is stepped on its own, so the result is the plain step's for every state
// the field reaches (whole numbers, as above). Where the period is not a whole number of the
// blocks stepped together (other worlds, or an SVE vector whose lane count, known only at run
// time, does not divide it), every block is stepped (no copies). In the configured world a
// particle and its image in the half-turn through the attractor are stepped once as well, the
// same way (mirrorWorld).
//
// Targets left out: 32-bit ARM, where Highway builds Div and Sqrt from estimates and Newton
// steps (not correctly rounded), and the emulated targets, where the scalar step is faster.
// With Highway 1.0 (Debian 12) clang's AArch64 builds have NEON only: it compiles SVE beside
// NEON (for choice at run time) only under GCC; 1.2 on does so under clang 17 on as well.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "field/motion_step_hwy.cpp"

#ifndef ATTRACTOR_MOTION_STEP_HWY_SHARED
#define ATTRACTOR_MOTION_STEP_HWY_SHARED

// The Highway targets of the rows of step_targets.h, each compiled here where the compiler can:
// the one list both the targets this file is compiled for and the table of their kernels below
// are made from. Defined before any header reaches Highway's, which reads HWY_DISABLED_TARGETS
// once.
#define ATTRACTOR_FOR_EACH_STEP_TARGET(X) X(AVX3) X(AVX2) X(SSE4) X(SVE) X(NEON) X(WASM)
#define ATTRACTOR_TARGET_BIT(TARGET) | HWY_##TARGET
#if defined(__arm__)
#define ATTRACTOR_STEP_TARGETS 0  // 32-bit ARM: Highway's Div and Sqrt are estimates there
#else
#define ATTRACTOR_STEP_TARGETS (0 ATTRACTOR_FOR_EACH_STEP_TARGET(ATTRACTOR_TARGET_BIT))
#endif
// Nothing else is compiled, except the baseline Highway insists on (it stays unused).
#define HWY_DISABLED_TARGETS (~(ATTRACTOR_STEP_TARGETS | HWY_EMU128 | HWY_SCALAR))

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "field/motion_step.h"
#include "field/step_kernels.h"

namespace attractor_step {

// Separations up to this keep every squared separation below 2^22, where the quotients by
// reciprocal are proven exact.
constexpr int32_t maxVectorSeparation = 2047;

inline int log2Exact(int32_t v) {
    int k = 0;
    while (k < 30 && (int32_t{1} << k) < v) {
        ++k;
    }
    return (int32_t{1} << k) == v ? k : -1;
}

// The preconditions under which every operation of a block is exact and no integer can
// overflow. They hold for the configured world; any other configuration takes the scalar step.
inline bool vectorStepExact(const ParticleField& field) {
    const FieldConfig& c = field.config;
    // With no attractor there is nothing to pipeline: the scalar step moves the particles.
    if (c.worldWidth < 2 || c.worldHeight < 2 || c.attractorCount < 1) {
        return false;
    }
    const int64_t w = c.worldWidth;
    const int64_t h = c.worldHeight;
    if (w * w + h * h >= (int64_t{1} << 24)) {
        return false;
    }
    const int k = log2Exact(c.velocityScale);
    if (k < 1 || k > 8) {
        return false;
    }
    int64_t strength = 0;
    for (int32_t a = 0; a < c.attractorCount; ++a) {
        const Attractor& at = field.attractors[a];
        if (at.x < 0 || at.x >= w || at.y < 0 || at.y >= h) {
            return false;
        }
        // The largest separation any particle can have from this attractor, per axis.
        if (std::max<int64_t>(at.x, w - 1 - at.x) > maxVectorSeparation ||
            std::max<int64_t>(at.y, h - 1 - at.y) > maxVectorSeparation) {
            return false;
        }
        strength += at.strength < 0 ? -int64_t{at.strength} : at.strength;
    }
    // Four pulls below 2^22 each per attractor, times at most 16 in total strength: below 2^28.
    return strength <= 16;
}

// Particles alikePeriod apart are stepped once while their bits agree, where the period is a
// whole number of the blocks stepped together; else every block of the run is stepped (no copies).
inline int32_t copyPeriod(const FieldConfig& c, int32_t unit, int32_t blockedCount) {
    const int32_t period = alikePeriod(c);
    return period % unit == 0 && period < c.particleCount ? period : blockedCount;
}

// A world whose sides are even and whose every attractor sits at (W/2 - 1, H/2 - 1) is its own
// image under the half-turn through that point on the torus,
//   M(x, y, vx, vy) = ((W - 2 - x) mod W, (H - 2 - y) mod H, -vx, -vy):
// the separations from the attractor keep their sizes and turn round (at x = W - 1 the images'
// pulls across cancel, whatever direction the attractor's side gives them), truncating division
// is odd, and as 2 (W/2 - 1) is even, rounding ties to even commutes with t -> W - 2 - t, and the
// wrap is a true modulus. So step(M(s)) = M(step(s)) for every state the vector step handles
// exactly. At start-up particle P - 2 - i is M of particle i (P the copy period, a multiple of
// both sides), P/2 - 1 and P - 1 their own images. Where that still holds, the block at i of
// [0, P/2) gives M of its result to its mirror block, P - 2 - i down to P - 1 - lanes - i, after
// a check that that block holds M of the block's values: half the roots and divisions.
inline bool mirrorWorld(const ParticleField& field, int32_t unit, int32_t period) {
    const FieldConfig& c = field.config;
    if (c.worldWidth % 2 != 0 || c.worldHeight % 2 != 0 || period != alikePeriod(c) || period >= c.particleCount ||
        period % (2 * unit) != 0) {
        return false;
    }
    for (int32_t a = 0; a < c.attractorCount; ++a) {
        if (field.attractors[a].x != c.worldWidth / 2 - 1 || field.attractors[a].y != c.worldHeight / 2 - 1) {
            return false;
        }
    }
    return c.attractorCount > 0;
}

// A mirror block at first whose images do not hold, particle by particle with its copies, bar
// those below half (P/2 - 1, which lies in the block itself and is stepped with it).
inline void StepMirrorParticles(ParticleField& field, int32_t first, int32_t lanes, int32_t half, int32_t period,
                                int32_t end, int32_t& speedReference) {
    for (int32_t j = std::max(first, half); j < first + lanes; ++j) {
        speedReference = std::max(speedReference, stepParticleAndCopies(field, j, period, end));
    }
}

inline int32_t stepScalarLanes(ParticleField& field, int32_t i, int32_t lanes) {
    int32_t fastest = 0;
    for (int32_t j = i; j < i + lanes; ++j) {
        stepParticle(field, j);
        fastest = std::max(fastest, particleSpeed(field, j));
    }
    return fastest;
}

// 1 / size rounded, raised by one unit in the last place: MoveAndWrap's worlds across.
inline float inverseAbove(int32_t size) { return std::nextafter(1.0f / static_cast<float>(size), 1.0f); }

// What a block needs of the field, set up once per step.
struct Setup {
    float w;
    float h;
    float inverseScale;  // a power of two: exact
    float inverseWAbove; // 1 / w and 1 / h rounded and raised by one unit in the last place
    float inverseHAbove;
    int32_t limitX;      // velocities within scale * (size - 1) move less than one world across
    int32_t limitY;
    float limitXf;       // the same as floats (exact: below 2^24)
    float limitYf;
};

}  // namespace attractor_step

#endif  // ATTRACTOR_MOTION_STEP_HWY_SHARED

#include "hwy/foreach_target.h"  // re-includes this file once per target
#include "hwy/highway.h"
#include "hwy/cache_control.h"

HWY_BEFORE_NAMESPACE();
namespace attractor_step {
namespace HWY_NAMESPACE {

#if HWY_TARGET & ATTRACTOR_STEP_TARGETS

namespace hn = hwy::HWY_NAMESPACE;
using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;

// The rounded root of n from root = Sqrt(n).
HWY_INLINE VF RoundedRoot(VF n, VF root) {
    const DF df;
    const VF r = hn::Trunc(root);
#if HWY_TARGET == HWY_WASM
    // The same without a mask: clang makes the And of one with the comparison a bitselect,
    // which V8 makes three instructions on x86. n - r * r is whole (and exact) and at least
    // r + 1 exactly where n > r * r + r; below r it is held at r, above r + 1 at r + 1.
    return hn::Min(hn::Max(hn::Sub(n, hn::Mul(r, r)), r), hn::Add(r, hn::Set(df, 1.0f)));
#else
    // r * r + r is whole and below 2^24, so fused or not it is exact: one instruction where
    // the target fuses.
    const auto roundsUp = hn::Gt(n, hn::MulAdd(r, r, r));
    return hn::Add(r, hn::IfThenElseZero(roundsUp, hn::Set(df, 1.0f)));
#endif
}

HWY_INLINE VF RoundedSqrt(VF n) { return RoundedRoot(n, hn::Sqrt(n)); }

// 1 / d raised by one unit in the last place: never below 1 / d.
HWY_INLINE VF ReciprocalAbove(VF d) {
    const DF df;
    const DI di;
    const VF z = hn::Div(hn::Set(df, 1.0f), d);
    return hn::BitCast(df, hn::Add(hn::BitCast(di, z), hn::Set(di, 1)));
}

// Truncation to integers of values known to lie inside the 32-bit range, and within 2^22 of 0:
// velocities within their limits (below 2^20) and the quotients of squares below 2^22. x86's
// conversion gives 0x80000000 past the range, which Highway's ConvertTo corrects with four
// more instructions per vector; every value converted here is in range, so x86 skips them.
// WebAssembly's conversion saturates, which V8 makes six instructions on x86; there the
// truncation plus 1.5 * 2^23 is exact instead (the sum lies in 2^23 .. 2^24, where floats are
// a unit apart), and its bits are those of 1.5 * 2^23 plus the integer. The other targets'
// conversions saturate by themselves.
//
// TruncatePlusOffset leaves that offset in: the integer plus a constant of the target (0 but on
// WebAssembly), for sums where it cancels.
HWY_INLINE VI TruncatePlusOffset(VF v) {
#if HWY_TARGET == HWY_SSE4
    return VI{_mm_cvttps_epi32(v.raw)};
#elif HWY_TARGET == HWY_AVX2
    return VI{_mm256_cvttps_epi32(v.raw)};
#elif HWY_TARGET == HWY_AVX3
    return VI{_mm512_cvttps_epi32(v.raw)};
#elif HWY_TARGET == HWY_WASM
    return hn::BitCast(DI(), hn::Add(hn::Trunc(v), hn::Set(DF(), 0x1.8p23f)));
#else
    return hn::ConvertTo(DI(), v);
#endif
}

HWY_INLINE VI TruncateInRange(VF v) {
#if HWY_TARGET == HWY_WASM
    return hn::Sub(TruncatePlusOffset(v), hn::BitCast(DI(), hn::Set(DF(), 0x1.8p23f)));
#else
    return TruncatePlusOffset(v);
#endif
}

// trunc(a * z): the integer quotient a / d for z = ReciprocalAbove(d); then the same plus the
// offset of TruncatePlusOffset.
HWY_INLINE VI Quotient(VF a, VF z) { return TruncateInRange(hn::Mul(a, z)); }
HWY_INLINE VI QuotientPlusOffset(VF a, VF z) { return TruncatePlusOffset(hn::Mul(a, z)); }

// Of one attractor at (ax, ay): the squared separations stored signed, sx2 = (ax - x) * |ax - x|
// and sy2 likewise, and the four images' squared distances, in the order direct, left/right,
// both seams, top/bottom. Truncation is symmetric about 0, so trunc(sx2 * z) is the quotient
// already signed by direction: the pulls need neither a comparison with the attractor nor a
// negation. Every square and sum of squares here is whole and below 2^24, so each multiply-add
// is exact, fused or not. Positions are whole and inside the world in every lane, so this is
// safe to compute even for blocks that then go scalar.
HWY_INLINE void SignedSquaresAndDistances(VF x, VF y, VF ax, VF ay, VF w, VF h, VF& sx2, VF& sy2, VF& n0, VF& n1,
                                          VF& n2, VF& n3) {
    const VF sx = hn::Sub(ax, x);
    const VF sy = hn::Sub(ay, y);
    const VF dx = hn::Abs(sx);
    const VF dy = hn::Abs(sy);
    const VF ex = hn::Sub(w, dx);
    const VF ey = hn::Sub(h, dy);
    sx2 = hn::Mul(sx, dx);
    sy2 = hn::Mul(sy, dy);
    const VF dy2 = hn::Mul(dy, dy);
    const VF ey2 = hn::Mul(ey, ey);
    n0 = hn::MulAdd(dx, dx, dy2);
    n1 = hn::MulAdd(ex, ex, dy2);
    n2 = hn::MulAdd(ex, ex, ey2);
    n3 = hn::MulAdd(dx, dx, ey2);
}

// One attractor's pull on a block, in two halves so that WebAssembly's group of blocks can be
// interleaved between them: first the signed squares and the four images' raised
// reciprocals ...
HWY_INLINE void ImageReciprocals(VF x, VF y, VF ax, VF ay, VF w, VF h, VF& sx2, VF& sy2, VF& z0, VF& z1, VF& z2,
                                 VF& z3) {
    const VF one = hn::Set(DF(), 1.0f);
    VF n0, n1, n2, n3;
    SignedSquaresAndDistances(x, y, ax, ay, w, h, sx2, sy2, n0, n1, n2, n3);
    // A direct distance of 0 means dx = dy = 0: dividing 0 by 1 instead adds nothing, as
    // required. The other images lie at least one world unit away (dx < W, dy < H).
    z0 = ReciprocalAbove(hn::Max(RoundedSqrt(n0), one));
    z1 = ReciprocalAbove(RoundedSqrt(n1));
    z2 = ReciprocalAbove(RoundedSqrt(n2));
    z3 = ReciprocalAbove(RoundedSqrt(n3));
}

// ... then the four images' signed quotients summed, times the strength, added to the velocity.
// Image directions: x is +sx for the direct and top/bottom images, -sx across the left/right
// seam and both seams; y is +sy for direct and left/right, -sy for the rest. Two quotients less
// two, so the offsets of QuotientPlusOffset cancel (the lanes wrap: exact modulo 2^32).
HWY_INLINE void AddImagePulls(int32_t strength, VF sx2, VF sy2, VF z0, VF z1, VF z2, VF z3, VI& vx, VI& vy) {
    VI px = hn::Sub(hn::Add(QuotientPlusOffset(sx2, z0), QuotientPlusOffset(sx2, z3)),
                    hn::Add(QuotientPlusOffset(sx2, z1), QuotientPlusOffset(sx2, z2)));
    VI py = hn::Sub(hn::Add(QuotientPlusOffset(sy2, z0), QuotientPlusOffset(sy2, z1)),
                    hn::Add(QuotientPlusOffset(sy2, z2), QuotientPlusOffset(sy2, z3)));
    if (strength != 1) {
        const VI m = hn::Set(DI(), strength);
        px = hn::Mul(px, m);
        py = hn::Mul(py, m);
    }
    vx = hn::Add(vx, px);
    vy = hn::Add(vy, py);
}

HWY_INLINE VF AttractorX(const Attractor& at) { return hn::Set(DF(), static_cast<float>(at.x)); }
HWY_INLINE VF AttractorY(const Attractor& at) { return hn::Set(DF(), static_cast<float>(at.y)); }

// p + v / scale rounded to the nearest integer, ties to even, then brought from
// -(size - 1) .. 2 (size - 1) into 0 .. size - 1.
HWY_INLINE VF MoveAndWrap(VF p, VF v, VF inverseScale, VF size, VF inverseSizeAbove) {
    // v times a power of two is exact, so fused or not the sum is rounded once, the same.
    const VF moved = hn::Round(hn::MulAdd(v, inverseScale, p));
#if HWY_TARGET == HWY_WASM
    // Without masks: clang makes the And of size with each comparison a bitselect, which V8
    // makes three instructions on x86. The worlds across, k = floor(moved * z) for z the raised
    // 1 / size, are exactly -1, 0 or 1: z lies above 1 / size by less than 2^-22 of it, so a
    // multiple of size gives at least its k, and the whole number below it falls short of k by
    // about 1 / size, far more than the product's error; size < 4096 and |moved| < 2 size.
    // moved - k * size is then whole and exact.
    return hn::NegMulAdd(hn::Floor(hn::Mul(moved, inverseSizeAbove)), size, moved);
#else
    (void)inverseSizeAbove;
    const VF below = hn::IfThenElseZero(hn::Lt(moved, hn::Zero(DF())), size);
    const VF beyond = hn::IfThenElseZero(hn::Ge(moved, size), size);
    return hn::Sub(hn::Add(moved, below), beyond);
#endif
}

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
HWY_NOINLINE void StepOneBlock(ParticleField& field, const Setup& s, int32_t i, int32_t& speedReference) {
    VF ox, oy, ovx, ovy;
    VI fastest = hn::Zero(DI());
    if (PullBlock(field, s, i, ox, oy, ovx, ovy, fastest)) {
        StoreBlock(field, i, ox, oy, ovx, ovy);
        speedReference = std::max(speedReference, hn::GetLane(hn::MaxOfLanes(DI(), fastest)));
        return;
    }
    speedReference = std::max(speedReference, stepScalarLanes(field, i, static_cast<int32_t>(hn::Lanes(DF()))));
}

// The roots and divisions of a block are its longest chains. Computed where they are used,
// even two blocks interleaved, the instructions waiting on them held up every other block's
// work: the step took about as long as its roots and divisions alone plus the rest alone. So
// the loop is software-pipelined in three stages, each a fixed number of turns behind the one
// before and handing over through a small ring on the stack: the squares and roots of a block
// (and attractor), then `depth` turns later their rounding and raised reciprocals, then `depth`
// turns later the pulls, move and stores. Each stage finds its inputs computed, the divider has
// work in every turn, and only the ring's vectors (and, between a block's attractors, its
// velocity) cross from turn to turn. The depth is chosen
// per target (timed against the division-and-root floor of the same run; 2 on AVX2, where it
// was a little faster, else 1).
#if HWY_TARGET == HWY_AVX2
constexpr int32_t pipelineDepth = 2;
#else
constexpr int32_t pipelineDepth = 1;
#endif
constexpr int32_t ringSlots = pipelineDepth == 1 ? 4 : 8;  // a power of two above twice the depth
static_assert(2 * pipelineDepth < ringSlots, "three stages in flight need their own slots");

constexpr std::size_t maxLanes = HWY_MAX_BYTES / sizeof(float);

// Blocks stepped together, the unit the copy period must be a whole number of.
#if HWY_TARGET == HWY_WASM
constexpr int32_t copyUnit = 4;  // the group of StepGroup below
#else
constexpr int32_t copyUnit = 1;
#endif

// Whether StepField halves its work by the mirror (mirrorWorld) for this field and copy period:
// on WebAssembly only where its group of blocks runs, every attractor's strength 1.
HWY_INLINE bool MirrorStepTaken(const ParticleField& field, int32_t period) {
    const int32_t unit = copyUnit * static_cast<int32_t>(hn::Lanes(DF()));
    bool taken = mirrorWorld(field, unit, period);
#if HWY_TARGET == HWY_WASM
    for (int32_t a = 0; a < field.config.attractorCount; ++a) {
        taken = taken && field.attractors[a].strength == 1;
    }
#endif
    return taken;
}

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

// True where every copy of the block at i (a period apart, below end) holds the block's bits.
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

// The images of whole positions 0 .. size - 1 under the mirror, (size - 2 - p) mod size: exact.
HWY_INLINE VF MirrorPosition(VF p, VF size) {
    const DF df;
    const VF m = hn::Sub(hn::Sub(size, hn::Set(df, 2.0f)), p);
    return hn::Add(m, hn::IfThenElseZero(hn::Lt(m, hn::Zero(df)), size));
}

HWY_INLINE hn::Mask<DF> SameBitsU(const float* a, const float* b) {
    const DF df;
    const DI di;
    return hn::RebindMask(df, hn::Eq(hn::BitCast(di, hn::LoadU(df, a)), hn::BitCast(di, hn::LoadU(df, b))));
}

// True where the mirror block of the block at i (mirrorBase - i on, lanes reversed) holds the
// images of the block's values, x and y as loaded and its velocities still in memory, and every
// copy of the mirror block (a period apart, below end) holds the mirror block's bits. Compared
// as floats: -0 and +0 are alike, as they are to the step, which reads them as the integer 0.
HWY_INLINE bool MirrorAgrees(const float* posX, const float* posY, const float* velX, const float* velY,
                             const Setup& s, int32_t mirrorBase, int32_t i, int32_t period, int32_t end, VF x, VF y) {
    const DF df;
    const int32_t j = mirrorBase - i;
    const auto samePosition =
        hn::And(hn::Eq(hn::Reverse(df, hn::LoadU(df, posX + j)), MirrorPosition(x, hn::Set(df, s.w))),
                hn::Eq(hn::Reverse(df, hn::LoadU(df, posY + j)), MirrorPosition(y, hn::Set(df, s.h))));
    const auto oppositeVelocity =
        hn::And(hn::Eq(hn::Reverse(df, hn::LoadU(df, velX + j)), hn::Neg(hn::Load(df, velX + i))),
                hn::Eq(hn::Reverse(df, hn::LoadU(df, velY + j)), hn::Neg(hn::Load(df, velY + i))));
    auto agree = hn::And(samePosition, oppositeVelocity);
    for (int32_t copy = j + period; copy < end; copy += period) {
        agree = hn::And(agree, hn::And(hn::And(SameBitsU(posX + copy, posX + j), SameBitsU(posY + copy, posY + j)),
                                       hn::And(SameBitsU(velX + copy, velX + j), SameBitsU(velY + copy, velY + j))));
    }
    return hn::AllTrue(df, agree);
}

// The images of a block's results, lanes reversed, stored to its mirror block and the mirror
// block's copies. Velocities as 0 - v, so a velocity of 0 stays +0, as the step stores it.
HWY_INLINE void StoreMirror(float* posX, float* posY, float* velX, float* velY, const Setup& s, int32_t mirrorBase,
                            int32_t i, int32_t period, int32_t end, VF ox, VF oy, VF ovx, VF ovy) {
    const DF df;
    const int32_t j = mirrorBase - i;
    const VF mx = hn::Reverse(df, MirrorPosition(ox, hn::Set(df, s.w)));
    const VF my = hn::Reverse(df, MirrorPosition(oy, hn::Set(df, s.h)));
    const VF mvx = hn::Reverse(df, hn::Sub(hn::Zero(df), ovx));
    const VF mvy = hn::Reverse(df, hn::Sub(hn::Zero(df), ovy));
    for (int32_t at = j; at < end; at += period) {
        hn::StoreU(mx, df, posX + at);
        hn::StoreU(my, df, posY + at);
        hn::StoreU(mvx, df, velX + at);
        hn::StoreU(mvy, df, velY + at);
    }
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
    int32_t strength;  // the one attractor's, where there is one
    int32_t period;
    int32_t end;
    int32_t mirrorBase;  // the mirror block of the block at i starts at mirrorBase - i
    int32_t firstBlock;  // the first stage's block and attractor
    int32_t firstAttractor;
    int32_t i;  // the last stage's
    int32_t a;
    bool exact;  // the last stage's block has its velocities inside the exactly handled range
};

// How far ahead of the first stage the lines of every array are asked for, in floats (eight
// 64-byte lines). A frame that finds the field out of the core's caches reads eight streams
// (four arrays, at the block and at its copy a period on), and the hardware's prefetcher alone
// left much of that wait in the step (the distance chosen by the alternating benchmark:
// BENCHMARKS.md).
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

// The blocks from `from` on, below stop, each with its copies up to end (and with kMirror its
// mirror block's), until one needs the careful way: that block is returned, with nothing of it,
// its copies or its mirror stored yet, or stop.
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
    Run r{field.posX.get(),
          field.posY.get(),
          field.velX.get(),
          field.velY.get(),
          attractor,
          s,
          static_cast<int32_t>(hn::Lanes(df)),
          kOne ? 1 : field.config.attractorCount,
          attractor[0].strength,
          period,
          end,
          period - 1 - static_cast<int32_t>(hn::Lanes(df)),
          from,
          0,
          from,
          0,
          false};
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

// The block at i and its copies, the careful way: the block by vector where it stays in the
// exactly handled range and each copy from its result while the copy's bits agree, else each
// on its own.
HWY_NOINLINE void StepBlockCarefully(ParticleField& field, const Setup& s, int32_t i, int32_t period, int32_t end,
                                     int32_t& speedReference) {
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
    speedReference = std::max(speedReference, stepScalarLanes(field, i, static_cast<int32_t>(hn::Lanes(DF()))));
}

// Every block below period, and every copy of each a period later, below end: pipelined runs
// between the blocks that need the careful way. In a mirror world (mirrorWorld) the blocks below
// period / 2 with their mirror blocks instead, then P - 1, the one particle left.
HWY_INLINE void StepBlocks(ParticleField& field, const Setup& s, int32_t period, int32_t end, bool mirror,
                           int32_t& speedReference) {
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(DF()));
    // The configured world has one attractor: its values then stay in registers.
    const bool one = field.config.attractorCount == 1;
    auto run = mirror ? (one ? &StepRun<true, true> : &StepRun<false, true>)
                      : (one ? &StepRun<true, false> : &StepRun<false, false>);
    const int32_t stop = mirror ? period / 2 : period;
    const int32_t mirrorBase = period - 1 - lanes;
    for (int32_t i = run(field, s, 0, stop, period, end, speedReference); i < stop;
         i = run(field, s, i + lanes, stop, period, end, speedReference)) {
        if (mirror) {
            StepMirrorParticles(field, mirrorBase - i, lanes, stop, period, end, speedReference);
        }
        StepBlockCarefully(field, s, i, period, end, speedReference);
    }
    if (mirror) {
        speedReference = std::max(speedReference, stepParticleAndCopies(field, period - 1, period, end));
    }
}

#if HWY_TARGET == HWY_WASM
// In WebAssembly the stages' handing over through memory costs more than it gains under V8
// (0.18-0.23 ms a frame against 0.145-0.16): there four blocks are interleaved instead, in
// arrays, each stepped whole. The group of blocks at base, and every copy of it a period later,
// and with mirror each block's mirror block (mirrorWorld) and its copies. Every attractor's
// strength is 1 (the caller's test): the pulls are not multiplied.
HWY_INLINE void StepGroup(ParticleField& field, const Setup& s, int32_t base, int32_t period, int32_t end,
                          bool mirror, VI& fastest, int32_t& speedReference) {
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
    const int32_t mirrorBase = period - 1 - lanes;
    if (hn::AllTrue(di, within)) {
        for (int j = 0; j < g; ++j) {
            const int32_t i = base + j * lanes;
            // Before anything of this block is stored; no other block's stores reach its mirror.
            const bool mirrored = mirror && MirrorAgrees(field.posX.get(), field.posY.get(), field.velX.get(),
                                                         field.velY.get(), s, mirrorBase, i, period, end, x[j], y[j]);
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
                StoreMirror(field.posX.get(), field.posY.get(), field.velX.get(), field.velY.get(), s, mirrorBase, i,
                            period, end, ox, oy, ovx, ovy);
            } else if (mirror) {
                StepMirrorParticles(field, mirrorBase - i, lanes, period / 2, period, end, speedReference);
            }
            StoreBlock(field, i, ox, oy, ovx, ovy);
        }
        return;
    }
    for (int j = 0; j < g; ++j) {
        const int32_t i = base + j * lanes;
        if (mirror) {
            StepMirrorParticles(field, mirrorBase - i, lanes, period / 2, period, end, speedReference);
        }
        StepOneBlock(field, s, i, speedReference);
        for (int32_t copy = i + period; copy < end; copy += period) {
            StepOneBlock(field, s, copy, speedReference);
        }
    }
}
#endif


int32_t StepField(ParticleField& field) {
    const FieldConfig& c = field.config;
    if (!vectorStepExact(field)) {
        return stepFieldOn(field, StepPath::Scalar);
    }
    const int32_t limitX = c.velocityScale * (c.worldWidth - 1);
    const int32_t limitY = c.velocityScale * (c.worldHeight - 1);
    const Setup s{static_cast<float>(c.worldWidth),
                  static_cast<float>(c.worldHeight),
                  1.0f / static_cast<float>(c.velocityScale),
                  inverseAbove(c.worldWidth),
                  inverseAbove(c.worldHeight),
                  limitX,
                  limitY,
                  static_cast<float>(limitX),
                  static_cast<float>(limitY)};
    const DI di;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(di));
    const int32_t blocked = c.particleCount / (copyUnit * lanes) * (copyUnit * lanes);
    const int32_t period = copyPeriod(c, copyUnit * lanes, blocked);
    VI fastest = hn::Zero(di);
    int32_t speedReference = 0;
#if HWY_TARGET == HWY_WASM
    bool unitStrengths = true;
    for (int32_t a = 0; a < c.attractorCount; ++a) {
        unitStrengths = unitStrengths && field.attractors[a].strength == 1;
    }
    const bool mirror = MirrorStepTaken(field, period);
    for (int32_t base = 0; base < (mirror ? period / 2 : period); base += copyUnit * lanes) {
        // With other strengths (no world but the tests') block by block, the careful way: in
        // the group clang made the test of the strength a select of the multiplier, and
        // multiplied always, two integer multiplies a block for the configured world.
        if (unitStrengths) {
            StepGroup(field, s, base, period, blocked, mirror, fastest, speedReference);
        } else {
            for (int32_t i = base; i < base + copyUnit * lanes; i += lanes) {
                StepBlockCarefully(field, s, i, period, blocked, speedReference);
            }
        }
    }
    if (mirror) {
        speedReference = std::max(speedReference, stepParticleAndCopies(field, period - 1, period, blocked));
    }
#else
    StepBlocks(field, s, period, blocked, MirrorStepTaken(field, period), speedReference);
#endif
    for (int32_t i = blocked; i < c.particleCount; ++i) {
        stepParticle(field, i);
        speedReference = std::max(speedReference, particleSpeed(field, i));
    }
    return std::max(speedReference, hn::GetLane(hn::MaxOfLanes(di, fastest)));
}

// The kernels over arrays of any length, for the tests: the tail block padded with zeros.
void RoundedSqrtOf(const int32_t* n, int32_t* d, std::size_t count) {
    const DF df;
    const DI di;
    const std::size_t lanes = hn::Lanes(di);
    HWY_ALIGN_MAX int32_t in[HWY_MAX_BYTES / sizeof(int32_t)];
    HWY_ALIGN_MAX int32_t out[HWY_MAX_BYTES / sizeof(int32_t)];
    for (std::size_t k = 0; k < count; k += lanes) {
        const std::size_t used = std::min(count - k, lanes);
        std::fill(in, in + lanes, 0);
        std::copy(n + k, n + k + used, in);
        hn::Store(hn::ConvertTo(di, RoundedSqrt(hn::ConvertTo(df, hn::Load(di, in)))), di, out);
        std::copy(out, out + used, d + k);
    }
}

void TruncatedQuotientOf(const int32_t* a, const int32_t* d, int32_t* q, std::size_t count) {
    const DF df;
    const DI di;
    const std::size_t lanes = hn::Lanes(di);
    HWY_ALIGN_MAX int32_t na[HWY_MAX_BYTES / sizeof(int32_t)];
    HWY_ALIGN_MAX int32_t nd[HWY_MAX_BYTES / sizeof(int32_t)];
    HWY_ALIGN_MAX int32_t out[HWY_MAX_BYTES / sizeof(int32_t)];
    for (std::size_t k = 0; k < count; k += lanes) {
        const std::size_t used = std::min(count - k, lanes);
        std::fill(na, na + lanes, 0);
        std::fill(nd, nd + lanes, 0);
        std::copy(a + k, a + k + used, na);
        std::copy(d + k, d + k + used, nd);
        const VI vd = hn::Load(di, nd);
        // The step never divides by 0 (it raises 0 to 1 with a zero numerator); here 0 gives 0.
        const VF z = ReciprocalAbove(hn::ConvertTo(df, hn::Max(vd, hn::Set(di, 1))));
        const VI quotient = Quotient(hn::ConvertTo(df, hn::Load(di, na)), z);
        hn::Store(hn::IfThenZeroElse(hn::Eq(vd, hn::Zero(di)), quotient), di, out);
        std::copy(out, out + used, q + k);
    }
}

void WrappedPositionOf(int32_t size, const int32_t* p, int32_t* w, std::size_t count) {
    const DF df;
    const DI di;
    const std::size_t lanes = hn::Lanes(di);
    HWY_ALIGN_MAX int32_t in[HWY_MAX_BYTES / sizeof(int32_t)];
    HWY_ALIGN_MAX int32_t out[HWY_MAX_BYTES / sizeof(int32_t)];
    const VF sizes = hn::Set(df, static_cast<float>(size));
    const VF z = hn::Set(df, inverseAbove(size));
    for (std::size_t k = 0; k < count; k += lanes) {
        const std::size_t used = std::min(count - k, lanes);
        std::fill(in, in + lanes, 0);
        std::copy(p + k, p + k + used, in);
        // No velocity: the move is the position itself.
        const VF moved = MoveAndWrap(hn::ConvertTo(df, hn::Load(di, in)), hn::Zero(df), hn::Set(df, 1.0f), sizes, z);
        hn::Store(hn::ConvertTo(di, moved), di, out);
        std::copy(out, out + used, w + k);
    }
}

std::size_t Lanes() { return hn::Lanes(DF()); }

// Only the roots and divisions StepField issues for this field, on values of the same range:
// four of each per block and attractor, over the blocks it steps (copies and, in a mirror
// world, mirror blocks take their results).
float DivisionRootFloor(const ParticleField& field) {
    const FieldConfig& c = field.config;
    const DF df;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    const int32_t blocked = c.particleCount / (copyUnit * lanes) * (copyUnit * lanes);
    const int32_t period = copyPeriod(c, copyUnit * lanes, blocked);
    const int32_t stepped = vectorStepExact(field) && MirrorStepTaken(field, period) ? period / 2 : period;
    const VF one = hn::Set(df, 1.0f);
    const VF two = hn::Set(df, 2.0f);
    const VF three = hn::Set(df, 3.0f);
    VF sum0 = hn::Zero(df);
    VF sum1 = hn::Zero(df);
    for (int32_t i = 0; i < stepped; i += lanes) {
        const VF x = hn::Load(df, field.posX.get() + i);
        const VF y = hn::Load(df, field.posY.get() + i);
        for (int32_t a = 0; a < c.attractorCount; ++a) {
            const VF dx = hn::Sub(AttractorX(field.attractors[a]), x);
            const VF dy = hn::Sub(AttractorY(field.attractors[a]), y);
            const VF n = hn::Add(hn::Add(hn::Mul(dx, dx), hn::Mul(dy, dy)), one);  // at least 1: no division by 0
            const VF z0 = hn::Div(one, hn::Sqrt(n));
            const VF z1 = hn::Div(one, hn::Sqrt(hn::Add(n, one)));
            const VF z2 = hn::Div(one, hn::Sqrt(hn::Add(n, two)));
            const VF z3 = hn::Div(one, hn::Sqrt(hn::Add(n, three)));
            sum0 = hn::Add(sum0, hn::Add(z0, z1));
            sum1 = hn::Add(sum1, hn::Add(z2, z3));
        }
    }
    return hn::GetLane(hn::SumOfLanes(df, hn::Add(sum0, sum1)));
}

#endif  // HWY_TARGET & ATTRACTOR_STEP_TARGETS

}  // namespace HWY_NAMESPACE
}  // namespace attractor_step
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace attractor_step {
namespace {

struct CompiledKernels {
    int64_t target;
    StepKernels kernels;
};

// One target's kernels; null pointers where this build did not compile it.
#define ATTRACTOR_KERNELS(TARGET)                                           \
    {HWY_##TARGET,                                                          \
     {HWY_CHOOSE_##TARGET(StepField), HWY_CHOOSE_##TARGET(RoundedSqrtOf),   \
      HWY_CHOOSE_##TARGET(TruncatedQuotientOf),                             \
      HWY_CHOOSE_##TARGET(WrappedPositionOf), HWY_CHOOSE_##TARGET(Lanes),   \
      HWY_CHOOSE_##TARGET(DivisionRootFloor)}},

const CompiledKernels compiledKernels[] = {ATTRACTOR_FOR_EACH_STEP_TARGET(ATTRACTOR_KERNELS)};

#undef ATTRACTOR_KERNELS

}  // namespace
}  // namespace attractor_step

const StepKernels* compiledStepKernels(int64_t highwayTarget) {
    for (const attractor_step::CompiledKernels& k : attractor_step::compiledKernels) {
        if (k.target == highwayTarget && k.kernels.step != nullptr) {
            return &k.kernels;
        }
    }
    return nullptr;
}

#endif  // HWY_ONCE
