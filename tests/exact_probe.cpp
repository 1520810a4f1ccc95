// exact_probe.cpp - prints what value-changing compiler flags have been seen to break: the
// roundings (roundToInt at ties and at the ends of its range), the first frames from start-up
// on the scalar step, on the step stepField takes and on every other step path, the colours
// (speedColour and the drawing's own way) over every speed at references full of ties, and
// the drawn frames.
// build_flags_test.sh builds it with each flag set on each target and compares its output
// with the default build's, and every default build's with each other's: no expected value
// is written here, the golden tests prove the default build.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "display/display_service.h"
#include "display/frame_loop.h"
#include "field/field_model.h"
#include "field/motion_step.h"

namespace {

// FNV-1a over bytes: one line per array instead of all of it, equal exactly when the bytes are.
struct Digest {
    uint64_t value = 14695981039346656037ull;
    void add(const void* data, std::size_t bytes) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t k = 0; k < bytes; ++k) {
            value = (value ^ p[k]) * 1099511628211ull;
        }
    }
    template <typename T>
    void add(T item) {
        add(&item, sizeof item);
    }
};

uint64_t stateDigest(const ParticleField& field) {
    const auto bytes = static_cast<std::size_t>(field.config.particleCount) * sizeof(float);
    Digest d;
    d.add(field.posX.get(), bytes);
    d.add(field.posY.get(), bytes);
    d.add(field.velX.get(), bytes);
    d.add(field.velY.get(), bytes);
    return d.value;
}

void printRoundings() {
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.5,          1.5,           2.5,           -0.5,          -1.5,        -2.5,
                             0.49999999999999994, 4503599627370495.5, 67.5,  254.5,  255.5,  -0.0,
                             2147483646.5, 2147483647.4,  2147483647.5,  -2147483648.5, -2147483648.4,
                             1e300,        -1e300,        inf,           -inf,          std::nan("")};
    for (double v : values) {
        std::printf("roundToInt(%.17g) = %" PRId32 "\n", v, roundToInt(v));
    }
}

// The rules' frame on the scalar step: every particle in ascending number, then the largest speed.
int32_t scalarFrame(ParticleField& field) {
    int32_t reference = 0;
    for (int32_t i = 0; i < field.config.particleCount; ++i) {
        stepParticle(field, i);
        reference = std::max(reference, particleSpeed(field, i));
    }
    return reference;
}

// The blue level a page's pixel shows: a web page holds the canvas's R, G, B, A bytes, a
// desktop page 0x00RRGGBB, so every target's digest compares the same levels. A pixel that is
// no blue level goes in whole, above every level, and changes the digest.
uint64_t shownLevel(uint32_t pixel) {
    constexpr int shift = __builtin_ctz(bluePixel(1) ^ bluePixel(0));
    const uint32_t level = (pixel ^ blackPixel) >> shift;
    return level <= 255 && bluePixel(level) == pixel ? level : uint64_t{1} << 32 | pixel;
}

// Plain memory pages for drawParticles.
struct Pages {
    std::vector<uint32_t> memory = std::vector<uint32_t>(800 * 600, blackPixel);
    DisplayService display;
    DrawnPixels drawn = makeDrawnPixels(FieldConfig{}.particleCount);
    Pages() {
        display.width = 800;
        display.height = 600;
        display.pages[0] = memory.data();
        display.pages[1] = memory.data();
    }
    // Draws, digests the pixels drawn in the order drawn, erases.
    uint64_t drawDigest(const ParticleField& field, int32_t reference) {
        drawParticles(display, field, reference, drawn);
        Digest d;
        for (int32_t k = 0; k < drawn.count; ++k) {
            d.add(drawn.index[k]);
            d.add(shownLevel(memory[static_cast<std::size_t>(drawn.index[k])]));
        }
        eraseParticles(display, drawn);
        return d.value;
    }
};

bool sameState(const ParticleField& a, const ParticleField& b) {
    const auto bytes = static_cast<std::size_t>(a.config.particleCount) * sizeof(float);
    return std::memcmp(a.posX.get(), b.posX.get(), bytes) == 0 && std::memcmp(a.posY.get(), b.posY.get(), bytes) == 0 &&
           std::memcmp(a.velX.get(), b.velX.get(), bytes) == 0 && std::memcmp(a.velY.get(), b.velY.get(), bytes) == 0;
}

