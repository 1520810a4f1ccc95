// wayland_scale.cpp - the outputs and their scales as the program's own Wayland buffers follow
// them (see wayland_scale.h), and the two protocols beyond libwayland's core that this needs,
// xdg-output (an output's size in the compositor's units) and viewporter (a buffer of device
// pixels shown on a surface of other units), spelt out here as wayland-scanner would write them.
#include "display/wayland_scale.h"

#include <SDL.h>

#include <cstring>
#include <numeric>

#include "display/sdl_version.h"
#include "display/window_size.h"

namespace {

// One entry is read for each argument in a message's signature, and null marks an argument that is
// no typed object. Four entries cover the longest signature here, "ffff"; a longer one would need
// more.
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr};

}  // namespace

// Declared ahead because the request tables below point to these interfaces, while their
// definitions point back to such tables. The extern also gives the const objects external linkage.
extern const wl_interface zxdg_output_v1_interface;
extern const wl_interface wp_viewport_interface;

namespace {

// Entries match the signature "no" place by place: the interface of the object being created, then
// that of the object passed in.
const wl_interface* getXdgOutputTypes[] = {&zxdg_output_v1_interface, &wl_output_interface};
// A message's place in its table is its opcode: destroy is 0 and get_xdg_output is 1, the numbers
// the marshalling calls below pass. Reordering a table would send the wrong request.
const wl_message xdgOutputManagerRequests[] = {{"destroy", "", noTypes}, {"get_xdg_output", "no", getXdgOutputTypes}};
const wl_message xdgOutputRequests[] = {{"destroy", "", noTypes}};
// The leading 2 in "2s" says the event exists from version 2 of the interface on.
const wl_message xdgOutputEvents[] = {{"logical_position", "ii", noTypes},
                                      {"logical_size", "ii", noTypes},
                                      {"done", "", noTypes},
                                      {"name", "2s", noTypes},
                                      {"description", "2s", noTypes}};
const wl_interface* getViewportTypes[] = {&wp_viewport_interface, &wl_surface_interface};
const wl_message viewporterRequests[] = {{"destroy", "", noTypes}, {"get_viewport", "no", getViewportTypes}};
const wl_message viewportRequests[] = {
    {"destroy", "", noTypes}, {"set_source", "ffff", noTypes}, {"set_destination", "ii", noTypes}};

}  // namespace

// The numbers are the interface version, then the count of requests before their table and the
// count of events before theirs. Both counts are written by hand and must follow the tables.
const wl_interface zxdg_output_manager_v1_interface = {"zxdg_output_manager_v1", 3, 2, xdgOutputManagerRequests, 0,
                                                       nullptr};
const wl_interface zxdg_output_v1_interface = {"zxdg_output_v1", 3, 1, xdgOutputRequests, 5, xdgOutputEvents};
const wl_interface wp_viewporter_interface = {"wp_viewporter", 1, 2, viewporterRequests, 0, nullptr};
const wl_interface wp_viewport_interface = {"wp_viewport", 1, 3, viewportRequests, 0, nullptr};

namespace {

wl_proxy* asProxy(void* object) {
    return static_cast<wl_proxy*>(object);
}

// Serves any of the four interfaces above, since destroy is opcode 0 in each. The flag also
// destroys the client's proxy, so the pointer is dead once this returns.
void destroyRequest(void* object) {
    wl_proxy_marshal_flags(asProxy(object), 0, nullptr, wl_proxy_get_version(asProxy(object)), WL_MARSHAL_FLAG_DESTROY);
}

// libwayland picks the handler by event opcode, treating the struct as an array of function
// pointers, so the members must keep the order of xdgOutputEvents.
struct XdgOutputListener {
    void (*logicalPosition)(void*, zxdg_output_v1*, int32_t, int32_t);
    void (*logicalSize)(void*, zxdg_output_v1*, int32_t, int32_t);
    void (*done)(void*, zxdg_output_v1*);
    void (*name)(void*, zxdg_output_v1*, const char*);
    void (*description)(void*, zxdg_output_v1*, const char*);
};

void onLogicalPosition(void*, zxdg_output_v1*, int32_t, int32_t) {}
void onLogicalSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    auto& o = *static_cast<WaylandOutput*>(data);
    o.logicalWidth = width;
    o.logicalHeight = height;
}
void onXdgDone(void*, zxdg_output_v1*) {}
void onXdgText(void*, zxdg_output_v1*, const char*) {}

