// The vector step against the scalar rules, on every vector path this CPU runs (each forced in
// turn): its kernels over every input the world allows, and whole fields stepped side by side.
// Also which path the program takes: the best one the CPU has, never a silent fallback.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#if defined(__aarch64__) && defined(__linux__)
#include <sys/auxv.h>
#ifndef HWCAP_SVE
#define HWCAP_SVE (1 << 22)
#endif
#endif

#include "field/field_model.h"
#include "field/motion_step.h"
#include "field/motion_step_simd.h"
#include "hwy/detect_targets.h"  // whether this build compiled SVE at all
#include "step_fixture.h"

namespace {

class VectorPath : public ::testing::TestWithParam<StepPath> {
protected:
    void SetUp() override {
        if (!stepPathAvailable(GetParam())) {
            GTEST_SKIP() << stepPathName(GetParam()) << " is not available on this CPU";
        }
    }
};

#if defined(__x86_64__) && defined(__linux__)
// The CPU's features as the kernel reports them (it leaves out those the OS does not enable).
std::set<std::string> cpuFlags() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) == 0) {
            std::istringstream words(line.substr(line.find(':') + 1));
            return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
        }
    }
    return {};
}
#endif

// The path this build must choose on this machine: as named by the scripts that run the tests
// on emulated CPUs (ATTRACTOR_EXPECTED_STEP_PATH in the environment) or by a build that fixes
// it (the web build's definition of the same name), else from the CPU as the kernel reports
// it, independently of the step's own check; 32-bit ARM runs the scalar step.
std::string expectedStepPath() {
    if (const char* named = std::getenv("ATTRACTOR_EXPECTED_STEP_PATH"); named != nullptr && *named != '\0') {
        return named;
    }
#if defined(ATTRACTOR_EXPECTED_STEP_PATH)
    return ATTRACTOR_EXPECTED_STEP_PATH;
#elif defined(__x86_64__) && defined(__linux__)
    const std::set<std::string> has = cpuFlags();
    auto all = [&](std::initializer_list<const char*> flags) {
        return std::all_of(flags.begin(), flags.end(), [&](const char* f) { return has.count(f) != 0; });
    };
    const bool sse4 = all({"ssse3", "sse4_1", "sse4_2", "pclmulqdq", "aes"});
    const bool avx2 = sse4 && all({"avx", "avx2", "bmi1", "bmi2", "fma", "f16c"});
    const bool avx3 = avx2 && all({"avx512f", "avx512cd", "avx512vl", "avx512dq", "avx512bw"});
    return stepPathName(avx3 ? StepPath::Avx3 : avx2 ? StepPath::Avx2 : sse4 ? StepPath::Sse4 : StepPath::Scalar);
#elif defined(__aarch64__) && defined(__linux__) && !(HWY_TARGETS & HWY_SVE)
    return stepPathName(StepPath::Neon);  // clang with Highway 1.0, or before clang 17: no SVE compiled
#elif defined(__aarch64__) && defined(__linux__)
    return stepPathName((getauxval(AT_HWCAP) & HWCAP_SVE) != 0 ? StepPath::Sve : StepPath::Neon);
#elif defined(__arm__)
    return stepPathName(StepPath::Scalar);
#else
    return "";
#endif
}

TEST(StepPathChoice, IsTheBestPathThisCpuRuns) {
    const std::string expected = expectedStepPath();
    ASSERT_FALSE(expected.empty()) << "no expected step path for this platform: set ATTRACTOR_EXPECTED_STEP_PATH";
    EXPECT_EQ(stepPathName(fastestStepPath()), expected);
    EXPECT_TRUE(stepPathAvailable(fastestStepPath()));
    // No available path is better than the one chosen: the table is best first.
    for (const StepTarget& t : stepTargets) {
        if (t.path == fastestStepPath()) {
            break;
        }
        EXPECT_FALSE(stepPathAvailable(t.path)) << t.name << " runs here but " << expected << " was chosen";
    }
}

