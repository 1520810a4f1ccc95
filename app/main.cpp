// main.cpp - attractor: particles around an attractor on a torus, until a key is pressed.
#include <cstdio>
#include <string>

#include "app/program_name.h"
#include "app/window_icon.h"
#include "display/display_service.h"
#include "display/frame_loop.h"
#include "field/field_model.h"

int main(int /*argc*/, char** argv) {
    const std::string name = programName(argv[0]);

    // Set-up: the field, then the screen.
    ParticleField field = initField(FieldConfig{});
    if (!fieldAllocated(field)) {
        std::fprintf(stderr, "%s: not enough memory for %d particles\n", name.c_str(), field.config.particleCount);
        return 1;
    }
    DisplayService display;
    ScreenRequest request;
    request.width = field.config.screenWidth;
    request.height = field.config.screenHeight;
    request.title = name.c_str();
    request.programName = name.c_str();
#if !defined(__EMSCRIPTEN__)  // a web page has its own icon: the window icon's bytes stay out of the download
    request.iconRgba = windowIconRgba;
    request.iconSize = windowIconSize;
#endif
    std::string error;
    if (!openScreen(display, request, error)) {
        std::fprintf(stderr, "%s: cannot open the screen: %s\n", name.c_str(), error.c_str());
        return 1;
    }
    setPages(display, 0, 1);
    DrawnPixels drawn = makeDrawnPixels(field.config.particleCount);
    if (drawn.capacity < field.config.particleCount) {
        closeScreen(display);
        std::fprintf(stderr, "%s: not enough memory for %d particles\n", name.c_str(), field.config.particleCount);
        return 1;
    }

    // Loop: until a keystroke or the close button, or the display goes away.
    runFrameLoop(display, field, drawn);
    if (!display.lost.empty()) {
        closeScreen(display);
        std::fprintf(stderr, "%s: lost the display: %s\n", name.c_str(), display.lost.c_str());
        return 1;
    }

    // Tear-down: a black window, then close.
    clearWorkPage(display);
    copyPage(display, 0, 1);
    closeScreen(display);
    return 0;
}
