// run_attractor.cpp - set-up, loop and tear-down, in that order, as the program runs them.
#include "display/run_attractor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "display/failure_line.h"
#include "display/utf8_text.h"

namespace {

// Where memory runs out, operator new would throw, and with none left even for the exception
// libstdc++ ends the process with "terminate called without an active exception" and an
// abort. The one line is written instead; it is made before it can be needed.
char outOfMemoryLine[512];
const char* outOfMemoryName = "attractor";

void outOfMemory() {
    sayFailureLine(outOfMemoryName, outOfMemoryLine, std::strlen(outOfMemoryLine));
    std::_Exit(1);
}

// The run's one line on failure (failure_line.h: on stderr, or in a message box), then status 1.
int failWith(const char* name, const std::string& what) {
    const std::string line = std::string(name) + ": " + what + "\n";
    sayFailureLine(name, line.c_str(), line.size());
    return 1;
}

}  // namespace

int finishRun(DisplayService& display, const char* name) {
    if (!display.lost.empty()) {
        closeScreen(display);
        return failWith(name, "lost the display: " + escapedText(display.lost.c_str()));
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
    outOfMemoryName = name;
    std::set_new_handler(outOfMemory);

    // Set-up: the field, then the screen.
    ParticleField field = initField(FieldConfig{});
    if (!fieldAllocated(field)) {
        return failWith(name, "not enough memory for " + std::to_string(field.config.particleCount) + " particles");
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
        return failWith(name, "cannot open the screen: " + escapedText(error.c_str()));
    }
    setPages(display, 0, 1);
    letWorkPageMove(display);  // the loop erases what it draws
    DrawnPixels drawn = makeDrawnPixels(field.config.particleCount);
    if (drawn.capacity < field.config.particleCount) {
        closeScreen(display);
        return failWith(name, "not enough memory for " + std::to_string(field.config.particleCount) + " particles");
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
