// wayland_frame_probe.cpp - the compositor's frame callbacks on SDL's own Wayland path, where
// SDL commits the window's buffers itself (through GL) and asks for none the program can see.
// A callback asked for just before SDL presents rides on SDL's commit; it lives on a private
// queue, so SDL dispatching its own never runs it. One is outstanding at a time: where it has
// not come after a few presents, the compositor is not showing the window.
#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <new>

#include "display/display_platform.h"
#include "display/window_system.h"

struct WaylandFrameProbe {
    wl_display* display = nullptr;  // SDL's connection
    wl_event_queue* queue = nullptr;
    wl_surface* surfaceOnQueue = nullptr;  // SDL's surface, wrapped: its callbacks come on queue
    wl_callback* frame = nullptr;          // asked for, and not yet done
    int32_t presentsWaiting = 0;           // presents since it was asked for
};

namespace {

// Presents without the callback, at the pacer's period, before the window counts as unseen:
// two periods, as on the program's own buffers.
constexpr int32_t presentsBeforeHeld = 2;

void onFrameDone(void* data, wl_callback* callback, uint32_t /*time*/) {
    auto& probe = *static_cast<WaylandFrameProbe*>(data);
    wl_callback_destroy(callback);
    probe.frame = nullptr;
}

const wl_callback_listener frameListener = {onFrameDone};

}  // namespace

WaylandFrameProbe* openFrameProbe(SDL_Window* window) {
    SDL_SysWMinfo wm;
    if (!windowSystemInfo(window, SDL_SYSWM_WAYLAND, wm)) {
        return nullptr;
    }
    auto* probe = new (std::nothrow) WaylandFrameProbe;
    if (probe == nullptr) {
        return nullptr;
    }
    probe->display = wm.info.wl.display;
    probe->queue = wl_display_create_queue(probe->display);
    probe->surfaceOnQueue = static_cast<wl_surface*>(wl_proxy_create_wrapper(wm.info.wl.surface));
    if (probe->queue == nullptr || probe->surfaceOnQueue == nullptr) {
        closeFrameProbe(probe);
        return nullptr;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(probe->surfaceOnQueue), probe->queue);
    return probe;
}

void probeBeforePresent(WaylandFrameProbe& probe, WindowVisibility& visibility) {
    // Callbacks already read from the socket, by SDL or by the last wait: no system call.
    if (wl_display_dispatch_queue_pending(probe.display, probe.queue) < 0) {
        return;  // broken: SDL meets it too, and the loop ends
    }
    if (probe.frame == nullptr) {
        probe.frame = wl_surface_frame(probe.surfaceOnQueue);
        wl_callback_add_listener(probe.frame, &frameListener, &probe);
        probe.presentsWaiting = 0;
        noteVisibility(visibility, VisibilityChange::FrameDone);
    } else if (++probe.presentsWaiting >= presentsBeforeHeld) {
        noteVisibility(visibility, VisibilityChange::FramesHeld);
    }
}

void waitFrameProbe(WaylandFrameProbe& probe, WindowVisibility& visibility, int stopFd, int timeoutMs) {
    // What SDL has read from the socket for this queue counts as arrived: waiting then would
    // wait, with no end, for a callback that came already.
    int ran = wl_display_dispatch_queue_pending(probe.display, probe.queue);
    while (ran == 0 && probe.frame != nullptr && wl_display_prepare_read_queue(probe.display, probe.queue) != 0) {
        ran = wl_display_dispatch_queue_pending(probe.display, probe.queue);
    }
    if (ran < 0) {
        return;
    }
    if (ran == 0 && probe.frame != nullptr) {
        wl_display_flush(probe.display);
        pollfd ready[2] = {{wl_display_get_fd(probe.display), POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int got = poll(ready, stopFd >= 0 ? 2 : 1, timeoutMs);
        if (got > 0 && ready[0].revents != 0) {
            // SDL's events are queued for SDL; a broken connection SDL meets itself.
            if (wl_display_read_events(probe.display) < 0 ||
                wl_display_dispatch_queue_pending(probe.display, probe.queue) < 0) {
                return;
            }
        } else {
            wl_display_cancel_read(probe.display);
        }
    }
    if (probe.frame == nullptr) {
        noteVisibility(visibility, VisibilityChange::FrameDone);
    }
}

void closeFrameProbe(WaylandFrameProbe* probe) {
    if (probe == nullptr) {
        return;
    }
    if (probe->frame != nullptr) {
        wl_callback_destroy(probe->frame);
    }
    if (probe->surfaceOnQueue != nullptr) {
        wl_proxy_wrapper_destroy(probe->surfaceOnQueue);
    }
    if (probe->queue != nullptr) {
        wl_event_queue_destroy(probe->queue);
    }
    delete probe;
}
