// browser_frames.h - the frame loop in a web page: the browser calls each frame.
//
// A page's thread, the Worker's included, must not block, and unwinding the loop to the
// browser at every wait (Asyncify) costs every frame. Instead each animation frame of the
// browser runs one frame of the loop and returns; the frame that ends the run is followed by
// the tear-down. The run's set-up stays on the stack of its caller, which this leaves without
// unwinding it, so the set-up's objects outlive it.
#pragma once

#include "display/run_attractor.h"

// Frames of runFrame at the browser's animation frames until one asks the loop to end, then
// finishRun(display, name): a run's frames (RunRequest::frames) in a page. Returns to the
// browser's event loop, never to the caller.
[[noreturn]] void runFramesInBrowser(DisplayService& display, ParticleField& field, DrawnPixels& drawn,
                                     const char* name);
