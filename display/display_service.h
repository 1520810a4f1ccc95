// display_service.h - a window showing one of two 32-bit pages, paced by the display.
//
// The pages are memory owned by the service: plotPixel and clearWorkPage change the work
// page only, copyPage onto the visible page also presents it, whole, in the window. Where the
// window system keeps what was shown (an X server, a GPU texture), the window is the visible
// page and pages[1] names the same memory as pages[0], so a frame costs no copy in memory; on
// X11 the work page may then be the window's shared-memory image itself.
// Pixels are 0x00RRGGBB (in a web page, see bluePixel), shown 1:1 in a window of the page's size. The window opens at the
// whole-number multiple of it the desktop's scale asks for, where the screen has room, and
// smaller, 4:3, where not even the page's size fits; a window of any other size than the
// page's shows the picture at the largest whole scale that fits its device pixels (below
// 1:1 scaled down, nearest neighbour, 4:3 kept), centred, black bars around. This
// header does not include SDL: everything SDL lives in display/ behind DisplayPlatform.
// One thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "display/frame_pacer.h"
#include "display/keystroke.h"

struct DisplayPlatform;

// How frames reach the window. Automatic picks the renderer where a GPU draws and the window
// surface elsewhere; the other two force one, so tests can run each path on any machine.
enum class Presenter { Automatic, WindowSurface, Renderer };

struct ScreenRequest {
    int32_t width = 800;
    int32_t height = 600;
    int32_t bitsPerPixel = 32;
    int32_t pageCount = 2;
    const char* title = "attractor";
    // Begins the one line said on stderr where the display goes away mid-run.
    const char* programName = "attractor";
    // The class the desktop matches to the program's desktop entry (StartupWMClass).
    const char* windowClass = "attractor";
    // The window's icon, iconSize x iconSize pixels of R, G, B, A bytes; none when null.
    const unsigned char* iconRgba = nullptr;
    int32_t iconSize = 0;
    Presenter presenter = Presenter::Automatic;
};

// A page's pixel of blue level 0 .. 255, and black: 0x00RRGGBB words on the desktop. In a web
// page the page is the canvas's ImageData itself, R, G, B and an opaque A byte, so that a frame
// is shown as drawn, with no pass to convert it.
#if defined(__EMSCRIPTEN__)
inline constexpr uint32_t blackPixel = 0xff000000u;
inline constexpr uint32_t bluePixel(uint32_t level) { return blackPixel | level << 16; }
#else
inline constexpr uint32_t blackPixel = 0;
inline constexpr uint32_t bluePixel(uint32_t level) { return level; }
#endif

struct DisplayService {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t* pages[2] = {nullptr, nullptr};  // row-major, width * height pixels each; they
                                              // may move when the window's surface does
    int32_t workPage = 0;
    int32_t visiblePage = 1;
    // Which memory the work page is, where the presenter may move it (letWorkPageMove): 0,
    // the service's own page, or 1 .. workBufferCount - 1, buffers of the presenter's own.
    int32_t workBuffer = 0;
    FramePacer pacer;
    DisplayPlatform* platform = nullptr;  // window, presenter and their state; owned
    // Why the display went away mid-run; empty while it holds. A lost display ends the loop
    // as a close request does, and this tells the two apart.
    std::string lost;
};

// Opens the window and both pages, all black. On failure returns false with a one-line
// reason in error (which may quote DISPLAY or WAYLAND_DISPLAY as they are: escape it to show
// it) and leaves nothing open. A video driver that shows nothing (offscreen, dummy) counts as
// failure unless it was asked for by name in SDL_VIDEODRIVER. From its start until it
// returns, SIGINT and SIGTERM end the process at once (stop_signals.h).
bool openScreen(DisplayService& display, const ScreenRequest& request, std::string& error);

// Chooses the page that plots and clears change and the page the window shows: work 0 and
// visible 1, the only choice the service supports (page 1 may be the window's own memory).
void setPages(DisplayService& display, int32_t workPage, int32_t visiblePage);

// The most memories the work page moves among: the service's own page and up to three
// buffers of a presenter's.
constexpr int32_t workBufferCount = 4;

// For a caller that restores the work page itself by erasing what it drew: lets a presenter
// that can show a buffer it was drawn in (Wayland's shared memory at the page's layout) make
// the work page one of its buffers, so a frame is drawn where it is shown and no page is
// copied. Then every copy onto the visible page may leave the work page in other memory,
// display.workBuffer, holding what the caller left there when it was last the work page:
// black but for what it drew there and has not erased (or black, where the presenter had
// to replace the buffer). Called before anything is drawn on the work page: it may move at
// once.
void letWorkPageMove(DisplayService& display);

// Sets one pixel of the work page; a position outside the page changes nothing.
inline void plotPixel(DisplayService& display, int32_t column, int32_t row, uint32_t value) {
    if (static_cast<uint32_t>(column) < static_cast<uint32_t>(display.width) &&
        static_cast<uint32_t>(row) < static_cast<uint32_t>(display.height)) {
        display.pages[display.workPage][row * display.width + column] = value;
    }
}

// Returns after the display's next retrace, or one refresh period after the last one where
// the retrace cannot be observed (16 ms when the refresh rate is unknown). Never spins.
void waitRetrace(DisplayService& display);

// Page `to` becomes an exact copy of page `from`; when `to` is the visible page the window
// shows the new content whole.
void copyPage(DisplayService& display, int32_t from, int32_t to);

// Every pixel of the work page becomes black (blackPixel).
void clearWorkPage(DisplayService& display);

// Returns at once: the oldest pending keystroke or close request, or nothing; SIGINT and
// SIGTERM are close requests. Where the display has gone away it returns a close request and
// sets display.lost; on X11 the process ends there and then instead, with one line on stderr
// and status 1.
std::optional<Keystroke> pollKey(DisplayService& display);

// Returns at once, true, while anyone may see the window. Where no one can (hidden,
// minimised, on a workspace not shown, fully covered, or the compositor asks for no frames),
// waits in the window system's event wait, waking at most once a second, until someone can
// (true) or a keystroke, close request or stop signal is pending, or the display has gone
// away (false: pollKey returns it). Nothing is drawn or shown meanwhile.
bool awaitSeen(DisplayService& display);

// Closes the window, restores the display and frees the pages. Safe to call twice.
void closeScreen(DisplayService& display);

// Bytes of the service's own page memory held in RAM. Pages are mapped lazily: only what has
// been drawn on, cleared or copied into counts, never a page the presenter does not use.
std::size_t residentPageBytes(const DisplayService& display);

// The name of the way frames reach the screen ("window surface", "renderer opengl", ...),
// for benchmarks and diagnostics.
const char* presenterName(const DisplayService& display);
