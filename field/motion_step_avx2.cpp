// motion_step_avx2.cpp - the motion step eight particles at a time with AVX2.
//
// The stored values are whole numbers, so the block works on them as floats, and every
// operation below is exact for the integers the world produces (separations below 2048,
// squared sums below 2^24):
//  - squares, sums of squares and r * r + r for r below 4096 are exact in single precision;
//  - sqrtf of such an n, truncated to r, leaves the rounded root at r or r + 1, and r + 1
//    exactly when sqrt(n) > r + 1/2, that is n > r * r + r (both sides whole);
//  - one division per image: z = 1 / d rounded, then raised by one unit in the last place,
//    lies above 1 / d by less than 2^-22 of it, so trunc(a * z) is the integer quotient a / d
//    for every a below 2^22 and d up to 4096 (checked exhaustively by the tests);
//  - x + v / 2^k is exact in single precision while |v| < 2^k * (size - 1), and rounding it to
//    the nearest integer with ties to even is one instruction.
// Particles alikePeriod apart start alike and stay alike (field_model.h). A block whose copies
// hold the same bits as it is stepped once and its result stored to every copy; any copy that
// differs is stepped on its own, so the result is the plain step's for every state.
// Functions carry target("avx2") instead of building the file with -mavx2, so no AVX2
// instruction can leak into inline code shared with the portable build.
#include "field/motion_step_simd.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

#include "field/motion_step.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ATTRACTOR_HAVE_AVX2 1
#include <immintrin.h>
#endif

#if ATTRACTOR_HAVE_AVX2

#define AVX2_FN __attribute__((target("avx2")))

namespace {

// Separations below this keep every squared separation below 2^22, where the quotients by
// reciprocal are proven exact.
constexpr int32_t maxVectorSeparation = 2047;

AVX2_FN inline __m256 roundedSqrt(__m256 n) {
    const __m256 r = _mm256_round_ps(_mm256_sqrt_ps(n), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256 roundsUp = _mm256_cmp_ps(n, _mm256_add_ps(_mm256_mul_ps(r, r), r), _CMP_GT_OQ);
    return _mm256_add_ps(r, _mm256_and_ps(roundsUp, _mm256_set1_ps(1.0f)));
}

// 1 / d raised by one unit in the last place: never below 1 / d.
AVX2_FN inline __m256 reciprocalAbove(__m256 d) {
    const __m256 z = _mm256_div_ps(_mm256_set1_ps(1.0f), d);
    return _mm256_castsi256_ps(_mm256_add_epi32(_mm256_castps_si256(z), _mm256_set1_epi32(1)));
}

// trunc(a * z): the integer quotient a / d for z = reciprocalAbove(d).
AVX2_FN inline __m256i quotient(__m256 a, __m256 z) { return _mm256_cvttps_epi32(_mm256_mul_ps(a, z)); }

// The pulls of the four images of one attractor on N blocks at once, as one signed sum per
// component. N independent blocks interleaved give the out-of-order core work to overlap
// with the long latencies of the root and the division.
template <int N>
AVX2_FN inline void addAttractorPull(const __m256 (&x)[N], const __m256 (&y)[N], const Attractor& at, __m256 w,
                                     __m256 h, __m256i (&vx)[N], __m256i (&vy)[N]) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 ax = _mm256_set1_ps(static_cast<float>(at.x));
    const __m256 ay = _mm256_set1_ps(static_cast<float>(at.y));
    __m256 dx2[N], dy2[N], z[4][N];
    for (int j = 0; j < N; ++j) {
        const __m256 dx = _mm256_and_ps(_mm256_sub_ps(ax, x[j]), absMask);
        const __m256 dy = _mm256_and_ps(_mm256_sub_ps(ay, y[j]), absMask);
        const __m256 ex = _mm256_sub_ps(w, dx);
        const __m256 ey = _mm256_sub_ps(h, dy);
        dx2[j] = _mm256_mul_ps(dx, dx);
        dy2[j] = _mm256_mul_ps(dy, dy);
        const __m256 ex2 = _mm256_mul_ps(ex, ex);
        const __m256 ey2 = _mm256_mul_ps(ey, ey);
        // A direct distance of 0 means dx = dy = 0: dividing 0 by 1 instead adds nothing, as
        // required. The other images lie at least one world unit away (dx < W, dy < H).
        z[0][j] = reciprocalAbove(_mm256_max_ps(roundedSqrt(_mm256_add_ps(dx2[j], dy2[j])), one));
        z[1][j] = reciprocalAbove(roundedSqrt(_mm256_add_ps(ex2, dy2[j])));
        z[2][j] = reciprocalAbove(roundedSqrt(_mm256_add_ps(ex2, ey2)));
        z[3][j] = reciprocalAbove(roundedSqrt(_mm256_add_ps(dx2[j], ey2)));
    }
    const __m256i unit = _mm256_set1_epi32(1);
    const __m256i m = _mm256_set1_epi32(at.strength);
    for (int j = 0; j < N; ++j) {
        // Image directions: x is +sx for the direct and top/bottom images, -sx across the
        // left/right seam and both seams; y is +sy for direct and left/right, -sy for the rest.
        __m256i px = _mm256_sub_epi32(_mm256_add_epi32(quotient(dx2[j], z[0][j]), quotient(dx2[j], z[3][j])),
                                      _mm256_add_epi32(quotient(dx2[j], z[1][j]), quotient(dx2[j], z[2][j])));
        __m256i py = _mm256_sub_epi32(_mm256_add_epi32(quotient(dy2[j], z[0][j]), quotient(dy2[j], z[1][j])),
                                      _mm256_add_epi32(quotient(dy2[j], z[2][j]), quotient(dy2[j], z[3][j])));
        // sx = +1 where ax >= x, else -1; sign_epi32 negates where its second operand is negative.
        const __m256i sx = _mm256_or_si256(_mm256_castps_si256(_mm256_cmp_ps(x[j], ax, _CMP_GT_OQ)), unit);
        const __m256i sy = _mm256_or_si256(_mm256_castps_si256(_mm256_cmp_ps(y[j], ay, _CMP_GT_OQ)), unit);
        px = _mm256_sign_epi32(px, sx);
        py = _mm256_sign_epi32(py, sy);
        if (at.strength != 1) {
            px = _mm256_mullo_epi32(px, m);
            py = _mm256_mullo_epi32(py, m);
        }
        vx[j] = _mm256_add_epi32(vx[j], px);
        vy[j] = _mm256_add_epi32(vy[j], py);
    }
}

// p + v / scale rounded to the nearest integer, ties to even, then brought from
// -(size - 1) .. 2 (size - 1) into 0 .. size - 1.
AVX2_FN inline __m256 moveAndWrap(__m256 p, __m256 v, __m256 inverseScale, __m256 size) {
    const __m256 moved = _mm256_round_ps(_mm256_add_ps(p, _mm256_mul_ps(v, inverseScale)),
                                         _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 below = _mm256_cmp_ps(moved, _mm256_setzero_ps(), _CMP_LT_OQ);
    const __m256 beyond = _mm256_cmp_ps(moved, size, _CMP_GE_OQ);
    return _mm256_sub_ps(_mm256_add_ps(moved, _mm256_and_ps(below, size)), _mm256_and_ps(beyond, size));
}

// True where |v| <= limit in every lane; NaN fails.
AVX2_FN inline bool allWithin(__m256 v, __m256 limit) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    return _mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(v, absMask), limit, _CMP_LE_OQ)) == 0xff;
}

