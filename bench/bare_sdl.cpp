// bare_sdl: the least an SDL2 program does to show a CPU picture every retrace, for script/bench
// to set the program's figures beside. Not part of the product.
//
// bare_window.h's window, its surface lit at one corner pixel once, as the program's first
// frame is, then every 1/60 s: present the unchanged surface, poll the events.
#include "bare_window.h"

int main(int, char**) {
    bare::Window w;
    if (!bare::open("bare_sdl", w)) {
        return 1;
    }
    w.pixels[0] = 0x0000ff;
    bare::run(w, [](long) {}, [](long) {});
    bare::close(w);
    return 0;
}
