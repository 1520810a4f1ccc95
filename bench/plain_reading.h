// plain_reading.h - the motion step as a plain, literal reading of the rules, written apart
// from the project's code: one loop, plain int arithmetic, sqrt in double. As a competent
// plain reading would, it converts the stored whole numbers with casts (exact for them), the
// roots with + 0.5 (a root of a whole number never meets a tie) and only the position, where
// ties to even matter, with lrint. The benchmarks time every step path against it in the
// same run and check that it gave the same bits, so the comparison is of equal work.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

inline int32_t plainReadingStep(float* posX, float* posY, float* velX, float* velY, int32_t count, int32_t ax,
                                int32_t ay, int32_t strength, int32_t w, int32_t h, int32_t scale) {
    int32_t reference = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = static_cast<int32_t>(posX[i]);
        const int32_t y = static_cast<int32_t>(posY[i]);
        int32_t vx = static_cast<int32_t>(velX[i]);
        int32_t vy = static_cast<int32_t>(velY[i]);
        const int32_t sx = ax >= x ? 1 : -1;
        const int32_t sy = ay >= y ? 1 : -1;
        const int32_t dx = std::abs(ax - x);
        const int32_t dy = std::abs(ay - y);
        const int32_t ix[4] = {dx, w - dx, w - dx, dx};
        const int32_t iy[4] = {dy, dy, h - dy, h - dy};
        const int32_t gx[4] = {sx, -sx, -sx, sx};
        const int32_t gy[4] = {sy, sy, -sy, -sy};
        for (int k = 0; k < 4; ++k) {
            const int32_t d = static_cast<int32_t>(std::sqrt(static_cast<double>(ix[k] * ix[k] + iy[k] * iy[k])) + 0.5);
            if (d != 0) {
                vx += strength * ((dx * dx) / d) * gx[k];
                vy += strength * ((dy * dy) / d) * gy[k];
            }
        }
        velX[i] = static_cast<float>(vx);
        velY[i] = static_cast<float>(vy);
        int32_t nx = static_cast<int32_t>(std::lrint(x + vx / static_cast<double>(scale))) % w;
        int32_t ny = static_cast<int32_t>(std::lrint(y + vy / static_cast<double>(scale))) % h;
        if (nx < 0) {
            nx += w;
        }
        if (ny < 0) {
            ny += h;
        }
        posX[i] = static_cast<float>(nx);
        posY[i] = static_cast<float>(ny);
        const int32_t s = static_cast<int32_t>(std::fabs(velX[i]) + std::fabs(static_cast<double>(velY[i])));
        if (s > reference) {
            reference = s;
        }
    }
    return reference;
}
