// motion_step_hwy.cpp - the motion step a vector of particles at a time, written once with
// Highway and compiled for each target of step_targets.h (SSE4, AVX2, AVX-512, NEON, SVE and
// WebAssembly SIMD128); step_target_choice.cpp chooses among them.
//
// The stored values are whole numbers, so a block works on them as floats, and every
// operation below is exact for the integers the world produces (separations below 2048,
// squared sums below 2^24). Only correctly rounded operations are used (Sqrt, Div, Mul, Add,
// Round, Trunc), never a reciprocal or root estimate:
//  - squares, sums of squares and r * r + r for r below 4096 are exact in single precision;
//  - sqrt of such an n, truncated to r, leaves the rounded root at r or r + 1, and r + 1
//    exactly when sqrt(n) > r + 1/2, that is n > r * r + r (both sides whole);
//  - one division per image: z = 1 / d rounded, then raised by one unit in the last place,
//    lies above 1 / d by less than 2^-22 of it, so trunc(a * z) is the integer quotient a / d
//    for every a below 2^22 and d up to 4096. The tests check every numerator the step can
//    meet, each square s * s of a separation s below 2048, against every divisor 0 .. 4096,
//    and the root on every integer below 2^24;
//  - x + v / 2^k is exact in single precision while |v| < 2^k * (size - 1), and rounding it to
//    the nearest integer with ties to even is one instruction.
// Particles alikePeriod apart start alike and stay alike (field_model.h). A group of blocks
// whose copies hold the same bits as it is stepped once and its result stored to every copy;
// any copy that differs is stepped on its own, so the result is the plain step's for every
// state the field reaches (whole numbers, as above). Where the period is not a whole number
// of groups (possible with scalable vectors, whose lane count is known only at run time),
// every group is stepped (no copies).
//
// Targets left out: 32-bit ARM, where Highway builds Div and Sqrt from estimates and Newton
// steps (not correctly rounded), and the emulated targets, where the scalar step is faster.
// clang's AArch64 builds have NEON only: Highway 1.0 compiles SVE beside NEON (for choice at
// run time) only under GCC.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "field/motion_step_hwy.cpp"

#ifndef ATTRACTOR_MOTION_STEP_HWY_SHARED
#define ATTRACTOR_MOTION_STEP_HWY_SHARED

// The Highway bits of the rows of step_targets.h: each is compiled here where the compiler can.
// Defined before any header reaches Highway's, which reads HWY_DISABLED_TARGETS once.
#if defined(__arm__)
#define ATTRACTOR_STEP_TARGETS 0  // 32-bit ARM: Highway's Div and Sqrt are estimates there
#else
#define ATTRACTOR_STEP_TARGETS (HWY_SSE4 | HWY_AVX2 | HWY_AVX3 | HWY_NEON | HWY_SVE | HWY_WASM)
#endif
// Nothing else is compiled, except the baseline Highway insists on (it stays unused).
#define HWY_DISABLED_TARGETS (~(ATTRACTOR_STEP_TARGETS | HWY_EMU128 | HWY_SCALAR))

#include <algorithm>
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
    if (c.worldWidth < 2 || c.worldHeight < 2) {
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
// whole number of groups; else every group of the run is stepped (no copies).
inline int32_t copyPeriod(const FieldConfig& c, int32_t groupSize, int32_t groupedCount) {
    const int32_t period = alikePeriod(c);
    return period % groupSize == 0 && period < c.particleCount ? period : groupedCount;
}

inline int32_t stepScalarLanes(ParticleField& field, int32_t i, int32_t lanes) {
    int32_t fastest = 0;
    for (int32_t j = i; j < i + lanes; ++j) {
        stepParticle(field, j);
        fastest = std::max(fastest, particleSpeed(field, j));
    }
    return fastest;
}

// What a block needs of the field, set up once per step.
struct Setup {
    float w;
    float h;
    float inverseScale;  // a power of two: exact
    int32_t limitX;      // velocities within scale * (size - 1) move less than one world across
    int32_t limitY;
    float limitXf;       // the same as floats (exact: below 2^24)
    float limitYf;
};

}  // namespace attractor_step

#endif  // ATTRACTOR_MOTION_STEP_HWY_SHARED

