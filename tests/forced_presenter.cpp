// forced_presenter surface|renderer: the program's own set-up, loop and tear-down, with the
// display service told which presenter to use, so the end-to-end window tests can run both
// paths on any machine (under Xvfb llvmpipe serves the renderer). The program itself takes
// no options and leaves the choice to the service.
#include <cstdio>
#include <cstring>
#include <string>

#include "display/display_service.h"
#include "display/frame_loop.h"
#include "field/field_model.h"

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "surface") != 0 && std::strcmp(argv[1], "renderer") != 0)) {
        std::fprintf(stderr, "usage: forced_presenter surface|renderer\n");
        return 2;
    }
    ParticleField field = initField(FieldConfig{});
    DisplayService display;
    ScreenRequest request;
    request.presenter = std::strcmp(argv[1], "renderer") == 0 ? Presenter::Renderer : Presenter::WindowSurface;
    std::string error;
    if (!fieldAllocated(field) || !openScreen(display, request, error)) {
        std::fprintf(stderr, "forced_presenter: cannot open the screen: %s\n", error.c_str());
        return 1;
    }
    std::printf("presenter: %s\n", presenterName(display));
    std::fflush(stdout);
    setPages(display, 0, 1);
    DrawnPixels drawn = makeDrawnPixels(field.config.particleCount);
    if (drawn.capacity < field.config.particleCount) {
        std::fprintf(stderr, "forced_presenter: out of memory\n");
        return 1;
    }
    runFrameLoop(display, field, drawn);
    clearWorkPage(display);
    copyPage(display, 0, 1);
    closeScreen(display);
    return 0;
}
