// utf8_text.h - text from outside (a file name, an environment variable) made safe to show in
// a window's title or a line on stderr. Pure, for tests; utf8Sequence allocates nothing.
//
// Valid UTF-8 is shown as it is. A control character (C0, DEL, C1: a newline among them) or a
// byte that is no part of a valid sequence would break the line or reach the terminal as an
// escape sequence, and a window system may refuse malformed text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The length of the valid UTF-8 sequence at text[at], of text's size bytes (shortest form, no
// surrogates, at most U+10FFFF), and its code point; 0 where there is none.
inline std::size_t utf8Sequence(const char* text, std::size_t size, std::size_t at, uint32_t& codePoint) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    uint32_t lowest = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, codePoint = lead & 0x1Fu, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, codePoint = lead & 0x0Fu, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, codePoint = lead & 0x07u, lowest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > size) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0u) != 0x80u) {
            return 0;
        }
        codePoint = (codePoint << 6) | (byte(k) & 0x3Fu);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    return codePoint >= lowest && codePoint <= 0x10FFFF && !surrogate ? length : 0;
}

inline bool isControl(uint32_t codePoint) { return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F); }

// value as a message shows it: on one line, every control character and stray byte written
// as a C escape (\n, \t, \r, else \xHH per byte) and a backslash doubled, so what the user
// set can be read back exactly; "(null)" for none.
inline std::string escapedText(const char* value) {
    if (value == nullptr) {
        return "(null)";
    }
    const std::size_t size = std::char_traits<char>::length(value);
    std::string shown;
    for (std::size_t at = 0; at < size;) {
        uint32_t codePoint = 0;
        const std::size_t length = utf8Sequence(value, size, at, codePoint);
        if (length != 0 && !isControl(codePoint) && codePoint != '\\') {
            shown.append(value + at, length);
        } else if (length != 0 && (codePoint == '\\' || codePoint == '\n' || codePoint == '\t' || codePoint == '\r')) {
            shown += '\\';
            shown += codePoint == '\\' ? '\\' : codePoint == '\n' ? 'n' : codePoint == '\t' ? 't' : 'r';
        } else {
            for (std::size_t k = 0; k < (length == 0 ? 1 : length); ++k) {
                static constexpr char hex[] = "0123456789abcdef";
                const auto byte = static_cast<unsigned char>(value[at + k]);
                shown += "\\x";
                shown += hex[byte >> 4];
                shown += hex[byte & 0xFu];
            }
        }
        at += length == 0 ? 1 : length;
    }
    return shown;
}
