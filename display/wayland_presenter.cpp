// wayland_presenter.cpp - showing the visible page on Wayland through shared-memory buffers of
// the program's own, attached to SDL's own wl_surface.
//
// SDL 2 has no shared-memory window surface on Wayland: it would draw every frame through
// OpenGL, which without a GPU is llvmpipe and costs far more than the frame. Here SDL keeps
// the window, its decorations, keys and close button, and the picture goes into one of three
// wl_shm buffers the compositor has released (never one it may still read), attached with
// damage and paced by the surface's frame callbacks. SDL 2 makes every Wayland window an OpenGL one, but
// only a swap attaches its buffer, and with no renderer and no context nothing here swaps.
// Every object here lives on a private event queue: SDL dispatching its own queue never runs
// these listeners, and reading the socket here only queues SDL's events for SDL.
// The buffers are the window's device pixels (set_buffer_scale at the output's whole scale;
// at a fractional one, the pixels SDL's own viewport maps onto the window), and the page is
// drawn into them at picture_fit.h's whole scale, black bars around. Where
// the picture is the page at 1:1 across the buffer's whole width, and the caller lets the
// work page move, the next frame is drawn in a released buffer itself, rows of bars above
// and below, and shown without a copy; the caller erases there what it drew there last.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "display/display_platform.h"
#include "display/picture_fit.h"
#include "display/wayland_registry.h"
#include "display/wayland_scale.h"
#include "display/window_system.h"

