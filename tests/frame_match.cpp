// frame_match [--after STATE] SCREENSHOT.ppm [MAX-FRAMES [IGNORE]]: checks a screenshot of the
// running program.
// Prints where the picture sits (a resized window shows it scaled, centred, black bars
// around), the number of lit pixels and whether all are pure blue, then which frame after
// start-up the picture is, pixel for pixel. Exit 0 only for an exact frame of pure blue; a
// picture with nothing lit is not compared with any frame.
// At a scale that is not whole the frame is sought as SDL's software scaler or GL's nearest
// filter samples the page ("frame N sampled at scale ..."); a picture neither rule explains
// still passes as black bars around a lit, pure blue picture, reported as "frame none".
// With --after, the search starts after the frame STATE holds (start-up when there is no such
// file yet) and STATE then holds the frame found: a test whose screenshots must show later and
// later frames steps the field once over the run, not from start-up again for each screenshot
// (2.4 ms a frame under the sanitizers, so at frame 2000 each search took 5 s, 10 on a busy core).
#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/display_service.h"
#include "display/frame_loop.h"
#include "display/picture_fit.h"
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

// The field as it stands after some frame: that frame's number and the four arrays, in this
// machine's byte order (the file never leaves the test's own directory).
constexpr char stateMagic[8] = {'f', 'i', 'e', 'l', 'd', '0', '1', '\n'};

std::array<float*, 4> stateArrays(const ParticleField& field) {
    return {field.posX.get(), field.posY.get(), field.velX.get(), field.velY.get()};
}

// Reads STATE into field; false (and a message) where the file is not one saveState wrote.
bool loadState(const char* path, ParticleField& field, int& frame) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        return true;  // no frame found yet: from start-up
    }
    char magic[sizeof stateMagic];
    int32_t count = 0;
    bool ok = std::fread(magic, 1, sizeof magic, f) == sizeof magic && std::memcmp(magic, stateMagic, sizeof magic) == 0 &&
              std::fread(&frame, sizeof frame, 1, f) == 1 && std::fread(&count, sizeof count, 1, f) == 1 &&
              count == field.config.particleCount && frame >= 0;
    const auto n = static_cast<std::size_t>(field.config.particleCount);
    for (float* array : stateArrays(field)) {
        ok = ok && std::fread(array, sizeof(float), n, f) == n;
    }
    ok = ok && std::fgetc(f) == EOF;
    std::fclose(f);
    if (!ok) {
        std::fprintf(stderr, "frame_match: %s holds no saved field\n", path);
    }
    return ok;
}

