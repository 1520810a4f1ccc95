// The frame loop: where a particle lands and in which colour, drawing and erasing on the work
// page, and one whole frame, with SDL's dummy video driver (no window); in the web build the
// same drawing in the web's pixels, under Node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "display/display_service.h"
#include "display/frame_loop.h"
#include "field/field_model.h"
#include "field/motion_step.h"
#include "screen_fixture.h"
#include "step_fixture.h"

namespace {

// The frame loop's drawing on the dummy screen's pages.
using Pages = DummyScreen;

TEST(ToScreen, CornersAndTruncation) {
    struct Case {
        int32_t x, y, column, row;
    };
    const Case cases[] = {{0, 0, 0, 0}, {3, 2, 0, 0}, {4, 4, 1, 1}, {1999, 0, 499, 0}, {3199, 1999, 799, 599},
                          {1599, 999, 399, 299}, {3196, 1997, 799, 599}};
    for (const Case& c : cases) {
        const ScreenPoint p = toScreen(c.x, c.y);
        EXPECT_EQ(p.column, c.column) << "(" << c.x << ", " << c.y << ")";
        EXPECT_EQ(p.row, c.row) << "(" << c.x << ", " << c.y << ")";
    }
}

TEST(SpeedColour, RoundsHalvesToEvenAndWrapsTheFastestToBlack) {
    struct Case {
        int32_t s, reference;
        uint32_t colour;
    };
    const Case cases[] = {
        {192, 728, 68},   // 67.5 -> 68
        {3, 728, 1},      // 1.05 -> 1
        {728, 728, 0},    // the fastest: 256 rem 256
        {511, 512, 0},    // 255.5 -> 256 -> 0
        {509, 512, 254},  // 254.5 -> 254
        {1, 512, 0},      // 0.5 -> 0
        {3, 512, 2},      // 1.5 -> 2
        {0, 728, 0},
        {5, 0, 0},        // no reference: nothing is lit
        {2147483647, 2147483647, 0},  // the product would overflow 32 bits
        {1073741823, 2147483647, 128},
        {49, 25088, 0},    // 0.5 -> 0: exact ties, which a rounded reciprocal rounds wrong
        {147, 25088, 2},   // 1.5 -> 2
        {245, 25088, 2},   // 2.5 -> 2
        {2147483647, 1, 255},  // the quotient saturates as roundToInt does
    };
    for (const Case& c : cases) {
        EXPECT_EQ(speedColour(c.s, c.reference), c.colour) << "speedColour(" << c.s << ", " << c.reference << ")";
    }
}

// speedColour rounds in integers; the rule rounds the double quotient. They agree for every
// speed at references full of ties (2^k * odd) and at the frame's first reference.
TEST(SpeedColour, EqualsRoundingTheDoubleQuotient) {
    for (int32_t reference : {1, 3, 512, 728, 25088, 27864, 1 << 20, 2147483647}) {
        for (int64_t s = 0; s <= 70000; s += s < 4096 ? 1 : 1 + s / 4096) {
            const auto speed = static_cast<int32_t>(reference > 70000 ? s * (reference / 65536) : s);
            const int32_t level = roundToInt(static_cast<double>(int64_t{speed} * 256) / reference);
            const auto expected = static_cast<uint32_t>(level % 256);
            ASSERT_EQ(speedColour(speed, reference), expected) << "speedColour(" << speed << ", " << reference << ")";
        }
    }
}

TEST_F(Pages, FirstFrameAfterStartUp) {
    ParticleField field = initField(FieldConfig{});
    const int32_t reference = stepField(field);
    ASSERT_EQ(reference, 728);
    drawParticles(display, field, reference, drawn);
    // Column 499, row 0 holds only particle 2000, moved from (2000, 0) to (1999, 0), and its
    // twin 18000, which moves alike: speed 192 at reference 728.
    EXPECT_EQ(pixel(0, 499, 0), bluePixel(68));
    EXPECT_EQ(pixel(1, 499, 0), blackPixel) << "drawing must not touch the visible page";
    EXPECT_GT(litPixels(0), 1000);
}

TEST_F(Pages, HighestNumberedParticleDecidesASharedPixel) {
    ParticleField field = smallField(3, 0);
    setParticle(field, 0, {400, 300, 100, 0});  // pixel (100, 90) in every case
    setParticle(field, 1, {401, 301, 200, 0});
    setParticle(field, 2, {402, 302, 50, 0});
    drawParticles(display, field, 200, drawn);
    EXPECT_EQ(pixel(0, 100, 90), bluePixel(speedColour(50, 200)));
    EXPECT_EQ(litPixels(0), 1);
}

TEST_F(Pages, EraseLeavesTheWorkPageBlackAndReferenceZeroDrawsNothing) {
    ParticleField field = initField(FieldConfig{});
    for (int frame = 0; frame < 30; ++frame) {
        stepField(field);
    }
    drawParticles(display, field, 0, drawn);
    EXPECT_EQ(litPixels(0), 0) << "reference 0 must plot nothing";
    const int32_t reference = stepField(field);
    drawParticles(display, field, reference, drawn);
    ASSERT_GT(litPixels(0), 1000);
    eraseParticles(display, drawn);
    EXPECT_EQ(litPixels(0), 0);
}

// drawParticles computes pixels and colours its own, vectorisable way; it must plot exactly
// what toScreen, particleSpeed and speedColour give, particle by particle, for every column
// and every row of the world and across the colour roundings.
TEST_F(Pages, DrawingMatchesTheRulesAtEveryColumnAndRow) {
    ParticleField field = smallField(3200, 0);
    // x covers 0 .. 3199 and, 7 being prime to 2000, y covers 0 .. 1999.
    for (int32_t i = 0; i < 3200; ++i) {
        const float speed = static_cast<float>((i * 37) % 3300);
        setParticle(field, i, {static_cast<float>(i), static_cast<float>((i * 7) % 2000), -speed, i % 3 == 0 ? 1.0f : 0.0f});
    }
    setParticle(field, 3199, {3199, 1999, 3.0e9f, 3.0e9f});  // a speed that saturates
    std::vector<uint32_t> expected(800 * 600);
    for (int32_t reference : {3300, 728, 512, 255, 1, 2147483647}) {
        std::fill(expected.begin(), expected.end(), blackPixel);
        for (int32_t i = 0; i < field.config.particleCount; ++i) {
            const ScreenPoint p = toScreen(roundToInt(field.posX[i]), roundToInt(field.posY[i]));
            expected[static_cast<std::size_t>(p.row * 800 + p.column)] = bluePixel(speedColour(particleSpeed(field, i), reference));
        }
        drawParticles(display, field, reference, drawn);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            ASSERT_EQ(display.pages[0][k], expected[k]) << "reference " << reference << ", pixel " << k % 800 << ", " << k / 800;
        }
        eraseParticles(display, drawn);
        ASSERT_EQ(litPixels(0), 0) << "reference " << reference;
    }
}

