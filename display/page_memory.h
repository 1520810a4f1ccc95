// page_memory.h - the pages' memory, straight from the operating system: zeroed, which is
// black, so nothing clears them, and taking no memory until touched, so a page the presenter
// never uses (page 1 where the window system keeps what was shown, page 0 where it is drawn in
// the window surface) costs none. page_memory_posix.cpp (mmap) and page_memory_windows.cpp
// (VirtualAlloc).
#pragma once

#include <cstddef>
#include <cstdint>

// bytes of zeroed memory; nullptr where there is not enough.
uint32_t* mapPage(std::size_t bytes);
// Gives back what mapPage gave; nothing for nullptr.
void unmapPage(uint32_t* page, std::size_t bytes);
// How many of the bytes of the mapped page are held in RAM, in whole pages of the system's.
std::size_t residentBytes(const uint32_t* page, std::size_t bytes);
