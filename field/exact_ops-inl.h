// exact_ops-inl.h - the vector step's arithmetic, a vector of particles at a time, written once
// with Highway and compiled for each target of step_target_bits.h: roots, quotients, pulls,
// moves and wraps, each exact for the integers the world produces. Included once per target by
// each unit of the vector step (Highway's foreach_target), with the usual per-target guard.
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
// The conditions on the field under which all this holds are vectorStepExact's.

#include "field/field_model.h"

#if defined(ATTRACTOR_FIELD_EXACT_OPS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ATTRACTOR_FIELD_EXACT_OPS_INL_H_
#undef ATTRACTOR_FIELD_EXACT_OPS_INL_H_
#else
#define ATTRACTOR_FIELD_EXACT_OPS_INL_H_
#endif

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

// The images of whole positions 0 .. size - 1 under the mirror, (size - 2 - p) mod size: exact.
HWY_INLINE VF MirrorPosition(VF p, VF size) {
    const DF df;
    const VF m = hn::Sub(hn::Sub(size, hn::Set(df, 2.0f)), p);
    return hn::Add(m, hn::IfThenElseZero(hn::Lt(m, hn::Zero(df)), size));
}

#endif  // HWY_TARGET & ATTRACTOR_STEP_TARGETS

}  // namespace HWY_NAMESPACE
}  // namespace attractor_step
HWY_AFTER_NAMESPACE();

#endif  // ATTRACTOR_FIELD_EXACT_OPS_INL_H_ toggle