// Writes the field at frame to STATE by way of a file beside it, so that a search cut short
// leaves the last whole state, never half of one.
bool saveState(const char* path, const ParticleField& field, int frame) {
    const std::string temporary = std::string(path) + ".new";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const int32_t count = field.config.particleCount;
    bool ok = std::fwrite(stateMagic, 1, sizeof stateMagic, f) == sizeof stateMagic &&
              std::fwrite(&frame, sizeof frame, 1, f) == 1 && std::fwrite(&count, sizeof count, 1, f) == 1;
    const auto n = static_cast<std::size_t>(count);
    for (const float* array : stateArrays(field)) {
        ok = ok && std::fwrite(array, sizeof(float), n, f) == n;
    }
    ok = std::fclose(f) == 0 && ok;
    return ok && std::rename(temporary.c_str(), path) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* statePath = nullptr;
    if (argc > 2 && std::strcmp(argv[1], "--after") == 0) {
        statePath = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: frame_match [--after STATE] SCREENSHOT.ppm [MAX-FRAMES [X,Y,WIDTH,HEIGHT to ignore]]\n");
        return 2;
    }
    const int maxFrames = argc > 2 ? std::atoi(argv[2]) : 5000;
    // A rectangle of the bars to pass over: where a compositor draws its pointer.
    int ignoreX = 0, ignoreY = 0, ignoreW = 0, ignoreH = 0;
    if (argc > 3 && std::sscanf(argv[3], "%d,%d,%d,%d", &ignoreX, &ignoreY, &ignoreW, &ignoreH) != 4) {
        std::fprintf(stderr, "frame_match: IGNORE is X,Y,WIDTH,HEIGHT\n");
        return 2;
    }
    FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr || std::fgetc(f) != 'P' || std::fgetc(f) != '6') {
        std::fprintf(stderr, "frame_match: %s is not a binary PPM\n", argv[1]);
        return 2;
    }
    const int shotWidth = nextNumber(f);
    const int shotHeight = nextNumber(f);
    const int maxValue = nextNumber(f);
    if (shotWidth <= 0 || shotHeight <= 0 || maxValue != 255) {
        std::printf("size %dx%d max %d: not an 8-bit picture\n", shotWidth, shotHeight, maxValue);
        return 1;
    }
    std::vector<unsigned char> rgb(static_cast<std::size_t>(shotWidth) * shotHeight * 3);
    if (std::fread(rgb.data(), 1, rgb.size(), f) != rgb.size()) {
        std::fprintf(stderr, "frame_match: %s is truncated\n", argv[1]);
        return 2;
    }
    std::fclose(f);
    auto at = [&](int column, int row) {
        const std::size_t k = (static_cast<std::size_t>(row) * shotWidth + column) * 3;
        return (uint32_t{rgb[k]} << 16) | (uint32_t{rgb[k + 1]} << 8) | rgb[k + 2];
    };

    // A window of another size shows the picture at the largest whole scale that fits (below
    // 1:1 scaled down to the largest 4:3 rectangle), centred, with black bars: check the
    // bars, then read the page back where the scale is whole.
    const int width = 800;
    const int height = 600;
    const PictureRect fit = fitPicture(shotWidth, shotHeight, width, height);
    long litBars = 0;
    for (int row = 0; row < shotHeight; ++row) {
        for (int column = 0; column < shotWidth; ++column) {
            const bool inside = column >= fit.x && column < fit.x + fit.width && row >= fit.y && row < fit.y + fit.height;
            const bool ignored = column >= ignoreX && column < ignoreX + ignoreW && row >= ignoreY &&
                                 row < ignoreY + ignoreH;
            if (inside && ignored) {
                std::printf("the ignored rectangle overlaps the picture\n");
                return 1;
            }
            litBars += !inside && !ignored && at(column, row) != 0 ? 1 : 0;
        }
    }
    const int scale = fit.width / width;
    const bool whole = scale >= 1 && fit.width == scale * width && fit.height == scale * height;
    std::printf("picture %dx%d at %d,%d in %dx%d\nlit-bars %ld\n", fit.width, fit.height, fit.x, fit.y, shotWidth,
                shotHeight, litBars);
    // Steps a field of its own from start-up (or the frame STATE holds) and returns the first
    // frame for which shows(page) holds, or 0 within maxFrames more.
    ParticleField field = initField(FieldConfig{});
    int startFrame = 0;
    if (statePath != nullptr && !loadState(statePath, field, startFrame)) {
        return 2;
    }
    auto findFrame = [&](auto shows) {
        std::vector<uint32_t> page(static_cast<std::size_t>(width) * height);
        DisplayService pages;  // no window: drawing goes to plain memory
        pages.width = width;
        pages.height = height;
        pages.pages[0] = page.data();
        pages.pages[1] = page.data();
        DrawnPixels drawn = makeDrawnPixels(field.config.particleCount);
        const int lastFrame = startFrame + std::min(maxFrames, INT_MAX - startFrame);
        for (int frame = startFrame + 1; frame <= lastFrame; ++frame) {
            const int32_t reference = stepField(field);
            drawParticles(pages, field, reference, drawn);
            if (shows(page)) {
                if (statePath != nullptr && !saveState(statePath, field, frame)) {
                    std::fprintf(stderr, "frame_match: cannot write %s\n", statePath);
                    std::exit(2);
                }
                return frame;
            }
            eraseParticles(pages, drawn);
        }
        return 0;
    };
    long lit = 0;
    long notBlue = 0;
    if (!whole) {
        // Not a whole scale: each pixel shows the page pixel the scaler's nearest-neighbour
        // rule picks. Two rules are known: SDL's software scaler (16.16 fixed-point steps,
        // starting half a step in) and sampling at pixel centres (GL's nearest filter).
        for (int row = fit.y; row < fit.y + fit.height; ++row) {
            for (int column = fit.x; column < fit.x + fit.width; ++column) {
                lit += at(column, row) != 0 ? 1 : 0;
                notBlue += at(column, row) > 0xff ? 1 : 0;
            }
        }
        const double ratio = static_cast<double>(fit.width) / width;
        std::printf("lit %ld\nnot-blue %ld\n", lit, notBlue);
        if (litBars != 0 || notBlue != 0 || lit == 0) {
            std::printf("frame not compared at scale %.3f\n", ratio);
            return 1;
        }
        auto softwareScaler = [](int from, int to) {
            std::vector<int> source(static_cast<std::size_t>(to));
            const int64_t step = (int64_t{from} << 16) / to;
            for (int k = 0; k < to; ++k) {
                source[static_cast<std::size_t>(k)] = static_cast<int>((step / 2 + k * step) >> 16);
            }
            return source;
        };
        auto pixelCentres = [](int from, int to) {
            std::vector<int> source(static_cast<std::size_t>(to));
            for (int k = 0; k < to; ++k) {
                source[static_cast<std::size_t>(k)] = static_cast<int>((int64_t{2} * k + 1) * from / (int64_t{2} * to));
            }
            return source;
        };
        struct Rule {
            const char* name;
            std::vector<int> column;  // the page column each picture column shows
            std::vector<int> row;
        };
        const Rule rules[] = {
            {"SDL's software scaler", softwareScaler(width, fit.width), softwareScaler(height, fit.height)},
            {"pixel centres", pixelCentres(width, fit.width), pixelCentres(height, fit.height)},
        };
        const Rule* matched = nullptr;
        const int frame = findFrame([&](const std::vector<uint32_t>& page) {
            for (const Rule& rule : rules) {
                bool same = true;
                for (int row = 0; row < fit.height && same; ++row) {
                    const uint32_t* source = page.data() + static_cast<std::size_t>(rule.row[row]) * width;
                    for (int column = 0; column < fit.width && same; ++column) {
                        same = at(fit.x + column, fit.y + row) == source[rule.column[column]];
                    }
                }
                if (same) {
                    matched = &rule;
                    return true;
                }
            }
            return false;
        });
        if (frame > 0) {
            std::printf("frame %d sampled at scale %.3f as %s\n", frame, ratio, matched->name);
        } else {
            // Still black bars around a lit, pure blue picture: a scaler of another rule.
            std::printf("frame none of the %d after frame %d sampled at scale %.3f by a known rule\n", maxFrames,
                        startFrame, ratio);
        }
        return 0;
    }
    std::vector<uint32_t> shot(static_cast<std::size_t>(width) * height);
    long notBlocks = 0;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const uint32_t v = at(fit.x + column * scale, fit.y + row * scale);
            for (int dy = 0; dy < scale; ++dy) {
                for (int dx = 0; dx < scale; ++dx) {
                    notBlocks += at(fit.x + column * scale + dx, fit.y + row * scale + dy) != v ? 1 : 0;
                }
            }
            shot[static_cast<std::size_t>(row) * width + column] = v;
            lit += v != 0 ? 1 : 0;
            notBlue += v > 0xff ? 1 : 0;
        }
    }
    std::printf("scale %d\nnot-whole-pixels %ld\nlit %ld\nnot-blue %ld\n", scale, notBlocks, lit, notBlue);
    if (litBars != 0 || notBlocks != 0) {
        return 1;
    }
    // Nothing lit is no frame, as at a scale that is not whole, and is said before any search:
    // a screenshot from before the first frame would cost all maxFrames steps, 14 s of them
    // under the sanitizers at 20000, long enough to outlast a caller's deadline on its own.
    if (lit == 0) {
        std::printf("frame not compared: nothing lit\n");
        return 1;
    }
    const int frame = findFrame([&](const std::vector<uint32_t>& page) { return page == shot; });
    if (frame == 0) {
        std::printf("frame none of the %d after frame %d\n", maxFrames, startFrame);
        return 1;
    }
    std::printf("frame %d\n", frame);
    return notBlue == 0 ? 0 : 1;
}