// Drawing leaves out particles whose copy 16000 on has the same position; the page must still
// be the one plotting every particle in order gives: with copies intact, broken, broken in one
// coordinate only, at one spot in two colours, and with a particle in between landing on a
// copied particle's pixel in another colour.
TEST_F(Pages, LeavingOutAlikeCopiesDrawsTheSamePage) {
    struct Change {
        int32_t particle = -1;    // -1: none
        int32_t sameSpotAs = -1;  // -1: at the state's own position
        ParticleState state{};
    };
    struct Case {
        const char* name;
        Change first, second;
    };
    // (3101, 1901) and the spots near it hold no particle at frame 40. 1100's one copy is
    // 17100; the first 768 particles have a third, 32000 on, that would cover them.
    const Case cases[] = {
        {"copies intact", {}, {}},
        {"a second copy moved away: the original must show", {16005, -1, {3101, 1901, 77, 3}}, {}},
        {"a third copy moved away", {32001, -1, {3101, 1901, -500, 3}}, {}},
        {"one changed between a particle and its copy", {9000, -1, {3101, 1901, 12345, 3}}, {}},
        {"one between a particle and its copy, on their pixel", {9000, 100, {0, 0, 12345, 3}}, {}},
        {"a copy in another colour on the same spot: the copy's colour shows", {1100, -1, {3101, 1901, 100, 3}},
         {17100, -1, {3101, 1901, 12345, 3}}},
        {"a copy 12 rows down, alike otherwise: both show", {1100, -1, {3101, 1861, 100, 3}},
         {17100, -1, {3101, 1901, 100, 3}}},
        {"a copy 10 columns across, alike otherwise: both show", {1100, -1, {3061, 1901, 100, 3}},
         {17100, -1, {3101, 1901, 100, 3}}},
    };
    for (const Case& c : cases) {
        ParticleField field = initField(FieldConfig{});
        for (int frame = 0; frame < 40; ++frame) {
            stepField(field);
        }
        for (const Change& change : {c.first, c.second}) {
            if (change.particle >= 0) {
                ParticleState state = change.state;
                if (change.sameSpotAs >= 0) {
                    state.x = field.posX[change.sameSpotAs];
                    state.y = field.posY[change.sameSpotAs];
                }
                setParticle(field, change.particle, state);
            }
        }
        int32_t reference = 0;
        for (int32_t i = 0; i < field.config.particleCount; ++i) {
            reference = std::max(reference, particleSpeed(field, i));
        }
        std::vector<uint32_t> model(static_cast<std::size_t>(display.width) * display.height, blackPixel);
        for (int32_t i = 0; i < field.config.particleCount; ++i) {
            const ScreenPoint p = toScreen(roundToInt(field.posX[i]), roundToInt(field.posY[i]));
            model[static_cast<std::size_t>(p.row) * display.width + p.column] =
                bluePixel(speedColour(particleSpeed(field, i), reference));
        }
        drawParticles(display, field, reference, drawn);
        for (std::size_t k = 0; k < model.size(); ++k) {
            ASSERT_EQ(display.pages[0][k], model[k]) << c.name << ": pixel " << k % 800 << ", " << k / 800;
        }
        eraseParticles(display, drawn);
        ASSERT_EQ(litPixels(0), 0) << c.name << ": erase left pixels lit";
    }
}

