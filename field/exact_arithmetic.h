// exact_arithmetic.h - refuses builds whose floating-point evaluation is not plain IEEE.
//
// The field's rules are exact only when float and double operations round once, to their own
// precision, to nearest: -ffast-math / -Ofast reorder and approximate, -fassociative-math
// regroups sums (and cancels additions that exist only to round), -freciprocal-math turns a
// division into a multiplication by a rounded reciprocal, -ffinite-math-only folds away the
// handling of NaN, and x87 maths (FLT_EVAL_METHOD 2: 32-bit x86 by default, or -mfpmath=387)
// keeps excess precision, so the same code computes other bits; -fno-signed-zeros goes with
// them. Every file of exact code includes this, so such a build stops here with the flag named
// instead of running wrong. GCC announces each of these flags; clang announces only
// -ffast-math and -ffinite-math-only, and cmake/exact_flags.cmake refuses its others when the
// build is configured.
#pragma once

#if defined(__FAST_MATH__)
#error "attractor's arithmetic must be exact: build without -ffast-math and -Ofast"
#endif

#if defined(__ASSOCIATIVE_MATH__)
#error "attractor's arithmetic must be exact: build without -fassociative-math (part of -funsafe-math-optimizations and -ffast-math)"
#endif

#if defined(__RECIPROCAL_MATH__)
#error "attractor's arithmetic must be exact: build without -freciprocal-math (part of -funsafe-math-optimizations and -ffast-math)"
#endif

// Without signed zeros the compiler may take -0 for +0 and fold x + 0.0 or 0.0 - x as if
// they were x and -x; no result here has been seen to change, but what is exact is what
// follows IEEE's rules, so the flag goes the way of its siblings (as clang's does).
#if defined(__NO_SIGNED_ZEROS__)
#error "attractor's arithmetic must be exact: build without -fno-signed-zeros (part of -funsafe-math-optimizations and -ffast-math)"
#endif

// NaN and the infinities are handled on purpose (roundToInt(NaN) is 0, a NaN velocity fails the
// vector step's range check); assuming them away folds that handling out.
#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__
#error "attractor's arithmetic must be exact: build without -ffinite-math-only (__FINITE_MATH_ONLY__; part of -ffast-math)"
#endif

#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error "attractor's arithmetic must be exact: float maths here keeps excess precision (x87); build with -msse2 -mfpmath=sse, not -mfpmath=387"
#endif
