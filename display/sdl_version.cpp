// sdl_version.cpp - the SDL linked at run time, as sdl_version.h describes it.
#include "display/sdl_version.h"

#include <SDL.h>

SdlVersion linkedSdlVersion() {
    SDL_version linked{};
    SDL_GetVersion(&linked);
    return {linked.major, linked.minor, linked.patch};
}