AVX2_FN inline bool allWithin(__m256i v, __m256i limit) {
    return _mm256_movemask_epi8(_mm256_cmpgt_epi32(_mm256_abs_epi32(v), limit)) == 0;
}

struct Block {
    __m256 x;
    __m256 y;
    __m256 vx;
    __m256 vy;
};

AVX2_FN inline Block loadBlock(const ParticleField& field, int32_t i) {
    return {_mm256_load_ps(field.posX.get() + i), _mm256_load_ps(field.posY.get() + i),
            _mm256_load_ps(field.velX.get() + i), _mm256_load_ps(field.velY.get() + i)};
}

AVX2_FN inline void storeBlock(ParticleField& field, int32_t i, const Block& b) {
    _mm256_store_ps(field.posX.get() + i, b.x);
    _mm256_store_ps(field.posY.get() + i, b.y);
    _mm256_store_ps(field.velX.get() + i, b.vx);
    _mm256_store_ps(field.velY.get() + i, b.vy);
}

AVX2_FN inline bool sameBits(const Block& a, const Block& b) {
    const __m256i x = _mm256_cmpeq_epi32(_mm256_castps_si256(a.x), _mm256_castps_si256(b.x));
    const __m256i y = _mm256_cmpeq_epi32(_mm256_castps_si256(a.y), _mm256_castps_si256(b.y));
    const __m256i vx = _mm256_cmpeq_epi32(_mm256_castps_si256(a.vx), _mm256_castps_si256(b.vx));
    const __m256i vy = _mm256_cmpeq_epi32(_mm256_castps_si256(a.vy), _mm256_castps_si256(b.vy));
    const __m256i all = _mm256_and_si256(_mm256_and_si256(x, y), _mm256_and_si256(vx, vy));
    return _mm256_movemask_epi8(all) == -1;
}

