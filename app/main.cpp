// main.cpp - attractor: particles around an attractor on a torus, until a key, the close
// button or SIGINT/SIGTERM ends it. The run itself is runAttractor's (display/run_attractor.h).
#include "app/program_file.h"
#include "app/program_name.h"
#include "app/window_icon.h"
#include "display/run_attractor.h"
#if defined(__EMSCRIPTEN__)
#include "web/browser_frames.h"
#endif

int main(int /*argc*/, char** argv) {
    const ProgramName name = makeProgramName(programFile(argv[0]));
    RunRequest run;
    run.programName = name.text;
#if !defined(__EMSCRIPTEN__)  // a web page has its own icon: the window icon's bytes stay out of the download
    run.iconRgba = windowIconRgba;
    run.iconSize = windowIconSize;
#else
    run.frames = runFramesInBrowser;  // a page must not block: the browser calls each frame
#endif
    return runAttractor(run);
}
