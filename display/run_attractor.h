// run_attractor.h - the program's whole run: the field and the screen set up, frames until a
// keystroke, the close button or the display's loss, then a black window closed. main runs
// it, and so does the test program that forces a presenter, so the two cannot drift apart.
#pragma once

#include <cstdint>

#include "display/display_service.h"
#include "display/frame_loop.h"
#include "field/field_model.h"

// The frames of a run, from the first until a keystroke or close request. runFrameLoop where
// none is given; a web page, which must not block, gives one that hands each frame to the
// browser and never returns: its last frame ends the run with finishRun itself.
using RunFrames = void (*)(DisplayService& display, ParticleField& field, DrawnPixels& drawn, const char* name);

struct RunRequest {
    // The window's title and the start of every line the run writes on stderr.
    const char* programName = "attractor";
    // The window's icon, iconSize x iconSize pixels of R, G, B, A bytes; none when null.
    const unsigned char* iconRgba = nullptr;
    int32_t iconSize = 0;
    Presenter presenter = Presenter::Automatic;
    // Called once the screen is open, before the first frame; none when null.
    void (*opened)(const DisplayService& display) = nullptr;
    RunFrames frames = nullptr;
};

// Returns the process's exit status: 0 after a keystroke or close request, 1 where memory,
// the screen or the display failed (after one line on stderr naming the program).
int runAttractor(const RunRequest& request);

// The run's tear-down after its last frame: a black window, then closed, or the line saying
// the display was lost. Returns the exit status as runAttractor does.
int finishRun(DisplayService& display, const char* name);
