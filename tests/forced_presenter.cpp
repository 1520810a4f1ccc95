// forced_presenter surface|renderer: the program's own run, with the display service told
// which presenter to use, so the end-to-end window tests can run both paths on any machine
// (under Xvfb llvmpipe serves the renderer). It prints the presenter's name on stdout once
// the window is open. The program itself takes no options and leaves the choice to the
// service.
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
    if (argc != 2 || (std::strcmp(argv[1], "surface") != 0 && std::strcmp(argv[1], "renderer") != 0)) {
        std::fprintf(stderr, "usage: forced_presenter surface|renderer\n");
        return 2;
    }
    RunRequest run;
    // The program's own name, title and icon: the window tests find and check the window by them.
    run.programName = "attractor";
    run.iconRgba = windowIconRgba;
    run.iconSize = windowIconSize;
    run.presenter = std::strcmp(argv[1], "renderer") == 0 ? Presenter::Renderer : Presenter::WindowSurface;
    run.opened = announcePresenter;
    return runAttractor(run);
}