namespace {

struct WaylandShm : PresenterState {
    wl_display* display = nullptr;  // SDL's connection
    wl_event_queue* queue = nullptr;
    wl_display* displayOnQueue = nullptr;  // wrappers: what they create lives on queue
    wl_surface* surfaceOnQueue = nullptr;
    wl_registry* registry = nullptr;
    wl_shm* shm = nullptr;
    uint32_t surfaceVersion = 1;
    wl_callback* frame = nullptr;  // the frame callback asked with the last commit, until done
    // The buffers share one mapping of one pool, each width * height pixels. Two would do
    // where the compositor releases a buffer as soon as the next is committed; Weston's pixman
    // renderer releases it only after repainting with the next, often after the frame
    // callback, and with two every fifth frame or so found both still held.
    static constexpr int count = 3;
    struct Buffer {
        wl_buffer* buffer = nullptr;
        uint32_t* pixels = nullptr;
        bool busy = false;  // attached, and not yet released by the compositor
        bool copied = false;  // holds a picture drawn here, not the work page's own drawing
    } buffers[count];
    void* mapping = nullptr;
    std::size_t mappingBytes = 0;
    int32_t width = 0;  // the buffers' size in device pixels; 0: none yet
    int32_t height = 0;
    int32_t scale = 1;
    int32_t last = -1;  // the buffer attached last
    int32_t workIn = -1;  // the buffer the work page is, or -1: the service's own page
    bool broken = false;
    // Where SDL does not follow the desktop's scale (wayland_scale.h), this does.
    bool ownsScale = false;
    WaylandScale outputs;
    DeviceScale lastScale;  // the scale under the window when last known
    bool closed = false;  // all but the outputs' proxies and the queue destroyed
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto& w = *static_cast<WaylandShm*>(data);
    if (w.ownsScale && addScaleGlobal(w.outputs, registry, name, interface, version)) {
        return;
    }
    if (std::strcmp(interface, wl_shm_interface.name) == 0 && w.shm == nullptr) {
        w.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    }
}

void onGlobalRemove(void* data, wl_registry* /*registry*/, uint32_t name) {
    removeScaleGlobal(static_cast<WaylandShm*>(data)->outputs, name);
}

constexpr wl_registry_listener globalsListener = registryListener(onGlobal, onGlobalRemove);

void onRelease(void* data, wl_buffer* /*buffer*/) {
    static_cast<WaylandShm::Buffer*>(data)->busy = false;
}

const wl_buffer_listener bufferListener = {onRelease};

void onFrameDone(void* data, wl_callback* callback, uint32_t /*time*/) {
    auto& w = *static_cast<WaylandShm*>(data);
    wl_callback_destroy(callback);
    w.frame = nullptr;
}

const wl_callback_listener frameListener = {onFrameDone};

void markBroken(DisplayService& display) {
    display.platform->connectionError = errno != 0 ? errno : EPIPE;
    presenterStateOf<WaylandShm>(display).broken = true;
    display.platform->connectionBroken = true;
}

// Runs what has arrived for this queue, waiting up to timeoutMs (-1: without end) for more
// where nothing has, or until alsoFd (where >= 0) polls readable. False where the connection
// is broken.
bool dispatch(WaylandShm& w, int timeoutMs, int alsoFd = -1) {
    // What SDL has read from the socket for this queue counts as arrived: waiting then would
    // wait for events that came already (with no end, for a frame callback SDL read).
    int ran = wl_display_dispatch_queue_pending(w.display, w.queue);
    while (ran == 0 && wl_display_prepare_read_queue(w.display, w.queue) != 0) {
        ran = wl_display_dispatch_queue_pending(w.display, w.queue);
    }
    if (ran != 0) {
        return ran > 0;
    }
    if (wl_display_flush(w.display) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(w.display);
        return false;
    }
    pollfd ready[2] = {{wl_display_get_fd(w.display), POLLIN, 0}, {alsoFd, POLLIN, 0}};
    const int got = poll(ready, alsoFd >= 0 ? 2 : 1, timeoutMs);
    if (got <= 0 || ready[0].revents == 0) {
        wl_display_cancel_read(w.display);
        return got >= 0 || errno == EINTR;
    }
    if (wl_display_read_events(w.display) < 0) {
        return false;
    }
    return wl_display_dispatch_queue_pending(w.display, w.queue) >= 0;
}

void destroyBuffers(WaylandShm& w) {
    for (WaylandShm::Buffer& b : w.buffers) {
        if (b.buffer != nullptr) {
            wl_buffer_destroy(b.buffer);
        }
        b = WaylandShm::Buffer{};
    }
    if (w.mapping != nullptr) {
        munmap(w.mapping, w.mappingBytes);
    }
    w.mapping = nullptr;
    w.mappingBytes = 0;
    w.width = 0;
    w.height = 0;
    w.last = -1;
    w.workIn = -1;
}

// The buffers, width x height pixels each, all black (a new file's bytes are zero).
bool createBuffers(WaylandShm& w, int32_t width, int32_t height) {
    constexpr std::size_t count = WaylandShm::count;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    const std::size_t one = stride * static_cast<std::size_t>(height);
    if (one * count > static_cast<std::size_t>(INT32_MAX)) {
        return false;  // more than a pool can name
    }
    const int fd = memfd_create("attractor-frame", MFD_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    void* mapping = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(one * count)) == 0) {
        mapping = mmap(nullptr, one * count, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (mapping == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(w.shm, fd, static_cast<int32_t>(one * count));
    close(fd);  // libwayland duplicated it when the request was queued
    w.mapping = mapping;
    w.mappingBytes = one * count;
    for (std::size_t k = 0; k < count; ++k) {
        WaylandShm::Buffer& b = w.buffers[k];
        b.buffer = wl_shm_pool_create_buffer(pool, static_cast<int32_t>(one * k), width, height,
                                             static_cast<int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
        b.pixels = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(mapping) + one * k);
        b.busy = false;
        b.copied = false;
        wl_buffer_add_listener(b.buffer, &bufferListener, &b);
    }
    wl_shm_pool_destroy(pool);  // the buffers keep the memory
    w.width = width;
    w.height = height;
    w.last = -1;
    w.workIn = -1;
    return true;
}

// The page into the buffer's picture rectangle: at a whole scale each page pixel becomes a
// square of pixels; below 1:1 each pixel takes the page pixel under its centre.
void drawPicture(const DisplayService& display, const PictureRect& fit, uint32_t* to, int32_t toWidth) {
    const uint32_t* page = display.pages[display.visiblePage];
    const int32_t width = display.width;
    const int32_t height = display.height;
    const int32_t scale = fit.width / width;
    if (scale >= 1 && fit.width == scale * width) {
        for (int32_t row = 0; row < height; ++row) {
            uint32_t* first = to + static_cast<std::size_t>(fit.y + row * scale) * toWidth + fit.x;
            const uint32_t* from = page + static_cast<std::size_t>(row) * width;
            if (scale == 1) {
                std::memcpy(first, from, static_cast<std::size_t>(width) * 4);
                continue;
            }
            for (int32_t column = 0; column < width; ++column) {
                for (int32_t k = 0; k < scale; ++k) {
                    first[column * scale + k] = from[column];
                }
            }
            for (int32_t k = 1; k < scale; ++k) {
                std::memcpy(first + static_cast<std::size_t>(k) * toWidth, first, static_cast<std::size_t>(fit.width) * 4);
            }
        }
        return;
    }
    for (int32_t row = 0; row < fit.height; ++row) {
        const int64_t fromRow = (int64_t{row} * 2 + 1) * height / (int64_t{fit.height} * 2);
        uint32_t* line = to + static_cast<std::size_t>(fit.y + row) * toWidth + fit.x;
        for (int32_t column = 0; column < fit.width; ++column) {
            const int64_t fromColumn = (int64_t{column} * 2 + 1) * width / (int64_t{fit.width} * 2);
            line[column] = page[fromRow * width + fromColumn];
        }
    }
}

// All but the outputs' proxies and the queue.
void closeShm(WaylandShm* w) {
    if (w->closed) {
        return;
    }
    if (w->frame != nullptr) {
        wl_callback_destroy(w->frame);
        w->frame = nullptr;
    }
    destroyBuffers(*w);
    destroyScale(w->outputs);
    if (w->shm != nullptr) {
        wl_shm_destroy(w->shm);
        w->shm = nullptr;
    }
    if (w->registry != nullptr) {
        wl_registry_destroy(w->registry);
        w->registry = nullptr;
    }
    if (w->surfaceOnQueue != nullptr) {
        wl_proxy_wrapper_destroy(w->surfaceOnQueue);
        w->surfaceOnQueue = nullptr;
    }
    if (w->displayOnQueue != nullptr) {
        wl_proxy_wrapper_destroy(w->displayOnQueue);
        w->displayOnQueue = nullptr;
    }
    if (!w->broken) {
        wl_display_flush(w->display);  // the destroy requests, before SDL destroys the surface
    }
    w->closed = true;
}

// The outputs' proxies, and the queue they are on, once SDL's surface has gone.
void releaseWayland(PresenterState* state) {
    auto* w = static_cast<WaylandShm*>(state);
    closeShm(w);
    releaseOutputs(w->outputs);
    if (w->queue != nullptr) {
        wl_event_queue_destroy(w->queue);
    }
    delete w;
}

// Closes all but the outputs' proxies, which stay for releaseWayland where there are any.
void closeWayland(DisplayPlatform& p) {
    auto* w = static_cast<WaylandShm*>(p.presenterState);
    if (w == nullptr) {
        return;
    }
    closeShm(w);
    if (w->outputs.count == 0) {
        releaseWayland(w);
        p.presenterState = nullptr;
    }
}

bool openWayland(DisplayService& display, std::string& error) {
    DisplayPlatform& p = *display.platform;
    SDL_SysWMinfo wm;
    if (!windowSystemInfo(p.window, SDL_SYSWM_WAYLAND, wm)) {
        error = "not a Wayland window";
        return false;
    }
    auto* shm = newPresenterState<WaylandShm>(p, error);
    if (shm == nullptr) {
        return false;
    }
    WaylandShm& w = *shm;
    w.display = wm.info.wl.display;
    w.queue = wl_display_create_queue(w.display);
    w.displayOnQueue = static_cast<wl_display*>(wl_proxy_create_wrapper(w.display));
    w.surfaceOnQueue = static_cast<wl_surface*>(wl_proxy_create_wrapper(wm.info.wl.surface));
    if (w.queue == nullptr || w.displayOnQueue == nullptr || w.surfaceOnQueue == nullptr) {
        error = "cannot make an event queue";
        closeWayland(p);
        return false;
    }
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(w.displayOnQueue), w.queue);
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(w.surfaceOnQueue), w.queue);
    w.surfaceVersion = wl_proxy_get_version(reinterpret_cast<wl_proxy*>(wm.info.wl.surface));
    w.ownsScale = sdlMissesScaleChanges() && (SDL_GetWindowFlags(p.window) & SDL_WINDOW_ALLOW_HIGHDPI) == 0;
    w.registry = wl_display_get_registry(w.displayOnQueue);
    wl_registry_add_listener(w.registry, &globalsListener, &w);
    // A second round trip where the outputs were bound: their scales, before the first frame.
    if (wl_display_roundtrip_queue(w.display, w.queue) < 0 ||
        (w.ownsScale && wl_display_roundtrip_queue(w.display, w.queue) < 0)) {
        error = "the compositor does not answer";
        w.broken = true;
        closeWayland(p);
        return false;
    }
    if (w.shm == nullptr || w.surfaceVersion < 3) {
        error = w.shm == nullptr ? "the compositor offers no shared memory" : "the compositor's surfaces cannot scale";
        closeWayland(p);
        return false;
    }
    display.pages[0] = p.ownWork;  // the compositor keeps what was shown: no visible page of its own
    display.pages[1] = p.ownWork;
    SDL_snprintf(p.presenterName, sizeof p.presenterName, "wayland shared memory");
    return true;
}

void workInOwnPage(DisplayService& display) {
    DisplayPlatform& p = *display.platform;
    display.pages[0] = p.ownWork;
    display.pages[1] = p.ownWork;
    display.workBuffer = 0;
    presenterStateOf<WaylandShm>(display).workIn = -1;
}

// The first buffer after the one last attached that the compositor has released; -1 if none.
int32_t firstFreeBuffer(const WaylandShm& w) {
    for (int32_t k = 1; k <= WaylandShm::count; ++k) {
        const int32_t candidate = (w.last + k) % WaylandShm::count;
        if (!w.buffers[candidate].busy) {
            return candidate;
        }
    }
    return -1;
}

// After a frame is attached: the work page becomes a released buffer where the picture is
// the page at 1:1 over the buffer's whole width, else the service's own page. A buffer
// holding a picture of the presenter's own is cleared first, so each buffer holds only
// what the caller drew there; its bars stay black, as nothing is ever drawn in them.
void moveWorkPage(DisplayService& display, const PictureRect& fit) {
    WaylandShm& w = presenterStateOf<WaylandShm>(display);
    const bool pageLayout = w.width == display.width && fit.width == display.width && fit.height == display.height;
    const int32_t free = pageLayout ? firstFreeBuffer(w) : -1;
    if (free < 0) {
        workInOwnPage(display);
        return;
    }
    WaylandShm::Buffer& b = w.buffers[free];
    uint32_t* const page = b.pixels + static_cast<std::size_t>(fit.y) * static_cast<std::size_t>(w.width);
    if (b.copied) {
        std::memset(page, 0, pageBytes(display));
        b.copied = false;
    }
    display.pages[0] = page;
    display.pages[1] = page;
    display.workBuffer = free + 1;
    w.workIn = free;
}

// The service's own work page is still black, as nothing is drawn before the caller lets it
// move: the first frame can be drawn in a buffer already, and the own page never takes memory.
void workPageMayMove(DisplayService& display) {
    WaylandShm& w = presenterStateOf<WaylandShm>(display);
    if (w.width > 0 && w.workIn < 0 && !w.broken) {
        moveWorkPage(display, fitPicture(w.width, w.height, display.width, display.height));
    }
}

void presentWayland(DisplayService& display, bool redraw) {
    DisplayPlatform& p = *display.platform;
    WaylandShm& w = presenterStateOf<WaylandShm>(display);
    // The compositor keeps the buffer last attached whatever happens to the window, and after
    // the loop's erase the page no longer holds the frame: the next frame comes within a period.
    if (redraw || w.broken) {
        return;
    }
    int unitsWidth = 0;
    int unitsHeight = 0;
    int pixelsWidth = 0;
    int pixelsHeight = 0;
    SDL_GetWindowSize(p.window, &unitsWidth, &unitsHeight);
    SDL_GetWindowSizeInPixels(p.window, &pixelsWidth, &pixelsHeight);
    if (unitsWidth <= 0 || unitsHeight <= 0) {
        return;
    }
    // Releases, and outputs' new scales, read from the socket already, by the wait for the
    // frame callback or by SDL: no system call here.
    if (wl_display_dispatch_queue_pending(w.display, w.queue) < 0) {
        markBroken(display);
        return;
    }
    // A buffer must be a whole multiple of its scale: the window's units times the scale.
    int32_t scale = pixelsWidth / unitsWidth >= 1 ? pixelsWidth / unitsWidth : 1;
    int32_t width = unitsWidth * scale;
    int32_t height = unitsHeight * scale;
    int32_t destinationWidth = -1;  // the viewport's, where the buffer needs one
    int32_t destinationHeight = -1;
    if (w.ownsScale) {
        windowScale(w.outputs, p.window, w.lastScale);
        const DeviceScale s = w.lastScale;
        scale = (s.numerator + s.denominator - 1) / s.denominator;  // also where no viewport is offered
        width = unitsWidth * scale;
        height = unitsHeight * scale;
        if (s.denominator > 1 && w.outputs.viewporter != nullptr) {
            // A fractional scale: the buffer is the window's device pixels, rounded to the
            // nearest, and the viewport maps it onto the window's units.
            scale = 1;
            width = static_cast<int32_t>((int64_t{unitsWidth} * s.numerator + s.denominator / 2) / s.denominator);
            height = static_cast<int32_t>((int64_t{unitsHeight} * s.numerator + s.denominator / 2) / s.denominator);
            destinationWidth = unitsWidth;
            destinationHeight = unitsHeight;
        }
    } else if (pixelsWidth > unitsWidth && (pixelsWidth != width || pixelsHeight != height)) {
        // At a fractional desktop scale SDL has put a viewport of its own on the surface, from
        // its pixels to its units (a second viewport would be a protocol error, and so would a
        // buffer smaller than the viewport's source): the buffer is those pixels, at scale 1.
        scale = 1;
        width = pixelsWidth;
        height = pixelsHeight;
    }
    WaylandShm old;
    const bool resized = width != w.width || height != w.height;
    const int32_t drawnIn = resized ? -1 : w.workIn;  // the frame is already in that buffer
    if (resized) {
        // The old buffers go once the new one is attached: the compositor may still show one,
        // and the frame may be in one.
        for (int k = 0; k < WaylandShm::count; ++k) {
            old.buffers[k] = w.buffers[k];
            w.buffers[k] = WaylandShm::Buffer{};
        }
        old.mapping = w.mapping;
        old.mappingBytes = w.mappingBytes;
        w.mapping = nullptr;
        if (!createBuffers(w, width, height)) {
            workInOwnPage(display);
            destroyBuffers(old);
            destroyBuffers(w);
            return;
        }
    }
    const int32_t next = drawnIn >= 0 ? drawnIn : firstFreeBuffer(w);
    if (next < 0) {
        return;  // the compositor still holds them all: this frame is dropped
    }
    const PictureRect fit = fitPicture(width, height, display.width, display.height);
    if (next != drawnIn) {
        drawPicture(display, fit, w.buffers[next].pixels, width);
        w.buffers[next].copied = true;
    }
    if (w.ownsScale) {
        setViewportDestination(w.outputs, w.surfaceOnQueue, destinationWidth, destinationHeight);
    }
    wl_surface_set_buffer_scale(w.surfaceOnQueue, scale);
    wl_surface_attach(w.surfaceOnQueue, w.buffers[next].buffer, 0, 0);
    if (w.surfaceVersion >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
        if (resized) {
            wl_surface_damage_buffer(w.surfaceOnQueue, 0, 0, width, height);
        } else {
            wl_surface_damage_buffer(w.surfaceOnQueue, fit.x, fit.y, fit.width, fit.height);
        }
    } else {
        wl_surface_damage(w.surfaceOnQueue, 0, 0, unitsWidth, unitsHeight);  // the whole surface, in its units
    }
    if (w.frame == nullptr) {
        w.frame = wl_surface_frame(w.surfaceOnQueue);
        wl_callback_add_listener(w.frame, &frameListener, &w);
    }
    wl_surface_commit(w.surfaceOnQueue);
    w.buffers[next].busy = true;
    w.last = next;
    if (p.workPageMayMove) {
        moveWorkPage(display, fit);  // before the old buffers go: the work page may be in one
    }
    if (resized) {
        destroyBuffers(old);
    }
    if (wl_display_flush(w.display) < 0 && errno != EAGAIN) {
        markBroken(display);
    }
}

// The compositor's frame callback says when a new frame is worth drawing. A window it does not
// show (hidden, minimised, on another workspace, suspended) gets none: after two periods this
// frame goes anyway, for the compositor to show when it shows the window, and the loop draws
// no more until the callback comes (waitUnseen).
bool waitWayland(DisplayService& display) {
    WaylandShm& w = presenterStateOf<WaylandShm>(display);
    if (w.broken) {
        return false;
    }
    const int64_t deadline = monotonicNs() + 2 * display.pacer.periodNs;
    while (w.frame != nullptr) {
        const int64_t left = deadline - monotonicNs();
        if (left <= 0) {
            break;
        }
        if (!dispatch(w, static_cast<int>((left + 999'999) / 1'000'000))) {
            markBroken(display);
            return true;  // nothing more to wait for: the loop ends at its next poll
        }
    }
    noteVisibility(display.platform->visibility,
                   w.frame != nullptr ? VisibilityChange::FramesHeld : VisibilityChange::FrameDone);
    return true;
}

// Until the frame callback comes, or anything else does: SDL's own events are read on the same
// connection, so a key or the close button wakes this too.
bool waitUnseenWayland(DisplayService& display, int stopFd, int timeoutMs) {
    WaylandShm& w = presenterStateOf<WaylandShm>(display);
    if (w.broken) {
        return true;  // the loop ends at its next poll
    }
    if (w.frame != nullptr && !dispatch(w, timeoutMs, stopFd)) {
        markBroken(display);
        return true;
    }
    if (w.frame == nullptr) {
        noteVisibility(display.platform->visibility, VisibilityChange::FrameDone);
    }
    return true;
}

}  // namespace

// The pages move only when a frame is shown: no bindPages.
const PresenterOps waylandShmPresenter = {.kind = "wayland shared memory", .open = openWayland,
                                          .present = presentWayland, .waitRetrace = waitWayland,
                                          .close = closeWayland, .workPageMayMove = workPageMayMove,
                                          .waitUnseen = waitUnseenWayland, .release = releaseWayland};
