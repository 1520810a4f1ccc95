// sdl_version.h - which SDL the program runs with: the library it is linked with at run time
// decides, not the headers it was built against. Includes no SDL, so that any file may ask.
#pragma once

struct SdlVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

// sdl2-compat, SDL 3 behind SDL 2's interface, numbers itself 2.x.50 and up; SDL 2's own
// releases stay below 50.
constexpr bool isSdl3Underneath(SdlVersion linked) {
    return linked.major > 2 || (linked.major == 2 && linked.patch >= 50);
}

// The SDL linked at run time.
SdlVersion linkedSdlVersion();
// Whether that is SDL 3, itself or through sdl2-compat.
inline bool sdl3Underneath() {
    return isSdl3Underneath(linkedSdlVersion());
}
