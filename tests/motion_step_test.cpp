// The motion step's rules on hand-made particles and on the run from start-up, on every path.
#include <gtest/gtest.h>

#include <cstdint>

#include "field/field_model.h"
#include "field/motion_step.h"
#include "step_fixture.h"

namespace {

// Pins what one motion step does to positions, velocities and the speed it returns, as exact
// numbers. The parameterised tests build a field, either copies of one particle or the start-up
// field, run stepFieldOn with the path under test and read particles back. Because the expected
// numbers are the same whatever the path, the paths are also held to agree with one another on
// these inputs. The addImagePull test needs neither a field nor a path.
class MotionStep : public ::testing::TestWithParam<StepPath> {
protected:
    void SetUp() override {
        // A skip raised in SetUp keeps the test body from running, so stepFieldOn is not called
        // with a path this CPU lacks.
        if (!stepPathAvailable(GetParam())) {
            GTEST_SKIP() << stepPathName(GetParam()) << " is not available on this CPU";
        }
    }
};

struct OneParticleCase {
    const char* name;
    int32_t strength;  // 0 switches the attractor off to isolate the move and wrap rules
    ParticleState before;
    ParticleState after;
    // The sum of both velocity magnitudes, not the Euclidean length: 256 * 6600 and 256 * 4100
    // give 256 * 10700.
    int32_t speed;
};

// A velocity of 256 moves a particle one unit per frame, and the world is 3200 x 2000. From x 0
// with velocity -300, the pull makes it -297; -297 / 256 is -1.16, which rounds to -1 and wraps to
// 3199. In the last case 100 - 6600 = -6500, and adding three widths gives 3100.
const OneParticleCase oneParticleCases[] = {
    {"pulled left at (1699, 999)", 1, {1699, 999, 0, 0}, {1699, 999, -99, 0}, 99},
    {"on the attractor stays at rest", 1, {1599, 999, 0, 0}, {1599, 999, 0, 0}, 0},
    {"wraps over the left edge", 1, {0, 999, -300, 0}, {3199, 999, -297, 0}, 297},
    {"opposite corner: four pulls cancel", 1, {3199, 1999, 0, 0}, {3199, 1999, 0, 0}, 0},
    {"tie 10.5 rounds down to even", 0, {10, 7, 128, 0}, {10, 7, 128, 0}, 128},
    {"tie 11.5 rounds up to even", 0, {11, 7, 128, 0}, {12, 7, 128, 0}, 128},
    {"tie -0.5 rounds to 0", 0, {0, 7, -128, 0}, {0, 7, -128, 0}, 128},
    {"tie -1.5 rounds to -2 and wraps", 0, {0, 7, -384, 0}, {3198, 7, -384, 0}, 384},
    {"y tie 0.5 rounds to 0", 0, {7, 0, 0, 128}, {7, 0, 0, 128}, 128},
    {"wraps over the right edge", 0, {3199, 5, 256, 0}, {0, 5, 256, 0}, 256},
    {"wraps over the bottom edge", 0, {5, 1999, 0, 300}, {5, 0, 0, 300}, 300},
    {"wraps over the top edge", 0, {5, 0, 0, -257}, {5, 1999, 0, -257}, 257},
    {"more than a world per frame wraps by the remainder", 0, {100, 100, -256 * 6600, 256 * 4100},
     {3100, 200, -256 * 6600, 256 * 4100}, 256 * 10700},
};

TEST_P(MotionStep, OneParticleCases) {
    for (const OneParticleCase& c : oneParticleCases) {
        ParticleField field = smallField(wholeGroups, c.strength);
        for (int32_t i = 0; i < wholeGroups; ++i) {
            setParticle(field, i, c.before);
        }
        const int32_t reference = stepFieldOn(field, GetParam());
        for (int32_t i = 0; i < wholeGroups; ++i) {
            // The comparison is by bits, so a move that rounds to zero must leave +0, not -0.
            ASSERT_EQ(particleAt(field, i), c.after) << c.name << ", lane " << i << ", from " << c.before;
            ASSERT_EQ(particleSpeed(field, i), c.speed) << c.name << ", lane " << i;
        }
        // The step returns the field's largest speed, which with identical particles is the speed
        // of any one of them.
        EXPECT_EQ(reference, c.speed) << c.name;
    }
}

TEST_P(MotionStep, FirstStepFromStartUp) {
    ParticleField field = initField(FieldConfig{});
    EXPECT_EQ(stepFieldOn(field, GetParam()), 728);
    EXPECT_EQ(particleAt(field, 0), (ParticleState{0, 0, 3, 0}));
    // -190 / 256 is -0.74, so the particle moves one whole unit left.
    EXPECT_EQ(particleAt(field, 2000), (ParticleState{1999, 0, -190, 2}));
    EXPECT_EQ(particleAt(field, 1599), (ParticleState{1599, 1598, 0, -350}));
    EXPECT_EQ(particleSpeed(field, 2000), 192);
}

TEST_P(MotionStep, TenStepsFromStartUp) {
    ParticleField field = initField(FieldConfig{});
    const int32_t expected[] = {728, 1456};
    for (int frame = 1; frame <= 10; ++frame) {
        const int32_t reference = stepFieldOn(field, GetParam());
        if (frame <= 2) {
            EXPECT_EQ(reference, expected[frame - 1]) << "frame " << frame;
        }
        if (frame == 10) {
            EXPECT_EQ(reference, 7247);
        }
    }
    EXPECT_EQ(particleAt(field, 2000), (ParticleState{1961, 0, -1808, 18}));
    // Positions keep no fraction between frames: the velocity grows by 3 a frame, and even 30 /
    // 256 rounds to no move, so the particle is still at 0.
    EXPECT_EQ(particleAt(field, 0), (ParticleState{0, 0, 30, 0}));
}

TEST_P(MotionStep, AllAtRestGivesReferenceZero) {
    ParticleField field = smallField(wholeGroups, 0);
    EXPECT_EQ(stepFieldOn(field, GetParam()), 0);
}

// Beyond the 32-bit range a velocity saturates after an attractor's four pulls, and every
// position still ends inside the world.
TEST_P(MotionStep, VelocitiesSaturateAtThe32BitRange) {
    struct Case {
        const char* name;
        ParticleState before;
        float vx;
        float vy;
    };
    // A float has 24 significant bits, too few for INT32_MAX, so the upper limit rounds up to
    // 2^31; the lower limit, -2^31, is exact.
    const float two31 = 2147483648.0f;  // INT32_MAX as a float
    const Case cases[] = {
        {"far past the top of the range", {1499, 999, 1.0e30f, -1.0e30f}, two31, -two31},
        {"pull pushes past the top", {1499, 999, two31, 0}, two31, 0},
        {"pull pushes past the bottom", {1699, 999, -two31, 0}, -two31, 0},
        {"not a number reads as 0", {1699, 999, __builtin_nanf(""), 0}, -99, 0},
    };
    for (const Case& c : cases) {
        ParticleField field = smallField(wholeGroups);
        for (int32_t i = 0; i < wholeGroups; ++i) {
            setParticle(field, i, c.before);
        }
        stepFieldOn(field, GetParam());
        // The particles are identical, so one stands for the rest.
        const ParticleState after = particleAt(field, 3);
        EXPECT_EQ(after.vx, c.vx) << c.name;
        EXPECT_EQ(after.vy, c.vy) << c.name;
        EXPECT_TRUE(after.x >= 0 && after.x < 3200 && after.y >= 0 && after.y < 2000) << c.name << ": " << after;
    }
}

TEST(AddImagePull, TruncatesAndSkipsZeroDistance) {
    // Each axis adds its sign times m times the truncated quotient. Truncation comes before the
    // multiplication: with dx 7, d 3 and m 3, 49 / 3 gives 16 and 5 + 3 * 16 = 53, whereas
    // multiplying first would give 54.
    struct Case {
        int32_t dx, dy, d, gx, gy, m;
        int32_t vx, vy;  // starting from (5, -5)
    };
    const Case cases[] = {
        {100, 0, 100, -1, 1, 1, -95, -5},    // 10000 / 100
        {100, 0, 3100, -1, 1, 1, 2, -5},     // 10000 / 3100 = 3.2 -> 3
        {7, 5, 3, 1, -1, 1, 21, -13},        // 49 / 3 = 16, 25 / 3 = 8
        {7, 5, 3, 1, -1, 3, 53, -29},        // strength multiplies
        {0, 0, 0, 1, 1, 1, 5, -5},           // distance 0 adds nothing
        {1600, 1000, 1887, -1, -1, 1, -1351, -534},
    };
    for (const Case& c : cases) {
        // A nonzero start shows that the pull is added to the velocity rather than replacing it.
        int64_t vx = 5;
        int64_t vy = -5;
        addImagePull(vx, vy, c.dx, c.dy, c.d, c.gx, c.gy, c.m);
        EXPECT_EQ(vx, c.vx) << "dx " << c.dx << " dy " << c.dy << " d " << c.d << " m " << c.m;
        EXPECT_EQ(vy, c.vy) << "dx " << c.dx << " dy " << c.dy << " d " << c.d << " m " << c.m;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, MotionStep, ::testing::ValuesIn(allStepPaths), pathName);

}  // namespace
