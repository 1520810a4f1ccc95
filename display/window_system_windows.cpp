// window_system_windows.cpp - the display service's questions to the window system, answered
// for Windows: SDL's set-up there, whether a GPU draws, the retrace of the desktop's
// compositor. Windows has no display connection to lose: those calls do nothing.
#include <SDL.h>
#include <dwmapi.h>
#include <dxgi.h>

#include "display/display_platform.h"

void prepareWindowsVideo() {
    // The fallback pacer sleeps (frame_pacer.h): with Windows' default timer of 15.6 ms every
    // frame would wait a whole tick; SDL sets 1 ms for as long as it runs.
    SDL_SetHint(SDL_HINT_TIMER_RESOLUTION, "1");
    // The manifest makes the process per-monitor DPI aware (v2): sizes are device pixels.
    // SDL is not asked to scale them, so the picture stays in whole device pixels.
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_SCALING, "0");
}

// The default adapter (the one SDL's Direct3D renderers take) draws with a GPU, not the CPU:
// Microsoft's Basic Render Driver (WARP, in a virtual machine without a GPU, or in Safe Mode)
// is software, where GDI's blit from the window surface costs far less.
bool gpuMayDraw(SDL_Window* /*window*/) {
    IDXGIFactory1* factory = nullptr;
    if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) {
        return false;
    }
    bool hardware = false;
    IDXGIAdapter1* adapter = nullptr;
    if (factory->EnumAdapters1(0, &adapter) == S_OK) {
        DXGI_ADAPTER_DESC1 description{};
        if (SUCCEEDED(adapter->GetDesc1(&description))) {
            constexpr UINT microsoft = 0x1414;
            constexpr UINT basicRenderDriver = 0x8c;
            hardware = (description.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) == 0 &&
                       !(description.VendorId == microsoft && description.DeviceId == basicRenderDriver);
        }
        adapter->Release();
    }
    factory->Release();
    return hardware;
}

// The window surface shows frames through GDI, which knows no retrace; the desktop's
// compositor does, and DwmFlush waits for its next composition. How long it waited tells the
// pacer whether it paces (frame_pacer.h); where it returns at once (no composition, or a
// DwmFlush that does nothing, as Wine's), the pacer's own clock does. So this never says it
// waited: the pacer decides.
bool waitDesktopRetrace(DisplayService& display) {
    const int64_t before = monotonicNs();
    if (SUCCEEDED(DwmFlush())) {
        pacerObservePresent(display.pacer, monotonicNs() - before);
    }
    return false;
}

void watchDisplayConnection(const char* /*programName*/) {}
void nameWatchedDisplay(SDL_Window* /*window*/, const char* /*programName*/) {}
void unwatchDisplayConnection() {}
void guardWaylandConnection(SDL_Window* /*window*/, const char* /*programName*/) {}
void unguardWaylandConnection() {}

// No X11 visibility and no Wayland frame callbacks: SDL's own window events (minimised,
// hidden, shown) say whether anyone sees the window, and SDL's event wait is the wait.
unsigned long watchX11Visibility(SDL_Window* /*window*/) { return 0; }
std::optional<VisibilityChange> x11VisibilityChange(const SDL_Event& /*event*/, unsigned long /*x11Window*/) {
    return std::nullopt;
}
bool waitX11(SDL_Window* /*window*/, int /*stopFd*/, int /*timeoutMs*/) { return false; }
WaylandFrameProbe* openFrameProbe(SDL_Window* /*window*/) { return nullptr; }
void probeBeforePresent(WaylandFrameProbe& /*probe*/, WindowVisibility& /*visibility*/) {}
void waitFrameProbe(WaylandFrameProbe& /*probe*/, WindowVisibility& /*visibility*/, int /*stopFd*/,
                    int /*timeoutMs*/) {}
void closeFrameProbe(WaylandFrameProbe* /*probe*/) {}
bool displayConnectionLost(SDL_Window* /*window*/, std::string& /*reason*/) { return false; }
