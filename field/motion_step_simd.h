// motion_step_simd.h - the vector motion step (step_kernels.cpp and the units it calls, one
// instantiation per row of step_targets.h, chosen in step_target_choice.cpp) and its exact
// kernels.
//
// The kernels are exposed so tests can run them, on every vector path this CPU has, over every
// input the world allows and compare them with the scalar rules. Every function below that
// runs a path requires vectorPathAvailable(path).
#pragma once

#include <cstddef>
#include <cstdint>

#include "field/field_model.h"
#include "field/motion_step.h"

// True for a vector path compiled into this build that this CPU runs; false for Scalar.
bool vectorPathAvailable(StepPath path);

// The best available vector path, or Scalar where there is none.
StepPath fastestVectorPath();

// The whole step, a vector of particles at a time, and once for particles known to be alike.
// Blocks the vector code cannot prove exact (velocities near the edge of the exactly handled
// range) are handed to stepParticle, so the result equals the scalar step's for every state
// the field reaches: whole numbers in every array (fractions written in by hand may differ).
int32_t stepFieldVector(ParticleField& field, StepPath path);

// d[k] = roundToInt(sqrt(n[k])) for 0 <= n[k] < 2^24.
void roundedSqrtVector(StepPath path, const int32_t* n, int32_t* d, std::size_t count);

// q[k] = a[k] / d[k], truncated, for |a[k]| < 2^22 and 0 <= d[k] <= 4096 (by one
// division per divisor, serving both numerators in the step); 0 where d[k] is 0.
void truncatedQuotientVector(StepPath path, const int32_t* a, const int32_t* d, int32_t* q, std::size_t count);

// w[k] = p[k] brought into 0 .. size - 1 across the world's seam, as the step's move does, for
// 2 <= size < 4096 and -(size - 1) <= p[k] <= 2 (size - 1).
void wrappedPositionVector(StepPath path, int32_t size, const int32_t* p, int32_t* w, std::size_t count);

// Floats per vector on that path: fixed per target, except SVE's, known only at run time.
std::size_t vectorPathLanes(StepPath path);

// For the benchmarks: only the roots and divisions the step on that path issues for this
// field (four of each per block and attractor, over the blocks it steps), on values taken from
// the field, with none of the step's other work; what it returns is only there so none is
// left out. The least time the step can take on a core that cannot overlap divisions and roots.
float divisionRootFloor(const ParticleField& field, StepPath path);
