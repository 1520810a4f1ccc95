// page_memory_windows.cpp - the pages' memory as committed virtual memory, which Windows
// zeroes and backs with RAM only when first touched.
#include "display/page_memory.h"

#include <windows.h>
#include <psapi.h>

#include <memory>
#include <new>

uint32_t* mapPage(std::size_t bytes) {
    return static_cast<uint32_t*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void unmapPage(uint32_t* page, std::size_t /*bytes*/) {
    if (page != nullptr) {
        // MEM_RELEASE gives back the whole reservation and demands a size of 0 and the exact
        // address VirtualAlloc returned, so bytes goes unused.
        VirtualFree(page, 0, MEM_RELEASE);
    }
}

std::size_t residentBytes(const uint32_t* page, std::size_t bytes) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const std::size_t pageSize = system.dwPageSize;
    const std::size_t count = (bytes + pageSize - 1) / pageSize;
    std::unique_ptr<PSAPI_WORKING_SET_EX_INFORMATION[]> pages(new (std::nothrow) PSAPI_WORKING_SET_EX_INFORMATION[count]);
    if (page == nullptr || pages == nullptr) {
        return 0;
    }
    for (std::size_t k = 0; k < count; ++k) {
        // The query reads these addresses, so they must be filled in first. The char pointer makes
        // the step k * pageSize count bytes, not 4-byte pixels.
        pages[k].VirtualAddress = const_cast<char*>(reinterpret_cast<const char*>(page)) + k * pageSize;
    }
    std::size_t held = 0;
    // The size passed is the array's in bytes, not its entry count; a failed query leaves held at
    // 0.
    if (K32QueryWorkingSetEx(GetCurrentProcess(), pages.get(),
                             static_cast<DWORD>(count * sizeof(PSAPI_WORKING_SET_EX_INFORMATION))) != 0) {
        for (std::size_t k = 0; k < count; ++k) {
            // Valid is set only for pages in this process's working set.
            held += pages[k].VirtualAttributes.Valid != 0 ? pageSize : 0;
        }
    }
    return held;
}