// The lanes the chosen path runs, where the scripts that emulate a CPU name them
// (ATTRACTOR_EXPECTED_STEP_LANES): it shows the emulated vector length took effect.
TEST(StepPathChoice, RunsTheLanesTheCpuWasGiven) {
    const char* named = std::getenv("ATTRACTOR_EXPECTED_STEP_LANES");
    if (named == nullptr || *named == '\0') {
        GTEST_SKIP() << "ATTRACTOR_EXPECTED_STEP_LANES is not set";
    }
    ASSERT_NE(fastestStepPath(), StepPath::Scalar);
    EXPECT_EQ(vectorPathLanes(fastestStepPath()), static_cast<std::size_t>(std::atoi(named)));
}

// Every squared distance the world can produce is at most 3200^2 + 2000^2 (an image across
// both seams of a particle level with the attractor); the kernel is checked on every integer
// below 2^24, which covers them all.
TEST_P(VectorPath, RoundedSqrtIsExactBelow2To24) {
    const int32_t limit = 1 << 24;
    std::vector<int32_t> n(1 << 16);
    std::vector<int32_t> d(n.size());
    for (int32_t base = 0; base < limit; base += static_cast<int32_t>(n.size())) {
        for (std::size_t k = 0; k < n.size(); ++k) {
            n[k] = base + static_cast<int32_t>(k);
        }
        roundedSqrtVector(GetParam(), n.data(), d.data(), n.size());
        for (std::size_t k = 0; k < n.size(); ++k) {
            const int32_t expected = roundToInt(std::sqrt(static_cast<double>(n[k])));
            ASSERT_EQ(d[k], expected) << "sqrt(" << n[k] << ")";
        }
    }
}

// Every numerator is the square of a separation, signed as the separation is (the vector step
// takes separations up to 2047 either way; the configured world's reach 1600), and every divisor
// a rounded distance (at most 4096 for worlds whose squared diagonal is below 2^24, 3774 for this
// one); all pairs are checked. Negative numerators truncate towards 0, as the integer rule does.
TEST_P(VectorPath, TruncatedQuotientIsExactForEveryWorldPair) {
    const int32_t maxDistance = 4096;
    std::vector<int32_t> a(static_cast<std::size_t>(maxDistance) + 1);
    std::vector<int32_t> d(a.size());
    std::vector<int32_t> q(a.size());
    for (int32_t k = 0; k <= maxDistance; ++k) {
        d[static_cast<std::size_t>(k)] = k;
    }
    for (int32_t s = -2047; s < 2048; ++s) {
        const int32_t numerator = s * std::abs(s);
        std::fill(a.begin(), a.end(), numerator);
        truncatedQuotientVector(GetParam(), a.data(), d.data(), q.data(), a.size());
        for (int32_t k = 0; k <= maxDistance; ++k) {
            const int32_t expected = k == 0 ? 0 : numerator / k;
            ASSERT_EQ(q[static_cast<std::size_t>(k)], expected) << numerator << " / " << k;
        }
    }
}

// Every world size the vector step takes (its squared diagonal below 2^24: sides below 4096) and
// every position a move within the velocity limit reaches, one world either way past the seams.
TEST_P(VectorPath, WrappedPositionIsExactForEverySizeAndMove) {
    std::vector<int32_t> p;
    std::vector<int32_t> w;
    for (int32_t size = 2; size < 4096; ++size) {
        p.clear();
        for (int32_t moved = -(size - 1); moved <= 2 * (size - 1); ++moved) {
            p.push_back(moved);
        }
        w.resize(p.size());
        wrappedPositionVector(GetParam(), size, p.data(), w.data(), p.size());
        for (std::size_t k = 0; k < p.size(); ++k) {
            ASSERT_EQ(w[k], (p[k] % size + size) % size) << p[k] << " in a world of " << size;
        }
    }
}

TEST_P(VectorPath, SameBitsAsScalarForThousandsOfFramesFromStartUp) {
    ParticleField scalar = initField(FieldConfig{});
    ParticleField vector = initField(FieldConfig{});
    for (int frame = 1; frame <= 3000; ++frame) {
        const int32_t expected = stepFieldOn(scalar, StepPath::Scalar);
        ASSERT_EQ(stepFieldOn(vector, GetParam()), expected) << "speedReference, frame " << frame;
        ASSERT_TRUE(sameBits(scalar, vector)) << "frame " << frame;
    }
}

