// stray_fault: opens the program's screen as the program does, says "open" on stdout, and on
// a line from stdin faults: a store to a page mapped with no access. The display service
// takes a fault on Wayland for SDL's once the compositor has hung up; this one comes while
// the compositor is still there, and must crash as any other fault would, not be reported as
// a lost display.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "display/display_service.h"

int main() {
    DisplayService display;
    ScreenRequest request;
    std::string error;
    if (!openScreen(display, request, error)) {
        std::fprintf(stderr, "stray_fault: %s\n", error.c_str());
        return 2;
    }
    void* const page = mmap(nullptr, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE,
                            MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        std::fprintf(stderr, "stray_fault: cannot map a page\n");
        return 2;
    }
    std::printf("open\n");
    std::fflush(stdout);
    char line[16];
    if (std::fgets(line, sizeof line, stdin) != nullptr) {
        *static_cast<volatile int*>(page) = 1;
    }
    closeScreen(display);
    return 0;
}