const XdgOutputListener xdgOutputListener = {onLogicalPosition, onLogicalSize, onXdgDone, onXdgText, onXdgText};

void onGeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                int32_t transform) {
    static_cast<WaylandOutput*>(data)->transform = transform;
}
void onMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    // An output may announce several modes; only the current one says how many device pixels it
    // shows.
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
        auto& o = *static_cast<WaylandOutput*>(data);
        o.modeWidth = width;
        o.modeHeight = height;
    }
}
void onOutputDone(void*, wl_output*) {}
void onScale(void* data, wl_output*, int32_t factor) {
    static_cast<WaylandOutput*>(data)->scale = factor;
}
void onOutputText(void*, wl_output*, const char*) {}

const wl_output_listener outputListener = {onGeometry, onMode, onOutputDone, onScale, onOutputText, onOutputText};

// Every output's xdg-output, once both the manager and the output are bound, in either order.
void askLogicalSize(WaylandScale& s, WaylandOutput& o) {
    // Called when either side turns up, so the call that finds both bound makes the request, and
    // an existing xdg-output is not asked for twice.
    if (s.xdgOutputs == nullptr || o.output == nullptr || o.xdg != nullptr) {
        return;
    }
    wl_proxy* manager = asProxy(s.xdgOutputs);
    // The null stands in the place of the new object's id, which libwayland fills in from the
    // proxy it creates.
    o.xdg = reinterpret_cast<zxdg_output_v1*>(wl_proxy_marshal_flags(
        manager, 1, &zxdg_output_v1_interface, wl_proxy_get_version(manager), 0, nullptr, o.output));
    if (o.xdg != nullptr) {
        // The slot's address becomes the listener's data, so the slot must not move or be reused
        // while this xdg-output lives.
        wl_proxy_add_listener(asProxy(o.xdg), reinterpret_cast<void (**)(void)>(const_cast<XdgOutputListener*>(&xdgOutputListener)),
                              &o);
    }
}

// Clearing the pointer lets this run again on the same output, as when destroyScale follows a
// removal.
void forgetLogicalSize(WaylandOutput& o) {
    if (o.xdg != nullptr) {
        destroyRequest(o.xdg);
        o.xdg = nullptr;
    }
}

}  // namespace

bool sdlMissesScaleChanges() {
    const SdlVersion linked = linkedSdlVersion();
    // For example, a linked 2.26 gives true and 2.28 gives false, as does any version with SDL 3
    // underneath.
    return !isSdl3Underneath(linked) && linked.major == 2 && linked.minor < 28;
}

// True means the global was one of the kinds followed here, even if it was not bound; false leaves
// it to the caller. A second viewporter or xdg-output manager also gives false.
bool addScaleGlobal(WaylandScale& s, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
        // Scale events exist only from version 2 of wl_output, and a full array has no slot left.
        if (s.count == WaylandScale::most || version < 2) {
            return true;  // not followed: such a window keeps the scale it has
        }
        WaylandOutput& o = s.outputs[s.count++];
        o = WaylandOutput{};
        o.name = name;
        o.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
        wl_output_add_listener(o.output, &outputListener, &o);
        askLogicalSize(s, o);
        return true;
    }
    if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && s.xdgOutputs == nullptr) {
        // Version 2 and up send the logical size in the compositor's units, not transformed.
        if (version >= 2) {
            // Binds no higher than the table above describes: an offered 2 binds 2, an offered 5
            // binds 3.
            s.xdgOutputs = static_cast<zxdg_output_manager_v1*>(
                wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface, version < 3 ? version : 3));
            // Catches up on outputs announced before the manager; later ones ask for themselves
            // when bound.
            for (int k = 0; k < s.count; ++k) {
                askLogicalSize(s, s.outputs[k]);
            }
        }
        return true;
    }
    if (std::strcmp(interface, wp_viewporter_interface.name) == 0 && s.viewporter == nullptr) {
        s.viewporter = static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
        return true;
    }
    return false;
}

void removeScaleGlobal(WaylandScale& s, uint32_t name) {
    for (int k = 0; k < s.count; ++k) {
        // A removed slot stays where it is, still counted and its wl_output still bound, because
        // listeners hold the addresses of the slots. The flag keeps a later removal of a reused
        // name from stopping at the old slot.
        if (s.outputs[k].name == name && !s.outputs[k].removed) {
            forgetLogicalSize(s.outputs[k]);
            s.outputs[k].removed = true;
            return;
        }
    }
}

