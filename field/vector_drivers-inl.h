// vector_drivers-inl.h - the vector drivers as the step's entry point (step_kernels.cpp) sees
// them: per target, the blocks a driver steps together, its plan of a field (step_plan.h), and
// the driver itself, defined in a unit of its own: the pipelined one (pipelined_step.cpp) on
// every target but WebAssembly, the grouped one (grouped_step.cpp) there. Included once per
// target, with the usual per-target guard.

#include <cstdint>

#include "field/field_model.h"
#include "field/step_plan.h"
#include "field/vector_step_conditions.h"

#if defined(ATTRACTOR_FIELD_VECTOR_DRIVERS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ATTRACTOR_FIELD_VECTOR_DRIVERS_INL_H_
#undef ATTRACTOR_FIELD_VECTOR_DRIVERS_INL_H_
#else
#define ATTRACTOR_FIELD_VECTOR_DRIVERS_INL_H_
#endif

#include "field/exact_ops-inl.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace attractor_step {
namespace HWY_NAMESPACE {

#if HWY_TARGET & ATTRACTOR_STEP_TARGETS

// Blocks stepped together, the unit the copy period must be a whole number of.
#if HWY_TARGET == HWY_WASM
inline constexpr int32_t copyUnit = 4;  // the group of grouped_step.cpp
#else
inline constexpr int32_t copyUnit = 1;
#endif

// The plan of this target's driver for the field. The mirror blocks are used where the field is
// its own image under the half-turn, `exact` (vectorStepExact) holds, and on WebAssembly only
// where its group of blocks runs: every attractor's strength 1.
HWY_INLINE StepPlan PlanOf(const ParticleField& field, bool exact) {
    bool halfTurn = exact && halfTurnSymmetric(field);
#if HWY_TARGET == HWY_WASM
    for (int32_t a = 0; a < field.config.attractorCount; ++a) {
        halfTurn = halfTurn && field.attractors[a].strength == 1;
    }
#endif
    return planStep(field.config, static_cast<int32_t>(hn::Lanes(DF())), copyUnit, halfTurn);
}

// The plan's blocks, copies, mirror blocks and lone particle stepped, for a field for which
// vectorStepExact holds; the largest particleSpeed of them. The tail is the caller's.
#if HWY_TARGET == HWY_WASM
int32_t StepGrouped(ParticleField& field, const Setup& s, const StepPlan& plan);
#else
int32_t StepPipelined(ParticleField& field, const Setup& s, const StepPlan& plan);
#endif

#endif  // HWY_TARGET & ATTRACTOR_STEP_TARGETS

}  // namespace HWY_NAMESPACE
}  // namespace attractor_step
HWY_AFTER_NAMESPACE();

#endif  // ATTRACTOR_FIELD_VECTOR_DRIVERS_INL_H_ toggle
