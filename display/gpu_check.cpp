// gpu_check.cpp - whether a GPU could draw for the window, answered without loading GL.
//
// Creating a GL context to ask costs about 100 ms where GL turns out to be llvmpipe (it
// loads the driver and starts its threads), more than the rest of the start together. The
// clear cases are answered from the file system and one X request instead.
#include <X11/Xlib.h>
#include <glob.h>

#include "display/display_platform.h"
#include "display/window_system.h"

bool hasDevice(const char* pattern) {
    glob_t found{};
    const bool any = glob(pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any;
}

bool gpuMayDraw(SDL_Window* window) {
    if (!hasDevice("/dev/dri/renderD*")) {
        return false;  // no GPU the kernel knows of: any GL here is software
    }
    SDL_SysWMinfo wm;
    if (windowSystemInfo(window, SDL_SYSWM_X11, wm)) {
        // Without DRI3 or DRI2 the X server gives clients no direct rendering (Xvfb, VNC,
        // ssh -X), so GL could only be software or indirect.
        int opcode = 0;
        int event = 0;
        int error = 0;
        Display* x = wm.info.x11.display;
        return XQueryExtension(x, "DRI3", &opcode, &event, &error) == True ||
               XQueryExtension(x, "DRI2", &opcode, &event, &error) == True;
    }
    return true;
}
