// wayland_seat.cpp - whether the Wayland compositor has a seat, asked before SDL starts.
//
// SDL 2's Wayland driver dereferences the seat it assumes every compositor has, and crashes in
// SDL_Init on one without (Weston's headless backend, some kiosks and test rigs). Asked on a
// connection of its own, closed again before SDL makes its own.
#include <wayland-client.h>

#include <cstring>

#include "display/display_platform.h"
#include "display/wayland_registry.h"

namespace {

void onGlobal(void* data, wl_registry* /*registry*/, uint32_t /*name*/, const char* interface, uint32_t /*version*/) {
    if (std::strcmp(interface, wl_seat_interface.name) == 0) {
        *static_cast<bool*>(data) = true;
    }
}

constexpr wl_registry_listener seatListener = registryListener(onGlobal);

}  // namespace

bool waylandSeatMissing(std::string& compositor) {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return false;  // SDL finds out for itself, and says so
    }
    bool seat = false;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &seatListener, &seat);
    const bool answered = wl_display_roundtrip(display) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    const char* name = SDL_getenv("WAYLAND_DISPLAY");
    compositor = name != nullptr && name[0] != '\0' ? name : "wayland-0";
    return answered && !seat;
}
