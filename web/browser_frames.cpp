// browser_frames.cpp - each animation frame of the browser runs one frame of the loop.
#include "web/browser_frames.h"

#include <emscripten.h>
#include <emscripten/eventloop.h>

namespace {

// What the frames work on: the set-up's objects, still on the stack the run left (one run
// per page).
struct BrowserRun {
    DisplayService* display = nullptr;
    ParticleField* field = nullptr;
    DrawnPixels* drawn = nullptr;
    const char* name = nullptr;
};
BrowserRun run;

// clang-format off
EM_JS(void, requestFrames, (), {
    const frame = () => {
        if (!_attractorFrame()) {
            requestAnimationFrame(frame);
        }
    };
    requestAnimationFrame(frame);
});
// clang-format on

}  // namespace

// Called by requestFrames at each animation frame; true once the run has ended.
extern "C" EMSCRIPTEN_KEEPALIVE bool attractorFrame() {
    if (!runFrame(*run.display, *run.field, *run.drawn)) {
        return false;
    }
    finishRun(*run.display, run.name);
    return true;
}

void runFramesInBrowser(DisplayService& display, ParticleField& field, DrawnPixels& drawn, const char* name) {
    run = BrowserRun{&display, &field, &drawn, name};
    requestFrames();
    // Leaves main without returning from it: its stack, and the set-up on it, stay as they are.
    emscripten_unwind_to_js_event_loop();
}
