#pragma once
// Replaces the program's global operator new and delete with ones that count
// the calls and the bytes asked for, so a test can pin what a path allocates.
// Include it in exactly one source file of a test program of its own.

#include <atomic>
#include <cstdlib>
#include <new>

namespace dorvan_test {
inline std::atomic<long> allocationCount{0};
inline std::atomic<unsigned long long> allocatedBytes{0};
} // namespace dorvan_test

// The replaced operators pair malloc with free; GCC, seeing the default new of
// an inlined container beside this delete, would take them for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size) {
  dorvan_test::allocationCount.fetch_add(1, std::memory_order_relaxed);
  dorvan_test::allocatedBytes.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
