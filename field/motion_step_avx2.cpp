// motion_step_avx2.cpp - the motion step eight particles at a time with AVX2.
//
// Exactness, for the integers the world produces (separations below 4096, squared sums
// below 2^24):
//  - a square or a sum of squares below 2^24 is exact in single precision;
//  - sqrtf of such an n, truncated to an integer r, leaves the exactly rounded root at r or
//    r + 1; the integer test 4n > (2r + 1)^2 tells which;
//  - for 0 <= a < 2^24 and 1 <= d < 2^24 the correctly rounded single-precision a / d,
//    truncated, is the integer quotient (the rounding error is below 1 / d);
//  - the position rounding x + v / 2^k is done on the integer x * 2^k + v, ties to even.
// Functions carry target("avx2") instead of building the file with -mavx2, so no AVX2
// instruction can leak into inline code shared with the portable build.
#include "field/motion_step_simd.h"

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

AVX2_FN inline __m256i roundedSqrt(__m256i n) {
    // sqrtf is within 2^-12 of the root, so its truncation r leaves the rounded root at r or
    // r + 1, and r + 1 exactly when sqrt(n) > r + 1/2, that is 4n > (2r + 1)^2 (never
    // equal: the right side is odd). Truncation does not depend on the rounding mode.
    const __m256i r = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(n)));
    const __m256i above = _mm256_add_epi32(_mm256_slli_epi32(r, 1), _mm256_set1_epi32(1));
    const __m256i roundsUp = _mm256_cmpgt_epi32(_mm256_slli_epi32(n, 2), _mm256_mullo_epi32(above, above));
    return _mm256_sub_epi32(r, roundsUp);  // all-ones lanes add 1
}

// Truncated a / d for a, d below 2^24; d must not be 0.
AVX2_FN inline __m256i truncatedQuotient(__m256 a, __m256 d) {
    return _mm256_cvttps_epi32(_mm256_div_ps(a, d));
}

// The pulls of the four images of one attractor, as one signed sum per component.
struct ImagePulls {
    __m256i x;
    __m256i y;
};

AVX2_FN inline ImagePulls attractorPull(__m256i x, __m256i y, const Attractor& at, __m256i w, __m256i h) {
    const __m256i ax = _mm256_set1_epi32(at.x);
    const __m256i ay = _mm256_set1_epi32(at.y);
    const __m256i dxi = _mm256_abs_epi32(_mm256_sub_epi32(ax, x));
    const __m256i dyi = _mm256_abs_epi32(_mm256_sub_epi32(ay, y));
    const __m256i exi = _mm256_sub_epi32(w, dxi);
    const __m256i eyi = _mm256_sub_epi32(h, dyi);
    const __m256i dx2 = _mm256_mullo_epi32(dxi, dxi);
    const __m256i dy2 = _mm256_mullo_epi32(dyi, dyi);
    const __m256i ex2 = _mm256_mullo_epi32(exi, exi);
    const __m256i ey2 = _mm256_mullo_epi32(eyi, eyi);
    const __m256i one = _mm256_set1_epi32(1);

    // A direct distance of 0 means dx = dy = 0: dividing 0 by 1 instead adds nothing, as
    // required. The other images lie at least one world unit away (dx < W, dy < H).
    const __m256 d0 = _mm256_cvtepi32_ps(_mm256_max_epi32(roundedSqrt(_mm256_add_epi32(dx2, dy2)), one));
    const __m256 d1 = _mm256_cvtepi32_ps(roundedSqrt(_mm256_add_epi32(ex2, dy2)));
    const __m256 d2 = _mm256_cvtepi32_ps(roundedSqrt(_mm256_add_epi32(ex2, ey2)));
    const __m256 d3 = _mm256_cvtepi32_ps(roundedSqrt(_mm256_add_epi32(dx2, ey2)));
    const __m256 fdx2 = _mm256_cvtepi32_ps(dx2);
    const __m256 fdy2 = _mm256_cvtepi32_ps(dy2);

    // Image directions: x is +sx for the direct and top/bottom images, -sx across the
    // left/right seam and both seams; y is +sy for direct and left/right, -sy for the rest.
    const __m256i px = _mm256_sub_epi32(_mm256_add_epi32(truncatedQuotient(fdx2, d0), truncatedQuotient(fdx2, d3)),
                                        _mm256_add_epi32(truncatedQuotient(fdx2, d1), truncatedQuotient(fdx2, d2)));
    const __m256i py = _mm256_sub_epi32(_mm256_add_epi32(truncatedQuotient(fdy2, d0), truncatedQuotient(fdy2, d1)),
                                        _mm256_add_epi32(truncatedQuotient(fdy2, d2), truncatedQuotient(fdy2, d3)));

    // sx = +1 where ax >= x, else -1; sign_epi32 negates where its second operand is negative.
    const __m256i sx = _mm256_or_si256(_mm256_cmpgt_epi32(x, ax), one);
    const __m256i sy = _mm256_or_si256(_mm256_cmpgt_epi32(y, ay), one);
    const __m256i m = _mm256_set1_epi32(at.strength);
    return {_mm256_mullo_epi32(_mm256_sign_epi32(px, sx), m), _mm256_mullo_epi32(_mm256_sign_epi32(py, sy), m)};
}