// What a block needs of the field, set up once per step.
struct Setup {
    __m256 w;
    __m256 h;
    __m256 inverseScale;
    __m256 limitXf;  // velocities within scale * (size - 1) move less than one world across
    __m256 limitYf;
    __m256i limitX;
    __m256i limitY;
};

// N blocks stepped; false, with nothing computed for storing, where a velocity of any of
// them lies outside the exactly handled range before or after the pull.
template <int N>
AVX2_FN inline bool stepBlocks(const ParticleField& field, const Setup& s, const Block (&in)[N], Block (&out)[N],
                               __m256i& fastest) {
    __m256 x[N], y[N];
    __m256i vx[N], vy[N];
    for (int j = 0; j < N; ++j) {
        if (!allWithin(in[j].vx, s.limitXf) || !allWithin(in[j].vy, s.limitYf)) {
            return false;
        }
        x[j] = in[j].x;
        y[j] = in[j].y;
        vx[j] = _mm256_cvttps_epi32(in[j].vx);
        vy[j] = _mm256_cvttps_epi32(in[j].vy);
    }
    for (int32_t a = 0; a < field.config.attractorCount; ++a) {
        addAttractorPull<N>(x, y, field.attractors[a], s.w, s.h, vx, vy);
    }
    for (int j = 0; j < N; ++j) {
        if (!allWithin(vx[j], s.limitX) || !allWithin(vy[j], s.limitY)) {
            return false;
        }
    }
    for (int j = 0; j < N; ++j) {
        out[j].vx = _mm256_cvtepi32_ps(vx[j]);
        out[j].vy = _mm256_cvtepi32_ps(vy[j]);
        out[j].x = moveAndWrap(x[j], out[j].vx, s.inverseScale, s.w);
        out[j].y = moveAndWrap(y[j], out[j].vy, s.inverseScale, s.h);
        fastest = _mm256_max_epi32(fastest, _mm256_add_epi32(_mm256_abs_epi32(vx[j]), _mm256_abs_epi32(vy[j])));
    }
    return true;
}

int log2Exact(int32_t v) {
    int k = 0;
    while (k < 30 && (int32_t{1} << k) < v) {
        ++k;
    }
    return (int32_t{1} << k) == v ? k : -1;
}

// The preconditions under which every operation of the block is exact and no integer can
// overflow. They hold for the configured world; any other configuration takes the scalar step.
bool vectorStepExact(const ParticleField& field) {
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


AVX2_FN int32_t stepScalarLanes(ParticleField& field, int32_t i) {
    int32_t fastest = 0;
    for (int32_t j = i; j < i + 8; ++j) {
        stepParticle(field, j);
        fastest = std::max(fastest, particleSpeed(field, j));
    }
    return fastest;
}

// One block at i on its own: vector where exact, else each particle by the scalar rules.
AVX2_FN inline void stepOneBlock(ParticleField& field, const Setup& s, int32_t i, __m256i& fastest,
                                 int32_t& speedReference) {
    const Block in[1] = {loadBlock(field, i)};
    Block out[1];
    if (stepBlocks<1>(field, s, in, out, fastest)) {
        storeBlock(field, i, out[0]);
    } else {
        speedReference = std::max(speedReference, stepScalarLanes(field, i));
    }
}

// Blocks are stepped in groups of this many, interleaved.
constexpr int groupBlocks = 2;
constexpr int32_t groupSize = 8 * groupBlocks;

// Particles alikePeriod apart are stepped once while their bits agree: where the period and
// the count are whole numbers of groups, else the whole run of groups is stepped (no copies).
int32_t copyPeriod(const FieldConfig& c, int32_t groupedCount) {
    const int32_t period = alikePeriod(c);
    const bool copies = period % groupSize == 0 && c.particleCount % 8 == 0 && period < c.particleCount;
    return copies ? period : groupedCount;
}

// The group of blocks at base, and every copy of it a period later. Copies holding the same
// bits as their originals take the originals' results; the rest are stepped themselves.
AVX2_FN inline void stepGroup(ParticleField& field, const Setup& s, int32_t base, int32_t period, int32_t end,
                              __m256i& fastest, int32_t& speedReference) {
    Block in[groupBlocks];
    for (int j = 0; j < groupBlocks; ++j) {
        in[j] = loadBlock(field, base + 8 * j);
    }
    Block out[groupBlocks];
    const bool vector = stepBlocks<groupBlocks>(field, s, in, out, fastest);
    for (int j = 0; j < groupBlocks; ++j) {
        if (vector) {
            storeBlock(field, base + 8 * j, out[j]);
        } else {
            stepOneBlock(field, s, base + 8 * j, fastest, speedReference);
        }
    }
    for (int32_t copy = base + period; copy < end; copy += period) {
        for (int j = 0; j < groupBlocks; ++j) {
            if (vector && sameBits(loadBlock(field, copy + 8 * j), in[j])) {
                storeBlock(field, copy + 8 * j, out[j]);
            } else {
                stepOneBlock(field, s, copy + 8 * j, fastest, speedReference);
            }
        }
    }
}

}  // namespace

