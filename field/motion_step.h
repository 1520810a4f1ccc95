// motion_step.h - advances every particle by one frame.
//
// Every particle feels each attractor through four images on the torus (direct, across the
// left/right seam, across both seams, across the top/bottom seam); its velocity changes by
// whole velocity units, then its position moves by the new velocity and wraps.
//
// Two implementations give the same bits for every state the field can reach: the scalar
// one, written as the rules read, and a vector one on each target of step_targets.h, the best
// this CPU runs chosen once per process.
// Velocities outside the 32-bit range saturate at INT32_MIN / INT32_MAX after each
// attractor's four pulls, which are summed in 64 bits (the rules leave that range undefined;
// ordinary runs stay below 40 000 units).
#pragma once

#include <cmath>
#include <cstdint>

#include "field/field_model.h"
#include "field/step_targets.h"

// Advances every particle by one frame; returns the frame's speedReference, the largest
// particleSpeed after the step (0 when every particle is at rest). Uses the fastest path this
// CPU supports.
// The particles are not stepped in ascending number: the scalar step takes base, base + P,
// base + 2 P, ... for each base below P = alikePeriod, the vector step the blocks, copies,
// mirror blocks and tail of its plan (step_plan.h). Every order gives the bits of stepping 0,
// 1, 2, ... in turn: a particle's step reads only its own state and the attractors, which no
// step changes, and writes only its own state; a particle that takes another's result instead
// held that one's bits (or their image under the half-turn) before the step.
int32_t stepField(ParticleField& field);

// The same on a chosen path; the path must be available (stepPathAvailable).
int32_t stepFieldOn(ParticleField& field, StepPath path);

// Scalar always; a vector path where this build has it and this CPU runs it.
bool stepPathAvailable(StepPath path);
// The path stepField takes, chosen on first use.
StepPath fastestStepPath();
// "scalar", or the name in the path's row of stepTargets.
const char* stepPathName(StepPath path);

// Advances particle i by one frame (reads, pulls, stores velocity, moves, wraps, stores).
void stepParticle(ParticleField& field, int32_t i);

// stepParticle of particle i, and of each copy of it a period on below end, where a copy that
// held the same bits as i before takes i's result instead; returns the largest particleSpeed
// of those stepped. The scalar step's loop, and the vector step's for particles it leaves.
int32_t stepParticleAndCopies(ParticleField& field, int32_t i, int32_t period, int32_t end);

// For the particles the vector step leaves to the scalar rules: stepParticle of each of first
// .. end - 1, or stepParticleAndCopies of each; the largest particleSpeed of those stepped.
int32_t stepParticles(ParticleField& field, int32_t first, int32_t end);
int32_t stepParticlesAndCopies(ParticleField& field, int32_t first, int32_t end, int32_t period, int32_t copyEnd);

// Adds one attractor image's pull to the working velocity: nothing when d is 0, otherwise
// (dx*dx)/d and (dy*dy)/d, truncated, times the strength m and the directions gx, gy. The
// velocity is held in 64 bits while an attractor's pulls are added, so none can overflow.
void addImagePull(int64_t& vx, int64_t& vy, int32_t dx, int32_t dy, int32_t d, int32_t gx, int32_t gy,
                  int32_t m);

// City-block speed of particle i: roundToInt(|velX[i]| + |velY[i]|). Inline: the scalar
// step calls it for every particle every frame.
inline int32_t particleSpeed(const ParticleField& field, int32_t i) {
    return roundToInt(std::fabs(static_cast<double>(field.velX[i])) + std::fabs(static_cast<double>(field.velY[i])));
}
