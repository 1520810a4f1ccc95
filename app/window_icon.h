// window_icon.h - the window's icon: the project's SVG rendered at build time and built into
// the program as raw bytes, R, G, B, A per pixel, row by row.
#pragma once

inline constexpr int windowIconSize = 64;

extern const unsigned char windowIconRgba[windowIconSize * windowIconSize * 4];
