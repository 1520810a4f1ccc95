// counted_frames FILE [surface]: the program's own run (runAttractor, its own frame loop's
// frames), with the frames it has run counted in FILE: eight bytes, an unsigned count in this
// machine's byte order, in a mapping shared with the file, so that a test reads from outside,
// at any moment and without a system call in the loop, how many frames the field has been
// stepped and shown for. A window no one sees must leave the count where it is. With
// "surface" the display service is told to take SDL's window surface (on Wayland SDL's own
// path), as forced_presenter is.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/window_icon.h"
#include "display/run_attractor.h"

namespace {

std::atomic<uint64_t>* frameCount = nullptr;

void countedFrames(DisplayService& display, ParticleField& field, DrawnPixels& drawn, const char* /*name*/) {
    while (!runFrame(display, field, drawn)) {
        frameCount->fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool surface = argc == 3 && std::strcmp(argv[2], "surface") == 0;
    if (argc != 2 && !surface) {
        std::fprintf(stderr, "usage: counted_frames FILE [surface]\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, sizeof(uint64_t)) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    void* mapping = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mapping == MAP_FAILED) {
        std::perror(argv[1]);
        return 2;
    }
    static_assert(std::atomic<uint64_t>::is_always_lock_free, "the count is read from another process");
    frameCount = new (mapping) std::atomic<uint64_t>(0);
    RunRequest run;
    // The program's own name, title and icon: the window tests find the window by them.
    run.programName = "attractor";
    run.iconRgba = windowIconRgba;
    run.iconSize = windowIconSize;
    run.presenter = surface ? Presenter::WindowSurface : Presenter::Automatic;
    run.frames = countedFrames;
    return runAttractor(run);
}
