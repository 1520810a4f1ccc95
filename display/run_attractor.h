// run_attractor.h - the program's whole run: the field and the screen set up, frames until a
// keystroke, the close button or the display's loss, then a black window closed. main runs
// it, and so does the test program that forces a presenter, so the two cannot drift apart.
#pragma once

#include <cstdint>

#include "display/display_service.h"

struct RunRequest {
    // The window's title and the start of every line the run writes on stderr.
    const char* programName = "attractor";
    // The window's icon, iconSize x iconSize pixels of R, G, B, A bytes; none when null.
    const unsigned char* iconRgba = nullptr;
    int32_t iconSize = 0;
    Presenter presenter = Presenter::Automatic;
    // Called once the screen is open, before the first frame; none when null.
    void (*opened)(const DisplayService& display) = nullptr;
};

// Returns the process's exit status: 0 after a keystroke or close request, 1 where memory,
// the screen or the display failed (after one line on stderr naming the program).
int runAttractor(const RunRequest& request);