// Particles 16000 apart start alike and both paths step them once while their bits agree;
// where a copy has been changed it must be stepped on its own. The model steps every particle
// in turn with stepParticle. Each case changes other particles.
TEST(AlikeParticles, SteppedOnceGiveTheSameBitsAsEveryParticleInTurn) {
    struct Change {
        int32_t particle;
        ParticleState state;
    };
    struct Case {
        const char* name;
        std::vector<Change> changes;
    };
    // 47 and 48 lie in neighbouring blocks on every path (4, 8 or 16 lanes), 15999 in the last
    // block before the period.
    const Case cases[] = {
        {"second copy moved", {{16005, {6, 5, 0, 0}}}},
        {"third copy given speed", {{32003, {3, 3, 40, -40}}}},
        {"first of a block changed, its copies not", {{8, {100, 100, 0, 0}}}},
        {"copy past the exact range of the vector step", {{20000, {1, 1, 1.0e9f, 0}}}},
        {"neighbouring blocks and the last before the period changed",
         {{47, {9, 9, 0, 0}}, {48, {10, 10, 512, 0}}, {15999, {3000, 1900, 0, -1.0e9f}}}},
    };
    std::vector<StepPath> paths;
    for (StepPath path : allStepPaths) {
        if (stepPathAvailable(path)) {
            paths.push_back(path);
        }
    }
    for (const Case& c : cases) {
        ParticleField model = initField(FieldConfig{});
        std::vector<ParticleField> fields;
        for (std::size_t k = 0; k < paths.size(); ++k) {
            fields.push_back(initField(FieldConfig{}));
        }
        for (int frame = 1; frame <= 120; ++frame) {
            if (frame == 20) {
                for (const Change& change : c.changes) {
                    setParticle(model, change.particle, change.state);
                    for (ParticleField& f : fields) {
                        setParticle(f, change.particle, change.state);
                    }
                }
            }
            int32_t expected = 0;
            for (int32_t i = 0; i < model.config.particleCount; ++i) {
                stepParticle(model, i);
                expected = std::max(expected, particleSpeed(model, i));
            }
            for (std::size_t k = 0; k < paths.size(); ++k) {
                ASSERT_EQ(stepFieldOn(fields[k], paths[k]), expected)
                    << stepPathName(paths[k]) << ", " << c.name << ", frame " << frame;
                ASSERT_TRUE(sameBits(model, fields[k])) << stepPathName(paths[k]) << ", " << c.name << ", frame " << frame;
            }
        }
    }
}

// Every stored bit of a field against the scalar step's; the message names the case, the first
// particle that differs, what the scalar step stored and what the path did.
::testing::AssertionResult sameAsScalar(const std::string& what, const ParticleField& expected,
                                        const ParticleField& got) {
    for (int32_t i = 0; i < expected.config.particleCount; ++i) {
        if (!(particleAt(expected, i) == particleAt(got, i))) {
            return ::testing::AssertionFailure() << what << ", particle " << i << ": expected "
                                                 << particleAt(expected, i) << ", got " << particleAt(got, i);
        }
    }
    return ::testing::AssertionSuccess();
}

