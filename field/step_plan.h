// step_plan.h - which particles each part of the vector step handles: the blocks it steps, the
// copies and mirror images that take their results, and the scalar tail, worked out once from
// the configuration, the lanes of a vector and the blocks a driver steps together. Every
// vector driver takes its ranges from here, so none works out its own bounds.
//
// The parts, for count particles (the ranges are covering and disjoint, except where noted):
//  - blocks: `lanes` particles at each of 0, lanes, 2 lanes, ... below blockEnd, stepped by
//    vector (or, where the vector code cannot prove a block exact, particle by particle);
//  - copies: each block's copies period, 2 period, ... on that start below tailStart, each
//    whole below it; a copy holding the block's bits before the step takes its result, any
//    other is stepped itself;
//  - mirror (only where `mirror`): the block at i also gives the image of its result under the
//    half-turn (halfTurnSymmetric) to its mirror block, lanes reversed, at mirrorBase - i, and
//    to that block's copies a period apart that start below tailStart, each whole below it.
//    The mirror blocks of a period cover period / 2 - 1 .. period - 2; the first of them,
//    period / 2 - 1, is also the last particle of the blocks (its own image), and with its
//    copies the one place two parts store the same particle, the same bits;
//  - alone (only where `mirror`): particle period - 1, its own image, with its copies below
//    tailStart, by the scalar rules;
//  - tail: tailStart .. count - 1, by the scalar rules one at a time.
// The mirror blocks' copies start one short of a block boundary, so tailStart, which every
// copy of either kind stops at, is moved down where the whole blocks end inside the mirror
// blocks of their last period: one particle, so that no mirror copy crosses it, or, where they
// end just past the own image's copy, a block, so that neither that copy's block nor its mirror
// block does. The tail is then at most a group and a block.
#pragma once

#include <cstdint>

#include "field/field_model.h"

struct StepPlan {
    int32_t count;      // the particles of the field
    int32_t lanes;      // particles per block
    int32_t blockEnd;   // blocks at 0, lanes, ... below this: a whole number of the blocks stepped together
    int32_t period;     // a block's copies lie a whole number of periods on (count where there are none)
    int32_t tailStart;  // copies end before this; from here to count, the scalar tail
    bool mirror;        // blocks give their images to mirror blocks
    int32_t mirrorBase; // the mirror block of the block at i starts at mirrorBase - i
    int32_t alone;      // the particle stepped alone with its copies, or -1
};

// The plan for a field of this configuration, `lanes` particles a block, `copyUnit` blocks
// stepped together (copies and mirror blocks are then whole groups apart). `halfTurn`: the
// field is its own image under the half-turn (halfTurnSymmetric) and the driver uses that.
// Asserts that every range it gives lies inside the field's arrays.
StepPlan planStep(const FieldConfig& config, int32_t lanes, int32_t copyUnit, bool halfTurn);

// A world whose sides are even and whose every attractor sits at (W/2 - 1, H/2 - 1) is its own
// image under the half-turn through that point on the torus,
//   M(x, y, vx, vy) = ((W - 2 - x) mod W, (H - 2 - y) mod H, -vx, -vy):
// the separations from the attractor keep their sizes and turn round (at x = W - 1 the images'
// pulls across cancel, whatever direction the attractor's side gives them), truncating division
// is odd, and as 2 (W/2 - 1) is even, rounding ties to even commutes with t -> W - 2 - t, and the
// wrap is a true modulus. So step(M(s)) = M(step(s)) for every state the vector step handles
// exactly. At start-up particle P - 2 - i is M of particle i (P the alike period, a multiple of
// both sides), P/2 - 1 and P - 1 their own images. Where that still holds (checked block by
// block before each store), the block at i of [0, P/2) gives M of its result to its mirror
// block, P - 2 - i down to P - 1 - lanes - i: half the roots and divisions.
bool halfTurnSymmetric(const ParticleField& field);