// On false, scale is left untouched.
bool windowScale(const WaylandScale& s, SDL_Window* window, DeviceScale& scale) {
    // SDL's displays are the outputs there are, in the compositor's order.
    const int index = SDL_GetWindowDisplayIndex(window);
    const WaylandOutput* under = nullptr;
    int present = 0;
    for (int k = 0; k < s.count; ++k) {
        if (!s.outputs[k].removed) {
            // The index counts only outputs still present: with slot 0 removed, index 1 means slot
            // 2.
            under = present == index ? &s.outputs[k] : under;
            ++present;
        }
    }
    // Differing counts mean the two lists cannot be matched by position. A negative index from SDL
    // matches nothing and ends here too.
    if (under == nullptr || SDL_GetNumVideoDisplays() != present) {
        return false;
    }
    const WaylandOutput& o = *under;
    // Turned a quarter (transforms 90 and 270, flipped or not), the mode's height is across.
    const int32_t across = (o.transform & 1) != 0 ? o.modeHeight : o.modeWidth;
    // The whole-number scale is the fallback, at least 1, for when no usable logical size has
    // arrived.
    scale = {o.scale >= 1 ? o.scale : 1, 1};
    if (o.logicalWidth > 0 && across > 0) {
        // A mode 3840 across shown as 2560 units has the common divisor 1280, giving 3/2. A
        // rounded logical width gives a less tidy fraction: 2560 over 1706 becomes 1280/853.
        const int32_t common = std::gcd(across, o.logicalWidth);
        const DeviceScale fractional{across / common, o.logicalWidth / common};
        // Ratios below 1 or above maxDesktopScale keep the whole-number scale. Multiplying out
        // avoids a rounding division.
        if (fractional.numerator >= fractional.denominator &&
            fractional.numerator <= maxDesktopScale * fractional.denominator) {
            scale = fractional;
        }
    }
    return true;
}

// A negative width asks for no destination. The surface is used only when the viewport is first
// made, so one WaylandScale serves one surface.
bool setViewportDestination(WaylandScale& s, wl_surface* surfaceOnQueue, int32_t width, int32_t height) {
    if (width == s.destinationWidth && height == s.destinationHeight) {
        return true;
    }
    if (s.viewport == nullptr) {
        if (width < 0) {
            return true;  // none, and none needed
        }
        if (s.viewporter == nullptr) {
            return false;
        }
        wl_proxy* viewporter = asProxy(s.viewporter);
        s.viewport = reinterpret_cast<wp_viewport*>(wl_proxy_marshal_flags(
            viewporter, 1, &wp_viewport_interface, wl_proxy_get_version(viewporter), 0, nullptr, surfaceOnQueue));
        if (s.viewport == nullptr) {
            return false;
        }
    }
    // Opcode 2 is set_destination; the new size takes effect with the surface's next commit.
    wl_proxy_marshal_flags(asProxy(s.viewport), 2, nullptr, wl_proxy_get_version(asProxy(s.viewport)), 0, width, height);
    // Remembered only once sent, so a call that failed above is tried again in full next time.
    s.destinationWidth = width;
    s.destinationHeight = height;
    return true;
}

// Objects go before the managers that made them. The wl_outputs stay bound until releaseOutputs.
void destroyScale(WaylandScale& s) {
    for (int k = 0; k < s.count; ++k) {
        forgetLogicalSize(s.outputs[k]);
    }
    if (s.viewport != nullptr) {
        destroyRequest(s.viewport);
        s.viewport = nullptr;
    }
    if (s.viewporter != nullptr) {
        destroyRequest(s.viewporter);
        s.viewporter = nullptr;
    }
    if (s.xdgOutputs != nullptr) {
        destroyRequest(s.xdgOutputs);
        s.xdgOutputs = nullptr;
    }
}

// Call after destroyScale: resetting a slot drops its xdg pointer without destroying the object,
// whose listener would still write to the slot.
void releaseOutputs(WaylandScale& s) {
    for (int k = 0; k < s.count; ++k) {
        if (s.outputs[k].output != nullptr) {
            wl_output_destroy(s.outputs[k].output);  // bound at version 2, before release
        }
        s.outputs[k] = WaylandOutput{};
    }
    s.count = 0;
}
