// program_name.h - the name the program goes by: its file name without folder or extension,
// as the window's title and at the start of its messages.
//
// A file name may hold any byte but '/' and NUL. Valid UTF-8 is kept as it is; a control
// character (C0, DEL, C1: a newline among them) or a byte that is no part of a valid UTF-8
// sequence becomes U+FFFD, so the name can neither break a title or message line nor be
// refused by the window system as malformed text. Pure, for tests.
#pragma once

#include <cstdint>
#include <string>

namespace program_name_detail {

// The length of the valid UTF-8 sequence at text[at] (shortest form, no surrogates, at most
// U+10FFFF) and its code point; 0 where there is none.
inline std::size_t utf8Sequence(const std::string& text, std::size_t at, uint32_t& codePoint) {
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
    if (at + length > text.size()) {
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

}  // namespace program_name_detail

inline std::string programName(const char* argv0) {
    std::string name = argv0 != nullptr ? argv0 : "";
    const std::size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    const std::size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    if (name.empty()) {
        return "attractor";
    }
    std::string clean;
    for (std::size_t at = 0; at < name.size();) {
        uint32_t codePoint = 0;
        const std::size_t length = program_name_detail::utf8Sequence(name, at, codePoint);
        const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
        if (length == 0 || control) {
            clean += "\xEF\xBF\xBD";  // U+FFFD, the replacement character
            at += length == 0 ? 1 : length;
        } else {
            clean.append(name, at, length);
            at += length;
        }
    }
    return clean;
}
