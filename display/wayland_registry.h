// wayland_registry.h - the registry listener every Wayland question of the program's is asked
// with: each global the compositor announces goes to a function of the asker's own, and each
// one it removes to another, or nowhere where the asker keeps nothing that a removal ends.
#pragma once

#include <wayland-client.h>

#include <cstdint>

using GlobalAnnounced = void (*)(void* data, wl_registry* registry, uint32_t name, const char* interface,
                                 uint32_t version);
using GlobalRemoved = void (*)(void* data, wl_registry* registry, uint32_t name);

inline void ignoreGlobalRemoved(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}

constexpr wl_registry_listener registryListener(GlobalAnnounced announced,
                                                GlobalRemoved removed = ignoreGlobalRemoved) {
    return {announced, removed};
}