// The drawing's colours take a fast way with a check and an exact way for what the check
// cannot settle; both must give speedColour. Each speed gets a pixel of its own, at every
// speed up to past the reference (every tie there), and near every tie at large references,
// with speeds up to 2^31 - 1 split so that the stored floats hold them exactly.
TEST_F(Pages, DrawnColoursAreSpeedColourAtEveryTie) {
    auto speedsFor = [](int32_t reference) {
        std::vector<int64_t> speeds;
        if (reference <= 30000) {
            for (int64_t s = 0; s <= reference + reference / 8 + 3; ++s) {
                speeds.push_back(s);
            }
        } else {
            for (int64_t k = 0; k < 512; ++k) {
                const int64_t tie = k * reference / 512;
                speeds.insert(speeds.end(), {tie - 1, tie, tie + 1});
            }
        }
        speeds.insert(speeds.end(), {int64_t{1} << 24, (int64_t{1} << 24) + 1, 4 * int64_t{reference}, 2147483647});
        return speeds;
    };
    for (int32_t reference : {25088, 27864, 728, 512, 3, 1, 1 << 30, 2147483647}) {
        std::vector<int64_t> speeds = speedsFor(reference);
        speeds.erase(std::remove_if(speeds.begin(), speeds.end(), [](int64_t s) { return s < 0 || s > 2147483647; }),
                     speeds.end());
        ParticleField field = smallField(static_cast<int32_t>(speeds.size()), 0);
        for (std::size_t i = 0; i < speeds.size(); ++i) {
            const auto column = static_cast<float>(4 * (i % 800));
            const auto row = static_cast<float>((10 * (i / 800) + 2) / 3);  // the first y of that row
            setParticle(field, static_cast<int32_t>(i),
                        {column, row, static_cast<float>(speeds[i] - speeds[i] % 256), static_cast<float>(-(speeds[i] % 256))});
        }
        drawParticles(display, field, reference, drawn);
        for (std::size_t i = 0; i < speeds.size(); ++i) {
            const auto s = static_cast<int32_t>(speeds[i]);
            ASSERT_EQ(particleSpeed(field, static_cast<int32_t>(i)), s);
            ASSERT_EQ(pixel(0, static_cast<int32_t>(i % 800), static_cast<int32_t>(i / 800)), bluePixel(speedColour(s, reference)))
                << "speed " << s << ", reference " << reference;
        }
        eraseParticles(display, drawn);
    }
}

