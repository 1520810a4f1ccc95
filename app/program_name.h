// program_name.h - the name the program goes by: its file name without folder or extension
// (attractor for attractor.exe on Windows), as the window's title and at the start of its
// messages.
//
// A file name may hold any byte but '/' and NUL. Valid UTF-8 is kept as it is; a control
// character (C0, DEL, C1: a newline among them) or a byte that is no part of a valid UTF-8
// sequence becomes U+FFFD, so the name can neither break a title or message line nor be
// refused by the window system as malformed text. A name longer than a file name can be
// (argv[0] is whatever the caller passed) is cut at a character, with an ellipsis. Made
// without allocating: it is the first thing the program does, and where memory has run
// out already it is still the name the one line about that begins with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "display/utf8_text.h"

// The longest name, in bytes: a file name's longest (NAME_MAX).
inline constexpr std::size_t programNameBytes = 255;

struct ProgramName {
    char text[programNameBytes + 1];
};

inline ProgramName makeProgramName(const char* argv0) {
    ProgramName name{};
    const char* const whole = argv0 != nullptr ? argv0 : "";
    const char* slash = std::strrchr(whole, '/');
#if defined(_WIN32)
    // Windows' paths separate folders with either slash, and may start with a drive ("C:name").
    for (const char* separator : {std::strrchr(whole, '\\'), std::strchr(whole, ':')}) {
        if (separator != nullptr && (slash == nullptr || separator > slash)) {
            slash = separator;
        }
    }
#endif
    const char* const begin = slash != nullptr ? slash + 1 : whole;
    const char* const dot = std::strrchr(begin, '.');
    const std::size_t size = dot != nullptr && dot > begin ? static_cast<std::size_t>(dot - begin) : std::strlen(begin);
    if (size == 0) {
        std::memcpy(name.text, "attractor", sizeof "attractor");
        return name;
    }
    static constexpr char replacement[] = "\xEF\xBF\xBD";  // U+FFFD, the replacement character
    static constexpr char ellipsis[] = "\xE2\x80\xA6";     // U+2026
    constexpr std::size_t ellipsisBytes = sizeof ellipsis - 1;
    std::size_t length = 0;
    std::size_t lastRoomForEllipsis = 0;  // the length at a character's end that an ellipsis still fits after
    for (std::size_t at = 0; at < size;) {
        uint32_t codePoint = 0;
        const std::size_t sequence = utf8Sequence(begin, size, at, codePoint);
        const bool replaced = sequence == 0 || isControl(codePoint);
        const char* const piece = replaced ? replacement : begin + at;
        const std::size_t pieceBytes = replaced ? sizeof replacement - 1 : sequence;
        if (length + pieceBytes > programNameBytes) {
            std::memcpy(name.text + lastRoomForEllipsis, ellipsis, ellipsisBytes);
            name.text[lastRoomForEllipsis + ellipsisBytes] = '\0';
            return name;
        }
        std::memcpy(name.text + length, piece, pieceBytes);
        length += pieceBytes;
        if (length + ellipsisBytes <= programNameBytes) {
            lastRoomForEllipsis = length;
        }
        at += sequence == 0 ? 1 : sequence;
    }
    name.text[length] = '\0';
    return name;
}

inline std::string programName(const char* argv0) { return makeProgramName(argv0).text; }