bool avx2Supported() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

AVX2_FN int32_t stepFieldAvx2(ParticleField& field) {
    assert(avx2Supported() && "AVX2 step called on a CPU without AVX2");
    const FieldConfig& c = field.config;
    if (!vectorStepExact(field)) {
        return stepFieldOn(field, StepPath::Scalar);
    }
    Setup s;
    s.w = _mm256_set1_ps(static_cast<float>(c.worldWidth));
    s.h = _mm256_set1_ps(static_cast<float>(c.worldHeight));
    s.inverseScale = _mm256_set1_ps(1.0f / static_cast<float>(c.velocityScale));  // a power of two: exact
    s.limitX = _mm256_set1_epi32(c.velocityScale * (c.worldWidth - 1));
    s.limitY = _mm256_set1_epi32(c.velocityScale * (c.worldHeight - 1));
    s.limitXf = _mm256_cvtepi32_ps(s.limitX);
    s.limitYf = _mm256_cvtepi32_ps(s.limitY);

    const int32_t blocked = c.particleCount / groupSize * groupSize;
    const int32_t period = copyPeriod(c, blocked);
    __m256i fastest = _mm256_setzero_si256();
    int32_t speedReference = 0;
    for (int32_t base = 0; base < period; base += groupSize) {
        stepGroup(field, s, base, period, blocked, fastest, speedReference);
    }
    for (int32_t i = blocked; i < c.particleCount; ++i) {
        stepParticle(field, i);
        speedReference = std::max(speedReference, particleSpeed(field, i));
    }
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), fastest);
    for (int32_t v : lanes) {
        speedReference = std::max(speedReference, v);
    }
    return speedReference;
}

AVX2_FN void roundedSqrtAvx2(const int32_t* n, int32_t* d, std::size_t count) {
    for (std::size_t k = 0; k < count; k += 8) {
        alignas(32) int32_t in[8] = {};
        alignas(32) int32_t out[8];
        const std::size_t lanes = count - k < 8 ? count - k : 8;
        for (std::size_t j = 0; j < lanes; ++j) {
            in[j] = n[k + j];
        }
        const __m256 root = roundedSqrt(_mm256_cvtepi32_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(in))));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out), _mm256_cvttps_epi32(root));
        for (std::size_t j = 0; j < lanes; ++j) {
            d[k + j] = out[j];
        }
    }
}

AVX2_FN void truncatedQuotientAvx2(const int32_t* a, const int32_t* d, int32_t* q, std::size_t count) {
    const __m256i one = _mm256_set1_epi32(1);
    for (std::size_t k = 0; k < count; k += 8) {
        alignas(32) int32_t na[8] = {};
        alignas(32) int32_t nd[8] = {};
        alignas(32) int32_t out[8];
        const std::size_t lanes = count - k < 8 ? count - k : 8;
        for (std::size_t j = 0; j < lanes; ++j) {
            na[j] = a[k + j];
            nd[j] = d[k + j];
        }
        const __m256i vd = _mm256_load_si256(reinterpret_cast<const __m256i*>(nd));
        // The step never divides by 0 (it raises 0 to 1 with a zero numerator); here 0 gives 0.
        const __m256i zero = _mm256_cmpeq_epi32(vd, _mm256_setzero_si256());
        const __m256 z = reciprocalAbove(_mm256_cvtepi32_ps(_mm256_max_epi32(vd, one)));
        const __m256i quot = quotient(_mm256_cvtepi32_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(na))), z);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out), _mm256_andnot_si256(zero, quot));
        for (std::size_t j = 0; j < lanes; ++j) {
            q[k + j] = out[j];
        }
    }
}

#else  // no AVX2 on this architecture: the scalar step serves every call.

bool avx2Supported() { return false; }

int32_t stepFieldAvx2(ParticleField& field) {
    assert(false && "AVX2 step called on a build without AVX2");
    return stepFieldOn(field, StepPath::Scalar);
}

void roundedSqrtAvx2(const int32_t*, int32_t*, std::size_t) { assert(false && "no AVX2 in this build"); }

void truncatedQuotientAvx2(const int32_t*, const int32_t*, int32_t*, std::size_t) {
    assert(false && "no AVX2 in this build");
}

#endif