// Where the presenter moves the work page among its buffers after each frame shown, each
// memory must come back black but for nothing: the erase takes the list drawn there last,
// not the last one drawn, and a memory left keeps its frame until it is the work page again.
TEST_F(Pages, EraseFollowsTheWorkPageAmongMemories) {
    const std::size_t pixels = static_cast<std::size_t>(display.width) * display.height;
    std::vector<std::vector<uint32_t>> memory(workBufferCount, std::vector<uint32_t>(pixels, blackPixel));
    uint32_t* const ownPages[2] = {display.pages[0], display.pages[1]};
    const auto moveTo = [&](int32_t buffer) {
        display.pages[0] = memory[static_cast<std::size_t>(buffer)].data();
        display.workBuffer = buffer;
    };
    // Moved before the first frame (as letWorkPageMove may), round the three buffers, a buffer
    // twice in a row, back to the service's own page, and a buffer skipped as if the
    // compositor still held it.
    const int32_t order[] = {1, 2, 3, 1, 2, 2, 3, 0, 1, 3, 2, 0, 0, 3, 1};
    ParticleField field = initField(FieldConfig{});
    moveTo(2);
    for (std::size_t frame = 0; frame < std::size(order); ++frame) {
        const int32_t reference = stepField(field);
        const int32_t drawnOn = display.workBuffer;
        drawParticles(display, field, reference, drawn);
        const std::vector<uint32_t> shown = memory[static_cast<std::size_t>(drawnOn)];
        moveTo(order[frame]);
        eraseParticles(display, drawn);
        ASSERT_EQ(litPixels(0), 0) << "frame " << frame << ": memory " << order[frame] << " not black after the erase";
        if (order[frame] != drawnOn) {
            ASSERT_TRUE(memory[static_cast<std::size_t>(drawnOn)] == shown)
                << "frame " << frame << ": the erase touched memory " << drawnOn << ", left with its frame";
        }
    }
    display.pages[0] = ownPages[0];
    display.pages[1] = ownPages[1];
    display.workBuffer = 0;
}

#if !defined(__EMSCRIPTEN__)  // a web page's visible page is the canvas: no memory of its own to check
TEST_F(Pages, FrameShowsTheStepAndLeavesTheWorkPageBlack) {
    ParticleField field = initField(FieldConfig{});
    ParticleField model = initField(FieldConfig{});
    EXPECT_FALSE(runFrame(display, field, drawn));
    EXPECT_EQ(litPixels(0), 0) << "the work page is black again after the frame";
    // The visible page holds exactly what one step draws.
    const int32_t reference = stepField(model);
    drawParticles(display, model, reference, drawn);
    for (int32_t k = 0; k < display.width * display.height; ++k) {
        ASSERT_EQ(display.pages[1][k], display.pages[0][k]) << "pixel " << k % 800 << ", " << k / 800;
    }
}
#endif

}  // namespace
