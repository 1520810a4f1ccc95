// step_target_bits.h - the Highway targets the vector step is compiled for: the rows of
// step_targets.h, each compiled where the compiler can. The one list both the targets every
// unit of the vector step is compiled for (Highway's foreach_target, in pipelined_step.cpp,
// grouped_step.cpp and step_kernels.cpp) and the table of their kernels (step_kernels.cpp) are
// made from.
//
// Each of those units includes this first: Highway reads HWY_DISABLED_TARGETS once, when any
// header first reaches its own (step_targets.h does), and the units must agree on the targets.
//
// Targets left out: 32-bit ARM, where Highway builds Div and Sqrt from estimates and Newton
// steps (not correctly rounded), and the emulated targets, where the scalar step is faster.
// With Highway 1.0 (Debian 12) clang's AArch64 builds have NEON only: it compiles SVE beside
// NEON (for choice at run time) only under GCC; 1.2 on does so under clang 17 on as well.
#pragma once

#ifdef HIGHWAY_HWY_DETECT_TARGETS_H_
#error "field/step_target_bits.h must come before any header that includes Highway's"
#endif

#define ATTRACTOR_FOR_EACH_STEP_TARGET(X) X(AVX3) X(AVX2) X(SSE4) X(SVE) X(NEON) X(WASM)
#define ATTRACTOR_TARGET_BIT(TARGET) | HWY_##TARGET
#if defined(__arm__)
#define ATTRACTOR_STEP_TARGETS 0  // 32-bit ARM: Highway's Div and Sqrt are estimates there
#else
#define ATTRACTOR_STEP_TARGETS (0 ATTRACTOR_FOR_EACH_STEP_TARGET(ATTRACTOR_TARGET_BIT))
#endif
// Nothing else is compiled, except the baseline Highway insists on (it stays unused).
#define HWY_DISABLED_TARGETS (~(ATTRACTOR_STEP_TARGETS | HWY_EMU128 | HWY_SCALAR))