// Round-half-even of t / 2^k for k >= 1, as an arithmetic shift plus a correction.
AVX2_FN inline __m256i roundShift(__m256i t, int k, __m256i fracMask, __m256i half) {
    const __m256i q = _mm256_srai_epi32(t, k);
    const __m256i frac = _mm256_and_si256(t, fracMask);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i up = _mm256_or_si256(
        _mm256_cmpgt_epi32(frac, half),
        _mm256_and_si256(_mm256_cmpeq_epi32(frac, half), _mm256_cmpeq_epi32(_mm256_and_si256(q, one), one)));
    return _mm256_sub_epi32(q, up);
}

// Brings p from -(size - 1) .. 2 (size - 1) into 0 .. size - 1.
AVX2_FN inline __m256i wrapOnce(__m256i p, __m256i size) {
    const __m256i negative = _mm256_cmpgt_epi32(_mm256_setzero_si256(), p);
    const __m256i tooFar = _mm256_cmpgt_epi32(p, _mm256_sub_epi32(size, _mm256_set1_epi32(1)));
    p = _mm256_add_epi32(p, _mm256_and_si256(negative, size));
    return _mm256_sub_epi32(p, _mm256_and_si256(tooFar, size));
}

AVX2_FN inline bool allWithin(__m256i v, __m256i limit) {
    return _mm256_movemask_epi8(_mm256_cmpgt_epi32(_mm256_abs_epi32(v), limit)) == 0;
}

AVX2_FN inline bool allWithin(__m256 v, __m256 limit) {
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    // Ordered compare: NaN fails and goes to the scalar path.
    return _mm256_movemask_ps(_mm256_cmp_ps(_mm256_and_ps(v, absMask), limit, _CMP_LE_OQ)) == 0xff;
}

int log2Exact(int32_t v) {
    int k = 0;
    while (k < 30 && (int32_t{1} << k) < v) {
        ++k;
    }
    return (int32_t{1} << k) == v ? k : -1;
}

