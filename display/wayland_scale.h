// wayland_scale.h - the desktop's scale under the window, for the program's own Wayland buffers
// where SDL does not follow it.
//
// SDL 2 before 2.28 reads each output once, when it first sees it: a scale changed later is
// never seen, and at a fractional scale SDL's own viewport crops the surface to the size that
// first scale gave. There the window is made without SDL's HiDPI (so SDL keeps no viewport and
// sets no scale of its own), and the presenter keeps its own record of the outputs: each
// one's whole scale, and from xdg-output its fractional one (its mode over its logical size).
// The output under the window is the one SDL last saw the window enter; SDL numbers the
// outputs in the order the compositor announced them, as this record does.
#pragma once

#include <wayland-client.h>

#include <cstdint>

struct SDL_Window;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;
struct wp_viewporter;
struct wp_viewport;

// A scale as a fraction of whole numbers: 3/2 at 150 %.
struct DeviceScale {
    int32_t numerator = 1;
    int32_t denominator = 1;
};

struct WaylandOutput {
    uint32_t name = 0;  // the registry's name for the global
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    int32_t scale = 1;  // wl_output's whole scale
    int32_t transform = 0;
    int32_t modeWidth = 0;  // the current mode, in device pixels as the hardware has them
    int32_t modeHeight = 0;
    int32_t logicalWidth = 0;  // from xdg-output: the size in the compositor's units; 0 unknown
    int32_t logicalHeight = 0;
    bool removed = false;  // its global is gone; the proxy stays until SDL's surface has gone
};

struct WaylandScale {
    // Outputs beyond these are not followed. A removed one keeps its place: the compositor
    // may still name it in an enter or leave event for SDL's surface, and SDL 2 does not
    // expect a null output there, which the proxy's destruction would make of it.
    static constexpr int most = 16;
    WaylandOutput outputs[most];
    int count = 0;  // places taken, removed ones among them
    zxdg_output_manager_v1* xdgOutputs = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_viewport* viewport = nullptr;  // on SDL's surface, created when first needed
    int32_t destinationWidth = -1;  // what the viewport was last given; -1: unset
    int32_t destinationHeight = -1;
};

// Whether SDL leaves the scale to the program's own buffers: SDL 2 before 2.28, as linked.
bool sdlMissesScaleChanges();

// From the registry's global and global_remove events, on the presenter's own queue. True where
// the global was one of these.
bool addScaleGlobal(WaylandScale& s, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
void removeScaleGlobal(WaylandScale& s, uint32_t name);

// The scale of the output under window; false where it is not known (SDL and this record do
// not yet agree on the outputs there are).
bool windowScale(const WaylandScale& s, SDL_Window* window, DeviceScale& scale);

// Sets what the viewport maps the buffer onto: the window's units, or (-1, -1) none, the
// buffer then being the surface at its buffer scale. False where a viewport is needed and the
// compositor offers none.
bool setViewportDestination(WaylandScale& s, wl_surface* surfaceOnQueue, int32_t width, int32_t height);

// Everything but the outputs' own proxies, which releaseOutputs destroys once SDL's surface
// has gone (see WaylandScale::most).
void destroyScale(WaylandScale& s);
void releaseOutputs(WaylandScale& s);