// The frames on the rules' scalar frame, on stepField and on every path this build has and
// this CPU runs; the paths are named only where they differ from the scalar frame, so that
// every target prints the same.
void printFrames(Pages& pages) {
    ParticleField scalar = initField(FieldConfig{});
    ParticleField fastest = initField(FieldConfig{});
    std::vector<StepPath> paths;
    std::vector<ParticleField> onPath;
    for (StepPath path : allStepPaths) {
        if (stepPathAvailable(path)) {
            paths.push_back(path);
            onPath.push_back(initField(FieldConfig{}));
        }
    }
    for (int32_t frame = 1; frame <= 120; ++frame) {
        const int32_t scalarReference = scalarFrame(scalar);
        const int32_t reference = stepField(fastest);
        std::string differing;
        for (std::size_t k = 0; k < paths.size(); ++k) {
            if (stepFieldOn(onPath[k], paths[k]) != scalarReference || !sameState(onPath[k], scalar)) {
                differing = differing + " " + stepPathName(paths[k]);
            }
        }
        std::printf("frame %" PRId32 ": reference %" PRId32 " (scalar %" PRId32 "), state %016" PRIx64
                    " (scalar %016" PRIx64 "), drawn %016" PRIx64 ", paths unlike the scalar frame:%s\n",
                    frame, reference, scalarReference, stateDigest(fastest), stateDigest(scalar),
                    pages.drawDigest(fastest, reference), differing.empty() ? " none" : differing.c_str());
    }
}

// Every speed 0 .. reference + reference / 8 at small references, the speeds around each of
// the 512 halves at large ones; stored so that the floats hold the speed exactly, one pixel each.
void printColours(Pages& pages) {
    for (int32_t reference : {728, 25088, 27864, 512, 1, 3, 255, 1 << 30, 2147483647}) {
        std::vector<int64_t> speeds;
        if (reference <= 30000) {
            for (int64_t s = 0; s <= reference + reference / 8; ++s) {
                speeds.push_back(s);
            }
        } else {
            for (int64_t k = 1; k < 512; ++k) {
                const int64_t half = k * reference / 512;
                speeds.insert(speeds.end(), {half - 1, half, half + 1});
            }
        }
        speeds.insert(speeds.end(), {int64_t{1} << 24, 4 * int64_t{reference}, 2147483647});
        speeds.erase(std::remove_if(speeds.begin(), speeds.end(), [](int64_t s) { return s > 2147483647; }),
                     speeds.end());
        FieldConfig config;
        config.particleCount = static_cast<int32_t>(speeds.size());
        ParticleField field = initField(config);
        Digest rule;
        for (std::size_t i = 0; i < speeds.size(); ++i) {
            field.posX[i] = static_cast<float>(4 * (i % 800));
            field.posY[i] = static_cast<float>((10 * (i / 800) + 2) / 3);  // the first y of its row
            field.velX[i] = static_cast<float>(speeds[i] - speeds[i] % 256);
            field.velY[i] = static_cast<float>(-(speeds[i] % 256));
            rule.add(speedColour(static_cast<int32_t>(speeds[i]), reference));
        }
        std::printf("colours at reference %" PRId32 ", %zu speeds: speedColour %016" PRIx64 ", drawn %016" PRIx64
                    "\n",
                    reference, speeds.size(), rule.value, pages.drawDigest(field, reference));
    }
    std::printf("speedColour(147, 25088) = %" PRIu32 ", speedColour(192, 728) = %" PRIu32 "\n",
                speedColour(147, 25088), speedColour(192, 728));
}

}  // namespace

int main() {
    std::fprintf(stderr, "step path: %s\n", stepPathName(fastestStepPath()));
    printRoundings();
    Pages pages;
    if (pages.drawn.capacity == 0) {
        std::fprintf(stderr, "exact_probe: out of memory\n");
        return 1;
    }
    printFrames(pages);
    printColours(pages);
    return 0;
}