// The configured world is its own image under the half-turn through its attractor (1599, 999),
// (x, y, vx, vy) -> ((3198 - x) mod 3200, (1998 - y) mod 2000, -vx, -vy), and at start-up
// particle 15998 - i is the image of particle i (7999 and 15999 are their own): the vector step
// steps such a pair once while that holds. At frame 20 each case breaks it for one particle with
// its copies 16000 apart (so that only the images disagree), or for one particle alone, or moves
// the attractor, or gives pairs new values that are still each other's image; every path must
// give the scalar step's bits for the frames after.
TEST_P(VectorPath, SameBitsAsScalarWhereParticlesAreOrAreNotEachOthersImage) {
    constexpr int32_t w = 3200;
    constexpr int32_t h = 2000;
    constexpr int32_t period = 16000;
    auto image = [](const ParticleState& p) {
        return ParticleState{static_cast<float>((2 * w - 2 - static_cast<int32_t>(p.x)) % w),
                             static_cast<float>((2 * h - 2 - static_cast<int32_t>(p.y)) % h), 0.0f - p.vx,
                             0.0f - p.vy};
    };
    // The change to particle i and to each of its copies.
    auto withCopies = [](ParticleField& f, int32_t i, const std::function<void(ParticleField&, int32_t)>& change) {
        for (int32_t k = i % period; k < f.config.particleCount; k += period) {
            change(f, k);
        }
    };
    const auto xOn = [](ParticleField& f, int32_t k) { f.posX[k] = std::fmod(f.posX[k] + 1.0f, float{w}); };
    const auto yOn = [](ParticleField& f, int32_t k) { f.posY[k] = std::fmod(f.posY[k] + 1.0f, float{h}); };
    const auto vxUp = [](ParticleField& f, int32_t k) { f.velX[k] += 1.0f; };
    const auto vyUp = [](ParticleField& f, int32_t k) { f.velY[k] += 1.0f; };
    const auto vyDown = [](ParticleField& f, int32_t k) { f.velY[k] -= 1.0f; };
    auto set = [&](ParticleState p) {
        return [=](ParticleField& f, int32_t k) { setParticle(f, k, p); };
    };
    struct Case {
        const char* name;
        std::function<void(ParticleField&)> change;
    };
    const Case cases[] = {
        {"no change", [](ParticleField&) {}},
        {"x of 100 one unit on", [&](ParticleField& f) { withCopies(f, 100, xOn); }},
        {"y of 100 one unit on", [&](ParticleField& f) { withCopies(f, 100, yOn); }},
        {"vx of 100 one unit up", [&](ParticleField& f) { withCopies(f, 100, vxUp); }},
        {"vy of 100 one unit up", [&](ParticleField& f) { withCopies(f, 100, vyUp); }},
        {"x of its image 15898 one unit on", [&](ParticleField& f) { withCopies(f, 15898, xOn); }},
        {"vy of its image 15898 one unit down", [&](ParticleField& f) { withCopies(f, 15898, vyDown); }},
        {"x of 100 alone one unit on, its copies not", [&](ParticleField& f) { xOn(f, 100); }},
        {"31898 alone, a copy of an image, one unit on", [&](ParticleField& f) { xOn(f, 31898); }},
        {"the image of a particle at rest across, with -0 for 0",
         [&](ParticleField& f) {
             // 1599 and its image 14399 lie on the attractor's column: no pull across, ever.
             ASSERT_EQ(f.velX[14399], 0.0f);
             withCopies(f, 14399, [](ParticleField& g, int32_t k) { g.velX[k] = -0.0f; });
         }},
        // 16's image starts at the origin and 16 steps onto the last column and row, which are
        // their own image: both ways across the seams.
        {"pairs at block edges given other values, still each other's image",
         [&](ParticleField& f) {
             for (const auto& [i, p] : {std::pair<int32_t, ParticleState>{15, {100, 200, 300, -700}},
                                        std::pair<int32_t, ParticleState>{16, {3198, 1998, 256, 256}},
                                        std::pair<int32_t, ParticleState>{32, {3199, 1999, -2000, 5}}}) {
                 withCopies(f, i, set(p));
                 withCopies(f, 15998 - i, set(image(p)));
             }
         }},
        {"7999 moved to the corner, still its own image",
         [&](ParticleField& f) { withCopies(f, 7999, set({3199, 999, 0, 0})); }},
        {"7999 given speed, no longer its own image",
         [&](ParticleField& f) { withCopies(f, 7999, [](ParticleField& g, int32_t k) { g.velX[k] = 512.0f; }); }},
        {"15999 given speed",
         [&](ParticleField& f) { withCopies(f, 15999, [](ParticleField& g, int32_t k) { g.velY[k] = -512.0f; }); }},
        {"8000 one unit on", [&](ParticleField& f) { withCopies(f, 8000, yOn); }},
        {"15998, the image of 0, one unit up", [&](ParticleField& f) { withCopies(f, 15998, vyUp); }},
        {"the attractor one unit right: no longer a mirror world", [](ParticleField& f) { f.attractors[0].x += 1; }},
        {"the attractor one unit down: no longer a mirror world", [](ParticleField& f) { f.attractors[0].y += 1; }},
    };
    for (const Case& c : cases) {
        ParticleField scalar = initField(FieldConfig{});
        ParticleField vector = initField(FieldConfig{});
        for (int frame = 1; frame <= 26; ++frame) {
            if (frame == 20) {
                c.change(scalar);
                c.change(vector);
            }
            const int32_t expected = stepFieldOn(scalar, StepPath::Scalar);
            const std::string what = std::string(c.name) + ", frame " + std::to_string(frame);
            ASSERT_EQ(stepFieldOn(vector, GetParam()), expected) << "speedReference, " << what;
            ASSERT_TRUE(sameAsScalar(what, scalar, vector));
        }
    }
}

