// window_placement.cpp - the window's size and place before it is first shown: the scale the
// desktop asks for, the room its screen has, the frame the window system puts around it
// (window_frame.h; the X11 and Windows answers are in files of their own).
//
// Everything is settled while the window is still hidden, so the user never sees it jump.
#include <algorithm>

#include "display/display_platform.h"
#include "display/window_frame.h"
#include "display/window_size.h"

void placeWindow(SDL_Window* window, int32_t pageWidth, int32_t pageHeight, int32_t scale) {
    const WindowFrame frame = windowFrame(window);
    SDL_Rect usable{};
    const int index = SDL_GetWindowDisplayIndex(window);
    if (index < 0 || SDL_GetDisplayUsableBounds(index, &usable) != 0 || usable.w <= 0 || usable.h <= 0) {
        usable = {0, 0, 0, 0};  // unknown: the size as asked, the place SDL chose
    }
    const int32_t roomWidth = usable.w - frame.left - frame.right;
    const int32_t roomHeight = usable.h - frame.top - frame.bottom;
    const WindowSize size = chooseWindowSize(pageWidth, pageHeight, scale, usable.w > 0 ? roomWidth : 0,
                                             usable.h > 0 ? roomHeight : 0);
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    if (size.width != width || size.height != height) {
        SDL_SetWindowSize(window, size.width, size.height);
    }
    if (usable.w > 0) {
        // Centred in the usable area, frame included: where the window is as large as the room
        // the frame's top-left is the area's, title bar and its buttons on the screen. SDL 2
        // on X11 knows no frame yet, so the place it moves the window to is where the frame
        // goes (the managers' default, north-west gravity); where SDL places the client area
        // (SDL 3, Windows) it is given the client area's.
        const int32_t outerWidth = size.width + frame.left + frame.right;
        const int32_t outerHeight = size.height + frame.top + frame.bottom;
        int32_t left = usable.x + std::max(0, (usable.w - outerWidth) / 2);
        int32_t top = usable.y + std::max(0, (usable.h - outerHeight) / 2);
        if (placesClientArea()) {
            left += frame.left;
            top += frame.top;
        }
        SDL_SetWindowPosition(window, left, top);
    }
}
