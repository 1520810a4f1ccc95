// forced_presenter automatic|surface|renderer: the program's own run, with the display service
// told which presenter to use, so the end-to-end window tests can run each path on any machine
// (under Xvfb llvmpipe serves the renderer; on Wayland "surface" is SDL's own path instead of
// the program's buffers). It prints the presenter's name on stdout once the window is open.
// The program itself takes no options and leaves the choice to the service.
#include <cstdio>
#include <cstring>

#include "app/window_icon.h"
#include "display/run_attractor.h"

namespace {

void announcePresenter(const DisplayService& display) {
    std::printf("presenter: %s\n", presenterName(display));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* const names[] = {"automatic", "surface", "renderer"};
    const Presenter choices[] = {Presenter::Automatic, Presenter::WindowSurface, Presenter::Renderer};
    int chosen = -1;
    for (int k = 0; k < 3 && argc == 2; ++k) {
        chosen = std::strcmp(argv[1], names[k]) == 0 ? k : chosen;
    }
    if (chosen < 0) {
        std::fprintf(stderr, "usage: forced_presenter automatic|surface|renderer\n");
        return 2;
    }
    RunRequest run;
    // The program's own name, title and icon: the window tests find and check the window by them.
    run.programName = "attractor";
    run.iconRgba = windowIconRgba;
    run.iconSize = windowIconSize;
    run.presenter = choices[chosen];
    run.opened = announcePresenter;
    return runAttractor(run);
}