// The preconditions under which the vector integers cannot overflow or lose exactness.
// They hold for the configured world; any other configuration takes the scalar step.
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
        strength += at.strength < 0 ? -int64_t{at.strength} : at.strength;
    }
    // Four pulls below 2^24 each per attractor, times at most 16 in total strength: below 2^30.
    return strength <= 16;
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
    const int k = log2Exact(c.velocityScale);
    const __m256i w = _mm256_set1_epi32(c.worldWidth);
    const __m256i h = _mm256_set1_epi32(c.worldHeight);
    // Velocities within scale * (size - 1) move a particle less than one world across, so
    // a single wrap suffices and every sum below stays inside 32 bits.
    const __m256i limitX = _mm256_set1_epi32(c.velocityScale * (c.worldWidth - 1));
    const __m256i limitY = _mm256_set1_epi32(c.velocityScale * (c.worldHeight - 1));
    const __m256 limitXf = _mm256_cvtepi32_ps(limitX);
    const __m256 limitYf = _mm256_cvtepi32_ps(limitY);
    const __m256i fracMask = _mm256_set1_epi32(c.velocityScale - 1);
    const __m256i half = _mm256_set1_epi32(c.velocityScale / 2);

    float* const posX = field.posX.get();
    float* const posY = field.posY.get();
    float* const velX = field.velX.get();
    float* const velY = field.velY.get();

    __m256i fastest = _mm256_setzero_si256();
    int32_t speedReference = 0;
    const int32_t blocks = c.particleCount / 8;
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t i = b * 8;
        const __m256 fvx = _mm256_load_ps(velX + i);
        const __m256 fvy = _mm256_load_ps(velY + i);
        bool exact = allWithin(fvx, limitXf) && allWithin(fvy, limitYf);
        if (exact) {
            const __m256i x = _mm256_cvtps_epi32(_mm256_load_ps(posX + i));
            const __m256i y = _mm256_cvtps_epi32(_mm256_load_ps(posY + i));
            __m256i vx = _mm256_cvtps_epi32(fvx);
            __m256i vy = _mm256_cvtps_epi32(fvy);
            for (int32_t a = 0; a < c.attractorCount; ++a) {
                const ImagePulls p = attractorPull(x, y, field.attractors[a], w, h);
                vx = _mm256_add_epi32(vx, p.x);
                vy = _mm256_add_epi32(vy, p.y);
            }
            exact = allWithin(vx, limitX) && allWithin(vy, limitY);
            if (exact) {
                _mm256_store_ps(velX + i, _mm256_cvtepi32_ps(vx));
                _mm256_store_ps(velY + i, _mm256_cvtepi32_ps(vy));
                const __m256i nx = roundShift(_mm256_add_epi32(_mm256_slli_epi32(x, k), vx), k, fracMask, half);
                const __m256i ny = roundShift(_mm256_add_epi32(_mm256_slli_epi32(y, k), vy), k, fracMask, half);
                _mm256_store_ps(posX + i, _mm256_cvtepi32_ps(wrapOnce(nx, w)));
                _mm256_store_ps(posY + i, _mm256_cvtepi32_ps(wrapOnce(ny, h)));
                fastest = _mm256_max_epi32(fastest, _mm256_add_epi32(_mm256_abs_epi32(vx), _mm256_abs_epi32(vy)));
            }
        }
        if (!exact) {
            // Nothing of this block has been stored yet: the scalar step starts from the same state.
            for (int32_t j = i; j < i + 8; ++j) {
                stepParticle(field, j);
                const int32_t s = particleSpeed(field, j);
                speedReference = s > speedReference ? s : speedReference;
            }
        }
    }
    alignas(32) int32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), fastest);
    for (int32_t s : lanes) {
        speedReference = s > speedReference ? s : speedReference;
    }
    for (int32_t i = blocks * 8; i < c.particleCount; ++i) {
        stepParticle(field, i);
        const int32_t s = particleSpeed(field, i);
        speedReference = s > speedReference ? s : speedReference;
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
        _mm256_store_si256(reinterpret_cast<__m256i*>(out),
                           roundedSqrt(_mm256_load_si256(reinterpret_cast<const __m256i*>(in))));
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
        const __m256i quotient =
            truncatedQuotient(_mm256_cvtepi32_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(na))),
                              _mm256_cvtepi32_ps(_mm256_max_epi32(vd, one)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(out), _mm256_andnot_si256(zero, quotient));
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
