// Start-up state, the rounding rule, and allocation failure.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <limits>

#include "field/field_model.h"
#include "field/motion_step.h"

namespace {

// Particle i is expected at (i mod 3200, i mod 2000), so each coordinate wraps on its own.
// Particle 3200 is back at x 0 while its y is 1200, and 32767 lies at (767, 767), since 32000 is a
// multiple of both sizes.
TEST(InitField, StartPositionsLieOnWrappingDiagonals) {
    const ParticleField field = initField(FieldConfig{});
    ASSERT_TRUE(fieldAllocated(field));
    struct Case {
        int32_t particle;
        float x;
        float y;
    };
    const Case cases[] = {{0, 0, 0}, {2000, 2000, 0}, {3200, 0, 1200}, {16000, 0, 0}, {32767, 767, 767}, {5, 5, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(field.posX[c.particle], c.x) << "particle " << c.particle;
        EXPECT_EQ(field.posY[c.particle], c.y) << "particle " << c.particle;
    }
}

TEST(InitField, EveryParticleAtRestAndInsideTheWorld) {
    const FieldConfig config;
    const ParticleField field = initField(config);
    // The ASSERT forms end the test at the first wrong particle, so a broken start-up prints one
    // failure instead of thousands.
    for (int32_t i = 0; i < config.particleCount; ++i) {
        ASSERT_EQ(field.velX[i], 0.0f) << "particle " << i;
        ASSERT_EQ(field.velY[i], 0.0f) << "particle " << i;
        ASSERT_EQ(field.posX[i], static_cast<float>(i % 3200)) << "particle " << i;
        ASSERT_EQ(field.posY[i], static_cast<float>(i % 2000)) << "particle " << i;
    }
}

TEST(InitField, OneAttractorJustLeftOfAndAboveTheCentre) {
    const ParticleField field = initField(FieldConfig{});
    ASSERT_EQ(field.config.attractorCount, 1);
    EXPECT_EQ(field.attractors[0].x, 1599);
    EXPECT_EQ(field.attractors[0].y, 999);
    EXPECT_EQ(field.attractors[0].strength, 1);
}

// 16000 is the least common multiple of 3200 and 2000, so 16005 and 32005 start at (5, 5) exactly
// like particle 5. The comparison is exact: a step whose result depended on a particle's number,
// even in the last bit, would part the twins.
TEST(InitField, ParticlesSixteenThousandApartMoveTogether) {
    ParticleField field = initField(FieldConfig{});
    for (int frame = 1; frame <= 600; ++frame) {
        stepField(field);
        for (int32_t twin : {16005, 32005}) {
            ASSERT_EQ(field.posX[twin], field.posX[5]) << "frame " << frame << " particle " << twin;
            ASSERT_EQ(field.posY[twin], field.posY[5]) << "frame " << frame << " particle " << twin;
            ASSERT_EQ(field.velX[twin], field.velX[5]) << "frame " << frame << " particle " << twin;
            ASSERT_EQ(field.velY[twin], field.velY[5]) << "frame " << frame << " particle " << twin;
        }
    }
}

TEST(RoundToInt, NearestWithHalvesToEvenAndSaturation) {
    struct Case {
        double in;
        int32_t out;
    };
    // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4. 16777217 is 2^24 + 1, which a float
    // cannot hold, so a detour through float would show. Values past either end, infinities
    // included, stop at that end, and NaN gives 0.
    const Case cases[] = {
        {0.0, 0},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {0.4999999999, 0},
        {-0.5000000001, -1},
        {10.5, 10},
        {11.5, 12},
        {16777217.0, 16777217},
        {2147483646.5, 2147483646},
        {2147483647.0, INT32_MAX},
        {2147483647.4, INT32_MAX},
        {3.0e9, INT32_MAX},
        {-2147483648.0, INT32_MIN},
        {-3.0e9, INT32_MIN},
        {std::numeric_limits<double>::infinity(), INT32_MAX},
        {-std::numeric_limits<double>::infinity(), INT32_MIN},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roundToInt(c.in), c.out) << "roundToInt(" << c.in << ")";
    }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer by a macro, Clang through __has_feature. That test has an #if of its
// own because a preprocessor without __has_feature could not parse it in the same condition.
#define ATTRACTOR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ATTRACTOR_ASAN 1
#endif
#endif

TEST(InitField, ReportsAnEmptyFieldWhenMemoryRunsOut) {
#ifdef ATTRACTOR_ASAN
    GTEST_SKIP() << "AddressSanitizer reserves address space up front; an address-space limit cannot apply";
#elif defined(_WIN32)
    GTEST_SKIP() << "Windows has no fork and no address-space limit for one process";
#else
    // In a child with no address space left, initField must hand back an empty field, not crash.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        rlimit none{0, 0};
        // Read for the hard limit, which is passed back unchanged below; only the soft limit is
        // lowered.
        getrlimit(RLIMIT_AS, &none);
        long pages = 0;
        // The first number in statm is the process's total virtual size in pages. If it cannot be
        // read, pages stays 0 and the child exits with 3.
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) {
                pages = 0;
            }
            std::fclose(f);
        }
        const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        // With the soft limit at the size already in use, any request that needs new address space
        // fails.
        rlimit tight{used, none.rlim_max};
        if (pages == 0 || setrlimit(RLIMIT_AS, &tight) != 0) {
            _exit(3);
        }
        const ParticleField field = initField(FieldConfig{});
        // _exit skips the exit handlers and stdio buffers copied from the parent, so the child
        // reports by its status alone.
        _exit(fieldAllocated(field) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // An exit status exists only after a normal exit, so death by a signal is ruled out first.
    ASSERT_TRUE(WIFEXITED(status)) << "child died instead of reporting: status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the field was allocated despite the limit; 3: no limit could be set";
#endif
}

}  // namespace
