// Counts heap allocations in a benchmark binary: include in exactly one
// translation unit of it. `gAllocations` grows on every operator new.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

// GCC sees malloc/free under the replaced operators and warns about a mismatch
// that is not there: both sides of every pair are replaced here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

inline std::atomic<long long> gAllocations{0};

void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
