// page_memory_posix.cpp - the pages' memory as anonymous private mappings.
#include "display/page_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <new>

uint32_t* mapPage(std::size_t bytes) {
    void* page = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap signals failure with MAP_FAILED, not null, so it is turned into the nullptr that
    // unmapPage and residentBytes test for.
    return page != MAP_FAILED ? static_cast<uint32_t*>(page) : nullptr;
}

void unmapPage(uint32_t* page, std::size_t bytes) {
    if (page != nullptr) {
        munmap(page, bytes);
    }
}

std::size_t residentBytes(const uint32_t* page, std::size_t bytes) {
    const std::size_t pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounded up because mincore writes one byte per page, a partial last one included: 10000
    // bytes in 4096-byte pages need 3.
    const std::size_t count = (bytes + pageSize - 1) / pageSize;
    std::unique_ptr<unsigned char[]> resident(new (std::nothrow) unsigned char[count]);
    std::size_t held = 0;
    if (page != nullptr && resident != nullptr && mincore(const_cast<uint32_t*>(page), bytes, resident.get()) == 0) {
        for (std::size_t k = 0; k < count; ++k) {
            // Only the lowest bit means resident. Pages count whole, so the sum can exceed bytes.
            held += (resident[k] & 1) != 0 ? pageSize : 0;
        }
    }
    return held;
}
