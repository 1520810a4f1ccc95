// A long run of the field: the invariants every frame must keep, over twenty thousand frames
// from start-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "field/field_model.h"
#include "field/motion_step.h"

namespace {

// Twenty thousand frames from start-up on the fastest path, checked on the first twenty and
// on every fiftieth: every stored value is a whole number, every position inside the world,
// and speedReference that frame's largest speed.
TEST(Soak, TwentyThousandFramesKeepTheFieldsInvariants) {
    ParticleField field = initField(FieldConfig{});
    const int32_t n = field.config.particleCount;
    int32_t highest = 0;
    for (int frame = 1; frame <= 20000; ++frame) {
        const int32_t reference = stepField(field);
        if (frame % 50 != 0 && frame > 20) {
            continue;  // a full check every 50 frames keeps the soak quick under the sanitizers
        }
        int32_t fastest = 0;
        for (int32_t i = 0; i < n; ++i) {
            const float x = field.posX[i];
            const float y = field.posY[i];
            ASSERT_TRUE(x >= 0 && x < 3200 && x == std::floor(x)) << "frame " << frame << " particle " << i << " x " << x;
            ASSERT_TRUE(y >= 0 && y < 2000 && y == std::floor(y)) << "frame " << frame << " particle " << i << " y " << y;
            ASSERT_EQ(field.velX[i], std::floor(field.velX[i])) << "frame " << frame << " particle " << i;
            ASSERT_EQ(field.velY[i], std::floor(field.velY[i])) << "frame " << frame << " particle " << i;
            const int32_t s = particleSpeed(field, i);
            fastest = s > fastest ? s : fastest;
        }
        ASSERT_EQ(reference, fastest) << "frame " << frame;
        ASSERT_LT(reference, 1'000'000) << "frame " << frame << ": far beyond any ordinary speed";
        highest = reference > highest ? reference : highest;
    }
    RecordProperty("highest_speed", highest);
}

}  // namespace