// A 30 x 21 world repeats positions every 210 particles, no whole number of blocks on any
// vector path (at least 4 lanes): the vector step must step every block itself while the
// scalar one still takes the copies' results, and a changed copy must not matter.
TEST_P(VectorPath, SameBitsAsScalarWhereThePeriodIsNoWholeNumberOfBlocks) {
    FieldConfig config;
    config.worldWidth = 30;
    config.worldHeight = 21;
    config.particleCount = 1000;
    ASSERT_EQ(alikePeriod(config), 210);
    ParticleField scalar = initField(config);
    ParticleField vector = initField(config);
    for (int frame = 1; frame <= 200; ++frame) {
        if (frame == 20) {
            setParticle(scalar, 430, {7, 9, 300, -300});
            setParticle(vector, 430, {7, 9, 300, -300});
        }
        const int32_t expected = stepFieldOn(scalar, StepPath::Scalar);
        ASSERT_EQ(stepFieldOn(vector, GetParam()), expected) << "speedReference, frame " << frame;
        ASSERT_TRUE(sameBits(scalar, vector)) << "frame " << frame;
    }
}

// Particle counts where the vector step's ranges meet their edges (copies 16000 apart, mirror
// blocks over 7999 .. 15998 of each period, one short of a block boundary), from start-up: the
// blocks stepped meeting the copies, the partial period ending on the own image, inside the
// mirror blocks, at their last, and past a block boundary by less than a block, so that the
// scalar tail meets the copies of mirror blocks (or the arrays' end does) where they start.
TEST_P(VectorPath, SameBitsAsScalarAtParticleCountsOnTheStepsEdges) {
    struct Case {
        int32_t count;
        const char* edge;
    };
    const Case cases[] = {
        {16000, "one period: no copies"},
        {16001, "one copy of particle 0, the rest in the tail"},
        {23999, "the copies end one short of the own image's copy"},
        {24000, "the copies end on the own image's copy"},
        {24017, "the copies end one block into the mirror blocks' copies"},
        {28000, "the copies end inside the mirror blocks' copies, at the arrays' end"},
        {28015, "the copies end inside the mirror blocks' copies, a tail after them"},
        {31999, "the copies end one short of the second period"},
        {32000, "two whole periods"},
        {32768, "as configured"},
    };
    for (const Case& c : cases) {
        FieldConfig config;
        config.particleCount = c.count;
        ParticleField scalar = initField(config);
        ParticleField vector = initField(config);
        for (int frame = 1; frame <= 3; ++frame) {
            const std::string what =
                std::to_string(c.count) + " particles (" + c.edge + "), frame " + std::to_string(frame);
            const int32_t expected = stepFieldOn(scalar, StepPath::Scalar);
            ASSERT_EQ(stepFieldOn(vector, GetParam()), expected) << "speedReference, " << what;
            ASSERT_TRUE(sameAsScalar(what, scalar, vector));
        }
    }
}

// A small deterministic generator, so every run tests the same crafted states.
struct Lcg {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
    int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint32_t>(n)); }
};

// Positions that meet the special cases: the attractor itself, level with it in x or y,
// the seams and every edge, mixed with arbitrary ones; velocities from rest through ties to
// the edge of the exactly handled range and past it (those blocks go scalar).
ParticleField craftedField(uint64_t seed, int32_t attractorCount = 1) {
    FieldConfig config;
    config.particleCount = 4099;  // not a multiple of 8: the tail goes scalar too
    config.attractorCount = attractorCount;
    ParticleField field = initField(config);
    Lcg rng{seed};
    const float xs[] = {1599, 1598, 1600, 0, 1, 3199, 3198, 799, 2399};
    const float ys[] = {999, 998, 1000, 0, 1, 1999, 1998, 1, 1998};
    const float vs[] = {0, 1, -1, 128, -128, 384, -384, 255, 256, -256, 818944, -818944, 818945, 511744,
                        -511745, 16777216, -3.0e9f, 4.0e9f};
    for (int32_t i = 0; i < field.config.particleCount; ++i) {
        const bool special = rng.below(2) == 0;
        const float x = special ? xs[rng.below(9)] : static_cast<float>(rng.below(3200));
        const float y = special ? ys[rng.below(9)] : static_cast<float>(rng.below(2000));
        const int32_t pick = rng.below(4);
        float vx = pick == 0 ? vs[rng.below(18)] : static_cast<float>(rng.below(20001) - 10000);
        float vy = pick == 1 ? vs[rng.below(18)] : static_cast<float>(rng.below(20001) - 10000);
        // Most blocks keep every lane in range so the vector code, not the fallback, is tested.
        if (i % 64 >= 8) {
            vx = std::fmod(vx, 800000.0f);
            vy = std::fmod(vy, 500000.0f);
        }
        setParticle(field, i, {x, y, vx, vy});
    }
    return field;
}

