// step_timing - time per frame of every step path this build runs and of the plain reading of
// the rules, side by side on copies of the frame-1000 state, for builds without Google
// Benchmark (the web build under Node: node step_timing.js). Each round steps every copy one
// frame in turn; the states are compared bit for bit at the end, so the work is equal.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/side_by_side.h"
#include "field/field_model.h"
#include "field/motion_step.h"

namespace {

constexpr int startFrame = 1000;
constexpr int rounds = 500;

}  // namespace

int main() {
    const std::vector<StepPath> paths = availablePaths();
    ParticleField start = initField(FieldConfig{});
    if (!fieldAllocated(start)) {
        std::fprintf(stderr, "step_timing: out of memory\n");
        return 1;
    }
    for (int k = 0; k < startFrame; ++k) {
        stepFieldOn(start, StepPath::Scalar);
    }
    auto copyOf = [&] {
        ParticleField f = initField(FieldConfig{});
        const std::size_t bytes = static_cast<std::size_t>(start.config.particleCount) * sizeof(float);
        std::memcpy(f.posX.get(), start.posX.get(), bytes);
        std::memcpy(f.posY.get(), start.posY.get(), bytes);
        std::memcpy(f.velX.get(), start.velX.get(), bytes);
        std::memcpy(f.velY.get(), start.velY.get(), bytes);
        return f;
    };
    ParticleField plain = copyOf();
    std::vector<ParticleField> fields;
    for (std::size_t k = 0; k < paths.size(); ++k) {
        fields.push_back(copyOf());
    }
    using Clock = std::chrono::steady_clock;
    std::vector<double> seconds(paths.size() + 1, 0.0);
    volatile int32_t sink = 0;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        sink = stepPlainReading(plain);
        seconds[0] += std::chrono::duration<double>(Clock::now() - t0).count();
        for (std::size_t k = 0; k < paths.size(); ++k) {
            t0 = Clock::now();
            sink = stepFieldOn(fields[k], paths[k]);
            seconds[k + 1] += std::chrono::duration<double>(Clock::now() - t0).count();
        }
    }
    (void)sink;
    for (const ParticleField& f : fields) {
        if (!sameBits(plain, f)) {
            std::fprintf(stderr, "step_timing: the steps disagree, so the comparison is not of equal work\n");
            return 1;
        }
    }
    std::printf("%d frames from frame %d, fastest path: %s\n", rounds, startFrame, stepPathName(fastestStepPath()));
    std::printf("%-14s %9.4f ms\n", "plain reading", 1e3 * seconds[0] / rounds);
    for (std::size_t k = 0; k < paths.size(); ++k) {
        std::printf("%-14s %9.4f ms  %6.2f x plain  %6.2f x scalar\n", stepPathName(paths[k]),
                    1e3 * seconds[k + 1] / rounds, seconds[0] / seconds[k + 1], seconds[1] / seconds[k + 1]);
    }
    return 0;
}
