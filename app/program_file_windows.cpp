// program_file_windows.cpp - the program's own file on Windows, from GetModuleFileNameW.
#include <windows.h>

#include "app/program_file.h"

const char* programFile(const char* argv0) {
    // Windows' longest path (32767 UTF-16 units), each at most three bytes of UTF-8.
    static wchar_t wide[32768];
    static char path[sizeof wide / sizeof wide[0] * 3];
    const DWORD units = GetModuleFileNameW(nullptr, wide, sizeof wide / sizeof wide[0]);
    if (units == 0 || units >= sizeof wide / sizeof wide[0]) {
        return argv0;
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(units), path, sizeof path - 1, nullptr, nullptr);
    if (bytes <= 0) {
        return argv0;
    }
    path[bytes] = '\0';
    return path;
}