#include "hwy/foreach_target.h"  // re-includes this file once per target
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace attractor_step {
namespace HWY_NAMESPACE {

#if HWY_TARGET & ATTRACTOR_STEP_TARGETS

namespace hn = hwy::HWY_NAMESPACE;
using DF = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<DF>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;

HWY_INLINE VF RoundedSqrt(VF n) {
    const DF df;
    const VF r = hn::Trunc(hn::Sqrt(n));
    const auto roundsUp = hn::Gt(n, hn::Add(hn::Mul(r, r), r));
    return hn::Add(r, hn::IfThenElseZero(roundsUp, hn::Set(df, 1.0f)));
}

// 1 / d raised by one unit in the last place: never below 1 / d.
HWY_INLINE VF ReciprocalAbove(VF d) {
    const DF df;
    const DI di;
    const VF z = hn::Div(hn::Set(df, 1.0f), d);
    return hn::BitCast(df, hn::Add(hn::BitCast(di, z), hn::Set(di, 1)));
}

// Truncation to integers of values known to lie inside the 32-bit range. x86's conversion
// gives 0x80000000 past the range, which Highway's ConvertTo corrects with four more
// instructions per vector; every value converted here is in range, so x86 skips them. The
// other targets' conversions saturate by themselves.
HWY_INLINE VI TruncateInRange(VF v) {
#if HWY_TARGET == HWY_SSE4
    return VI{_mm_cvttps_epi32(v.raw)};
#elif HWY_TARGET == HWY_AVX2
    return VI{_mm256_cvttps_epi32(v.raw)};
#elif HWY_TARGET == HWY_AVX3
    return VI{_mm512_cvttps_epi32(v.raw)};
#else
    return hn::ConvertTo(DI(), v);
#endif
}

// trunc(a * z): the integer quotient a / d for z = ReciprocalAbove(d).
HWY_INLINE VI Quotient(VF a, VF z) { return TruncateInRange(hn::Mul(a, z)); }

// One attractor's pull on a block, in two halves so that the blocks of a group can be
// interleaved: first the squared separations and the four images' raised reciprocals ...
HWY_INLINE void ImageReciprocals(VF x, VF y, VF ax, VF ay, VF w, VF h, VF& dx2, VF& dy2, VF& z0, VF& z1, VF& z2,
                                 VF& z3) {
    const VF one = hn::Set(DF(), 1.0f);
    const VF dx = hn::Abs(hn::Sub(ax, x));
    const VF dy = hn::Abs(hn::Sub(ay, y));
    const VF ex = hn::Sub(w, dx);
    const VF ey = hn::Sub(h, dy);
    dx2 = hn::Mul(dx, dx);
    dy2 = hn::Mul(dy, dy);
    const VF ex2 = hn::Mul(ex, ex);
    const VF ey2 = hn::Mul(ey, ey);
    // A direct distance of 0 means dx = dy = 0: dividing 0 by 1 instead adds nothing, as
    // required. The other images lie at least one world unit away (dx < W, dy < H).
    z0 = ReciprocalAbove(hn::Max(RoundedSqrt(hn::Add(dx2, dy2)), one));
    z1 = ReciprocalAbove(RoundedSqrt(hn::Add(ex2, dy2)));
    z2 = ReciprocalAbove(RoundedSqrt(hn::Add(ex2, ey2)));
    z3 = ReciprocalAbove(RoundedSqrt(hn::Add(dx2, ey2)));
}

// ... then the quotients, signed by direction, times the strength, added to the velocity.
HWY_INLINE void AddImagePulls(VF x, VF y, VF ax, VF ay, int32_t strength, VF dx2, VF dy2, VF z0, VF z1, VF z2,
                              VF z3, VI& vx, VI& vy) {
    const DF df;
    const DI di;
    // Image directions: x is +sx for the direct and top/bottom images, -sx across the
    // left/right seam and both seams; y is +sy for direct and left/right, -sy for the rest.
    VI px = hn::Sub(hn::Add(Quotient(dx2, z0), Quotient(dx2, z3)), hn::Add(Quotient(dx2, z1), Quotient(dx2, z2)));
    VI py = hn::Sub(hn::Add(Quotient(dy2, z0), Quotient(dy2, z1)), hn::Add(Quotient(dy2, z2), Quotient(dy2, z3)));
    // sx = -1 where x > ax: all ones there, and (p ^ -1) - (-1) = -p.
    const VI negX = hn::BitCast(di, hn::VecFromMask(df, hn::Gt(x, ax)));
    const VI negY = hn::BitCast(di, hn::VecFromMask(df, hn::Gt(y, ay)));
    px = hn::Sub(hn::Xor(px, negX), negX);
    py = hn::Sub(hn::Xor(py, negY), negY);
    if (strength != 1) {
        const VI m = hn::Set(di, strength);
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
HWY_INLINE VF MoveAndWrap(VF p, VF v, VF inverseScale, VF size) {
    const VF moved = hn::Round(hn::Add(p, hn::Mul(v, inverseScale)));
    const VF below = hn::IfThenElseZero(hn::Lt(moved, hn::Zero(DF())), size);
    const VF beyond = hn::IfThenElseZero(hn::Ge(moved, size), size);
    return hn::Sub(hn::Add(moved, below), beyond);
}

// |v| <= limit in every lane; NaN fails.
HWY_INLINE bool AllWithin(VF v, float limit) {
    const DF df;
    return hn::AllTrue(df, hn::Le(hn::Abs(v), hn::Set(df, limit)));
}

HWY_INLINE bool AllWithin(VI v, int32_t limit) {
    const DI di;
    return hn::AllFalse(di, hn::Gt(hn::Abs(v), hn::Set(di, limit)));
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

HWY_INLINE hn::Mask<DI> SameBits(VF a, VF b) {
    const DI di;
    return hn::Eq(hn::BitCast(di, a), hn::BitCast(di, b));
}

HWY_INLINE bool LoadedWithin(const Setup& s, VF vx, VF vy) {
    return AllWithin(vx, s.limitXf) && AllWithin(vy, s.limitYf);
}

HWY_INLINE bool PulledWithin(const Setup& s, VI vx, VI vy) {
    return AllWithin(vx, s.limitX) && AllWithin(vy, s.limitY);
}

// The stored form of a pulled block: velocity, moved and wrapped position; fastest updated.
HWY_INLINE void Finish(const Setup& s, VF x, VF y, VI ivx, VI ivy, VF& ox, VF& oy, VF& ovx, VF& ovy, VI& fastest) {
    const DF df;
    const VF inverseScale = hn::Set(df, s.inverseScale);
    ovx = hn::ConvertTo(df, ivx);
    ovy = hn::ConvertTo(df, ivy);
    ox = MoveAndWrap(x, ovx, inverseScale, hn::Set(df, s.w));
    oy = MoveAndWrap(y, ovy, inverseScale, hn::Set(df, s.h));
    fastest = hn::Max(fastest, hn::Add(hn::Abs(ivx), hn::Abs(ivy)));
}

// One block at i on its own: vector where exact, else each particle by the scalar rules.
// Out of line: it serves only blocks whose group or copy differs, and keeps the common path
// small.
HWY_NOINLINE void StepOneBlock(ParticleField& field, const Setup& s, int32_t i, VI& fastest, int32_t& speedReference) {
    const DF df;
    VF x, y, vx, vy;
    LoadBlock(field, i, x, y, vx, vy);
    if (LoadedWithin(s, vx, vy)) {
        VI ivx = TruncateInRange(vx);
        VI ivy = TruncateInRange(vy);
        const VF w = hn::Set(df, s.w);
        const VF h = hn::Set(df, s.h);
        for (int32_t a = 0; a < field.config.attractorCount; ++a) {
            const Attractor& at = field.attractors[a];
            const VF ax = AttractorX(at);
            const VF ay = AttractorY(at);
            VF dx2, dy2, z0, z1, z2, z3;
            ImageReciprocals(x, y, ax, ay, w, h, dx2, dy2, z0, z1, z2, z3);
            AddImagePulls(x, y, ax, ay, at.strength, dx2, dy2, z0, z1, z2, z3, ivx, ivy);
        }
        if (PulledWithin(s, ivx, ivy)) {
            VF ox, oy, ovx, ovy;
            Finish(s, x, y, ivx, ivy, ox, oy, ovx, ovy, fastest);
            StoreBlock(field, i, ox, oy, ovx, ovy);
            return;
        }
    }
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    speedReference = std::max(speedReference, stepScalarLanes(field, i, lanes));
}

// The copy at i of a block whose inputs and (when vector) results are given: it takes the
// results where its bits equal the inputs, else it is stepped itself.
HWY_INLINE void StepCopy(ParticleField& field, const Setup& s, int32_t i, bool vector, VF x, VF y, VF vx, VF vy,
                         VF ox, VF oy, VF ovx, VF ovy, VI& fastest, int32_t& speedReference) {
    const DF df;
    if (vector) {
        const float* const px = field.posX.get() + i;
        const float* const py = field.posY.get() + i;
        const float* const pvx = field.velX.get() + i;
        const float* const pvy = field.velY.get() + i;
        const auto samePosition = hn::And(SameBits(hn::Load(df, px), x), SameBits(hn::Load(df, py), y));
        const auto sameVelocity = hn::And(SameBits(hn::Load(df, pvx), vx), SameBits(hn::Load(df, pvy), vy));
        if (hn::AllTrue(DI(), hn::And(samePosition, sameVelocity))) {
            StoreBlock(field, i, ox, oy, ovx, ovy);
            return;
        }
    }
    StepOneBlock(field, s, i, fastest, speedReference);
}

// Blocks are stepped in groups, interleaved so the out-of-order core overlaps the long
// latencies of one block's roots and divisions with the others'. Two blocks, written out: that
// held the hand-written AVX2 step's speed (the same two in arrays ran about 8 % slower from
// GCC, and four were slower on SSE4), and SVE's vectors, having no size known to the compiler,
// cannot live in arrays. In WebAssembly four, in arrays: 11-13 % faster than two under V8.
#if HWY_TARGET == HWY_WASM
constexpr int groupBlocks = 4;
#else
constexpr int groupBlocks = 2;
#endif

#if HWY_TARGET != HWY_WASM
// The group of two blocks at base, and every copy of it a period later; the same steps as the
// arrays' version below.
HWY_INLINE void StepGroup(ParticleField& field, const Setup& s, int32_t base, int32_t period, int32_t end,
                          VI& fastest, int32_t& speedReference) {
    static_assert(groupBlocks == 2, "the group is written out for two blocks");
    const DF df;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    const int32_t second = base + lanes;
    VF x0, y0, vx0, vy0, x1, y1, vx1, vy1;
    LoadBlock(field, base, x0, y0, vx0, vy0);
    LoadBlock(field, second, x1, y1, vx1, vy1);
    VF ox0 = hn::Zero(df), oy0 = ox0, ovx0 = ox0, ovy0 = ox0, ox1 = ox0, oy1 = ox0, ovx1 = ox0, ovy1 = ox0;
    bool vector = LoadedWithin(s, vx0, vy0) && LoadedWithin(s, vx1, vy1);
    if (vector) {
        VI ivx0 = TruncateInRange(vx0);
        VI ivy0 = TruncateInRange(vy0);
        VI ivx1 = TruncateInRange(vx1);
        VI ivy1 = TruncateInRange(vy1);
        const VF w = hn::Set(df, s.w);
        const VF h = hn::Set(df, s.h);
        for (int32_t a = 0; a < field.config.attractorCount; ++a) {
            const Attractor& at = field.attractors[a];
            const VF ax = AttractorX(at);
            const VF ay = AttractorY(at);
            VF dx2a, dy2a, z0a, z1a, z2a, z3a, dx2b, dy2b, z0b, z1b, z2b, z3b;
            ImageReciprocals(x0, y0, ax, ay, w, h, dx2a, dy2a, z0a, z1a, z2a, z3a);
            ImageReciprocals(x1, y1, ax, ay, w, h, dx2b, dy2b, z0b, z1b, z2b, z3b);
            AddImagePulls(x0, y0, ax, ay, at.strength, dx2a, dy2a, z0a, z1a, z2a, z3a, ivx0, ivy0);
            AddImagePulls(x1, y1, ax, ay, at.strength, dx2b, dy2b, z0b, z1b, z2b, z3b, ivx1, ivy1);
        }
        vector = PulledWithin(s, ivx0, ivy0) && PulledWithin(s, ivx1, ivy1);
        if (vector) {
            Finish(s, x0, y0, ivx0, ivy0, ox0, oy0, ovx0, ovy0, fastest);
            Finish(s, x1, y1, ivx1, ivy1, ox1, oy1, ovx1, ovy1, fastest);
        }
    }
    if (vector) {
        StoreBlock(field, base, ox0, oy0, ovx0, ovy0);
        StoreBlock(field, second, ox1, oy1, ovx1, ovy1);
    } else {
        StepOneBlock(field, s, base, fastest, speedReference);
        StepOneBlock(field, s, second, fastest, speedReference);
    }
    for (int32_t copy = base + period; copy < end; copy += period) {
        StepCopy(field, s, copy, vector, x0, y0, vx0, vy0, ox0, oy0, ovx0, ovy0, fastest, speedReference);
        StepCopy(field, s, copy + lanes, vector, x1, y1, vx1, vy1, ox1, oy1, ovx1, ovy1, fastest, speedReference);
    }
}
#else
// The group of blocks at base, and every copy of it a period later.
HWY_INLINE void StepGroup(ParticleField& field, const Setup& s, int32_t base, int32_t period, int32_t end,
                          VI& fastest, int32_t& speedReference) {
    constexpr int g = groupBlocks;
    const DF df;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    VF x[g], y[g], vx[g], vy[g];
    VF ox[g], oy[g], ovx[g], ovy[g];
    bool vector = true;
    for (int j = 0; j < g; ++j) {
        LoadBlock(field, base + j * lanes, x[j], y[j], vx[j], vy[j]);
        ox[j] = oy[j] = ovx[j] = ovy[j] = hn::Zero(df);
        vector = vector && LoadedWithin(s, vx[j], vy[j]);
    }
    if (vector) {
        VI ivx[g], ivy[g];
        for (int j = 0; j < g; ++j) {
            ivx[j] = TruncateInRange(vx[j]);
            ivy[j] = TruncateInRange(vy[j]);
        }
        const VF w = hn::Set(df, s.w);
        const VF h = hn::Set(df, s.h);
        for (int32_t a = 0; a < field.config.attractorCount; ++a) {
            const Attractor& at = field.attractors[a];
            const VF ax = AttractorX(at);
            const VF ay = AttractorY(at);
            VF dx2[g], dy2[g], z0[g], z1[g], z2[g], z3[g];
            for (int j = 0; j < g; ++j) {
                ImageReciprocals(x[j], y[j], ax, ay, w, h, dx2[j], dy2[j], z0[j], z1[j], z2[j], z3[j]);
            }
            for (int j = 0; j < g; ++j) {
                AddImagePulls(x[j], y[j], ax, ay, at.strength, dx2[j], dy2[j], z0[j], z1[j], z2[j], z3[j], ivx[j],
                              ivy[j]);
            }
        }
        for (int j = 0; j < g; ++j) {
            vector = vector && PulledWithin(s, ivx[j], ivy[j]);
        }
        if (vector) {
            for (int j = 0; j < g; ++j) {
                Finish(s, x[j], y[j], ivx[j], ivy[j], ox[j], oy[j], ovx[j], ovy[j], fastest);
            }
        }
    }
    for (int j = 0; j < g; ++j) {
        if (vector) {
            StoreBlock(field, base + j * lanes, ox[j], oy[j], ovx[j], ovy[j]);
        } else {
            StepOneBlock(field, s, base + j * lanes, fastest, speedReference);
        }
    }
    for (int32_t copy = base + period; copy < end; copy += period) {
        for (int j = 0; j < g; ++j) {
            StepCopy(field, s, copy + j * lanes, vector, x[j], y[j], vx[j], vy[j], ox[j], oy[j], ovx[j], ovy[j], fastest,
                     speedReference);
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
                  limitX,
                  limitY,
                  static_cast<float>(limitX),
                  static_cast<float>(limitY)};
    const DI di;
    const int32_t groupSize = groupBlocks * static_cast<int32_t>(hn::Lanes(di));
    const int32_t grouped = c.particleCount / groupSize * groupSize;
    const int32_t period = copyPeriod(c, groupSize, grouped);
    VI fastest = hn::Zero(di);
    int32_t speedReference = 0;
    for (int32_t base = 0; base < period; base += groupSize) {
        StepGroup(field, s, base, period, grouped, fastest, speedReference);
    }
    for (int32_t i = grouped; i < c.particleCount; ++i) {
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

std::size_t Lanes() { return hn::Lanes(DF()); }

// Only the roots and divisions StepField issues for this field, on values of the same range:
// four of each per block and attractor, over the blocks it steps (copies take their results).
float DivisionRootFloor(const ParticleField& field) {
    const FieldConfig& c = field.config;
    const DF df;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(df));
    const int32_t groupSize = groupBlocks * lanes;
    const int32_t grouped = c.particleCount / groupSize * groupSize;
    const int32_t stepped = copyPeriod(c, groupSize, grouped);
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
#define ATTRACTOR_KERNELS(TARGET)                                                                       \
    {HWY_##TARGET,                                                                                       \
     {HWY_CHOOSE_##TARGET(StepField), HWY_CHOOSE_##TARGET(RoundedSqrtOf), \
      HWY_CHOOSE_##TARGET(TruncatedQuotientOf), HWY_CHOOSE_##TARGET(Lanes), \
      HWY_CHOOSE_##TARGET(DivisionRootFloor)}}

const CompiledKernels compiledKernels[] = {
    ATTRACTOR_KERNELS(AVX3), ATTRACTOR_KERNELS(AVX2), ATTRACTOR_KERNELS(SSE4),
    ATTRACTOR_KERNELS(SVE),  ATTRACTOR_KERNELS(NEON), ATTRACTOR_KERNELS(WASM),
};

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
