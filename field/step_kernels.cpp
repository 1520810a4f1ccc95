// step_kernels.cpp - the vector step's entry points on each target of step_target_bits.h: the
// step itself (its plan, its driver and the scalar tail), the kernels the tests run over every
// input and the benchmarks' floor; and the one table of them (compiledStepKernels), from which
// step_target_choice.cpp hands out the targets this CPU runs. Compiled once per target
// (Highway's foreach_target).
#include "field/step_target_bits.h"  // first: the targets, before anything reaches Highway

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "field/step_kernels.cpp"
#include "hwy/foreach_target.h"  // re-includes this file once per target

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "field/exact_ops-inl.h"
#include "field/field_model.h"
#include "field/motion_step.h"
#include "field/step_kernels.h"
#include "field/step_plan.h"
#include "field/vector_drivers-inl.h"
#include "field/vector_step_conditions.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace attractor_step {
namespace HWY_NAMESPACE {

#if HWY_TARGET & ATTRACTOR_STEP_TARGETS

// The plan's blocks by this target's driver, then its tail particle by particle; fields whose
// blocks the vector code cannot prove exact take the scalar step.
int32_t StepField(ParticleField& field) {
    if (!vectorStepExact(field)) {
        return stepFieldOn(field, StepPath::Scalar);
    }
    const Setup s = setupOf(field.config);
    const StepPlan plan = PlanOf(field, true);
#if HWY_TARGET == HWY_WASM
    const int32_t blocksFastest = StepGrouped(field, s, plan);
#else
    const int32_t blocksFastest = StepPipelined(field, s, plan);
#endif
    return std::max(blocksFastest, stepParticles(field, plan.tailStart, plan.count));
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
    const int32_t stepped = PlanOf(field, vectorStepExact(field)).blockEnd;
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
#define ATTRACTOR_KERNELS(TARGET)                                             \
    {.target = HWY_##TARGET,                                                  \
     .kernels = {.step = HWY_CHOOSE_##TARGET(StepField),                      \
                 .roundedSqrt = HWY_CHOOSE_##TARGET(RoundedSqrtOf),           \
                 .truncatedQuotient = HWY_CHOOSE_##TARGET(TruncatedQuotientOf), \
                 .wrappedPosition = HWY_CHOOSE_##TARGET(WrappedPositionOf),   \
                 .lanes = HWY_CHOOSE_##TARGET(Lanes),                         \
                 .divisionRootFloor = HWY_CHOOSE_##TARGET(DivisionRootFloor)}},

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
