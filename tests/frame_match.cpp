// frame_match SCREENSHOT.ppm [MAX-FRAMES]: checks a screenshot of the running program.
// Prints the number of lit pixels and whether all are pure blue, then which frame after
// start-up the picture is, pixel for pixel. Exit 0 only for an exact frame of pure blue.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "display/display_service.h"
#include "display/frame_loop.h"
#include "field/field_model.h"
#include "field/motion_step.h"

namespace {

int nextNumber(FILE* f) {
    int c = std::fgetc(f);
    for (;;) {
        while (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            c = std::fgetc(f);
        }
        if (c != '#') {
            break;
        }
        while (c != '\n' && c != EOF) {  // ImageMagick writes a comment line into the header
            c = std::fgetc(f);
        }
    }
    int value = 0;
    while (c >= '0' && c <= '9') {
        value = value * 10 + (c - '0');
        c = std::fgetc(f);
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: frame_match SCREENSHOT.ppm [MAX-FRAMES]\n");
        return 2;
    }
    const int maxFrames = argc > 2 ? std::atoi(argv[2]) : 5000;
    FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr || std::fgetc(f) != 'P' || std::fgetc(f) != '6') {
        std::fprintf(stderr, "frame_match: %s is not a binary PPM\n", argv[1]);
        return 2;
    }
    const int width = nextNumber(f);
    const int height = nextNumber(f);
    const int maxValue = nextNumber(f);
    if (width != 800 || height != 600 || maxValue != 255) {
        std::printf("size %dx%d max %d: not an 800x600 8-bit picture\n", width, height, maxValue);
        return 1;
    }
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    if (std::fread(rgb.data(), 1, rgb.size(), f) != rgb.size()) {
        std::fprintf(stderr, "frame_match: %s is truncated\n", argv[1]);
        return 2;
    }
    std::fclose(f);

    std::vector<uint32_t> shot(static_cast<std::size_t>(width) * height);
    long lit = 0;
    long notBlue = 0;
    for (std::size_t k = 0; k < shot.size(); ++k) {
        shot[k] = (uint32_t{rgb[3 * k]} << 16) | (uint32_t{rgb[3 * k + 1]} << 8) | rgb[3 * k + 2];
        lit += shot[k] != 0 ? 1 : 0;
        notBlue += shot[k] > 0xff ? 1 : 0;
    }
    std::printf("lit %ld\nnot-blue %ld\n", lit, notBlue);

    std::vector<uint32_t> page(shot.size());
    DisplayService pages;  // no window: drawing goes to plain memory
    pages.width = width;
    pages.height = height;
    pages.pages[0] = page.data();
    pages.pages[1] = page.data();
    ParticleField field = initField(FieldConfig{});
    for (int frame = 1; frame <= maxFrames; ++frame) {
        const int32_t reference = stepField(field);
        drawParticles(pages, field, reference);
        if (page == shot) {
            std::printf("frame %d\n", frame);
            return notBlue == 0 ? 0 : 1;
        }
        eraseParticles(pages, field, reference);
    }
    std::printf("frame none of the first %d\n", maxFrames);
    return 1;
}
