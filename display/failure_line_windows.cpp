// failure_line_windows.cpp - the failure line in a message box, and on stderr where there is one.
#include <windows.h>

#include <cstring>

#include "display/failure_line.h"

namespace {

// UTF-8 to UTF-16 in a buffer of the caller's, cut to fit (a byte makes at most one UTF-16
// unit; a sequence cut in two shows as U+FFFD).
void wide(const char* text, std::size_t length, wchar_t* out, std::size_t room) {
    const int taken = static_cast<int>(length < room - 1 ? length : room - 1);
    const int made = taken > 0 ? MultiByteToWideChar(CP_UTF8, 0, text, taken, out, static_cast<int>(room - 1)) : 0;
    out[made > 0 ? made : 0] = L'\0';
}

}  // namespace

void sayFailureLine(const char* title, const char* line, std::size_t length) {
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(err, line, static_cast<DWORD>(length), &written, nullptr);
    }
    wchar_t text[1024];
    wchar_t caption[512];
    // The box shows the line without its newline.
    wide(line, length > 0 && line[length - 1] == '\n' ? length - 1 : length, text, sizeof text / sizeof text[0]);
    wide(title, std::strlen(title), caption, sizeof caption / sizeof caption[0]);
    MessageBoxW(nullptr, text, caption, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}