TEST_P(VectorPath, SameBitsAsScalarOnCraftedStates) {
    for (uint64_t seed : {1u, 2u, 3u, 4u}) {
        ParticleField scalar = craftedField(seed);
        ParticleField vector = craftedField(seed);
        for (int frame = 1; frame <= 50; ++frame) {
            const int32_t expected = stepFieldOn(scalar, StepPath::Scalar);
            ASSERT_EQ(stepFieldOn(vector, GetParam()), expected) << "seed " << seed << " frame " << frame;
            ASSERT_TRUE(sameBits(scalar, vector)) << "seed " << seed << " frame " << frame;
        }
    }
}

TEST_P(VectorPath, SameBitsAsScalarWithStrongerAttractorsAndAnotherScale) {
    struct Case {
        const char* name;
        int32_t strength;
        int32_t velocityScale;
        int32_t attractorX;
    };
    const Case cases[] = {
        {"strength 3", 3, 256, 1599},
        {"negative strength repels", -2, 256, 1599},
        {"scale 64", 1, 64, 1599},
        {"attractor at the left edge", 1, 256, 0},
        {"strength past the vector bound goes scalar", 40, 256, 1599},
    };
    for (const Case& c : cases) {
        ParticleField scalar = craftedField(9);
        ParticleField vector = craftedField(9);
        for (ParticleField* f : {&scalar, &vector}) {
            f->config.velocityScale = c.velocityScale;
            f->attractors[0].strength = c.strength;
            f->attractors[0].x = c.attractorX;
        }
        for (int frame = 1; frame <= 20; ++frame) {
            const int32_t expected = stepFieldOn(scalar, StepPath::Scalar);
            ASSERT_EQ(stepFieldOn(vector, GetParam()), expected) << c.name << " frame " << frame;
            ASSERT_TRUE(sameBits(scalar, vector)) << c.name << " frame " << frame;
        }
    }
}

// Several attractors, or none: each one's pulls are added in turn, saturating after each, and
// the vector step carries a block's velocity from one attractor to the next. Attractors must lie
// within 2047 of every particle on each axis (1152 .. 2047 across this world) for the vector
// step to take them.
TEST_P(VectorPath, SameBitsAsScalarWithSeveralAttractors) {
    struct Case {
        const char* name;
        std::vector<Attractor> attractors;
    };
    const Case cases[] = {
        {"three, mixed strengths", {{1599, 999, 1}, {1200, 300, -2}, {2000, 1800, 3}}},
        {"two at one place", {{1599, 999, 1}, {1599, 999, 1}}},
        {"total strength past the vector bound goes scalar", {{1599, 999, 10}, {1300, 1500, -7}}},
        {"none: the particles only move", {}},
    };
    for (const Case& c : cases) {
        const int32_t count = static_cast<int32_t>(c.attractors.size());
        ParticleField scalar = craftedField(5, count);
        ParticleField vector = craftedField(5, count);
        for (ParticleField* f : {&scalar, &vector}) {
            std::copy(c.attractors.begin(), c.attractors.end(), f->attractors.get());
        }
        for (int frame = 1; frame <= 20; ++frame) {
            const int32_t expected = stepFieldOn(scalar, StepPath::Scalar);
            ASSERT_EQ(stepFieldOn(vector, GetParam()), expected) << c.name << " frame " << frame;
            ASSERT_TRUE(sameBits(scalar, vector)) << c.name << " frame " << frame;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, VectorPath, ::testing::ValuesIn(vectorStepPaths), pathName);

}  // namespace
