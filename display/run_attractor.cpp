// run_attractor.cpp - set-up, loop and tear-down, in that order, as the program runs them.
#include "display/run_attractor.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "display/utf8_text.h"

namespace {

// Where memory runs out, operator new would throw, and with none left even for the exception
// libstdc++ ends the process with "terminate called without an active exception" and an
// abort. The one line is written instead; it is made before it can be needed.
char outOfMemoryLine[512];

void outOfMemory() {
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, outOfMemoryLine, std::strlen(outOfMemoryLine));
    _exit(1);
}

}  // namespace

int finishRun(DisplayService& display, const char* name) {
    if (!display.lost.empty()) {
        closeScreen(display);
        std::fprintf(stderr, "%s: lost the display: %s\n", name, escapedText(display.lost.c_str()).c_str());
        return 1;
    }
    clearWorkPage(display);
    copyPage(display, 0, 1);
    closeScreen(display);
    return 0;
}

int runAttractor(const RunRequest& run) {
    const char* const name = run.programName;
    // Joined by hand: snprintf would bring printf's string output into the web build.
    static constexpr char notEnough[] = ": not enough memory\n";
    const std::size_t nameBytes = std::min(std::strlen(name), sizeof outOfMemoryLine - sizeof notEnough);
    std::memcpy(outOfMemoryLine, name, nameBytes);
    std::memcpy(outOfMemoryLine + nameBytes, notEnough, sizeof notEnough);
    std::set_new_handler(outOfMemory);

    // Set-up: the field, then the screen.
    ParticleField field = initField(FieldConfig{});
    if (!fieldAllocated(field)) {
        std::fprintf(stderr, "%s: not enough memory for %d particles\n", name, field.config.particleCount);
        return 1;
    }
    DisplayService display;
    ScreenRequest request;
    request.width = field.config.screenWidth;
    request.height = field.config.screenHeight;
    request.title = name;
    request.programName = name;
    request.iconRgba = run.iconRgba;
    request.iconSize = run.iconSize;
    request.presenter = run.presenter;
    std::string error;
    if (!openScreen(display, request, error)) {
        // The reason may quote DISPLAY or WAYLAND_DISPLAY, which may hold anything.
        std::fprintf(stderr, "%s: cannot open the screen: %s\n", name, escapedText(error.c_str()).c_str());
        return 1;
    }
    setPages(display, 0, 1);
    letWorkPageMove(display);  // the loop erases what it draws
    DrawnPixels drawn = makeDrawnPixels(field.config.particleCount);
    if (drawn.capacity < field.config.particleCount) {
        closeScreen(display);
        std::fprintf(stderr, "%s: not enough memory for %d particles\n", name, field.config.particleCount);
        return 1;
    }
    if (run.opened != nullptr) {
        run.opened(display);
    }

    // Loop: until a keystroke or the close button, or the display goes away.
    if (run.frames != nullptr) {
        run.frames(display, field, drawn, name);
    } else {
        runFrameLoop(display, field, drawn);
    }

    // Tear-down.
    return finishRun(display, name);
}
