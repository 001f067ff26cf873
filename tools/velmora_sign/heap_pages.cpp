#include "heap_pages.h"

#include <cstdlib>  // defines __GLIBC__ under glibc

#if defined(__linux__) && defined(__GLIBC__)

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>

void prefer_huge_heap_pages() {
  constexpr std::size_t kStretch = std::size_t{64} << 20;
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  // The free stretch stays with the process instead of going back at the first free; setting
  // these also fixes glibc's mmap threshold at 128 KB (larger blocks are mapped, given back).
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kStretch));
  mallopt(M_TOP_PAD, static_cast<int>(kStretch));
  // The heap grows (by the pad) at the first request that its free top cannot serve.
  const auto* const before = static_cast<const char*>(sbrk(0));
  std::array<void*, 64> held{};
  std::size_t count = 0;
  while (count < held.size() && sbrk(0) == before) {
    void* block = std::malloc(64 << 10);
    if (block == nullptr) break;
    *static_cast<volatile char*>(block) = 0;  // used, so the compiler keeps the allocation
    held[count++] = block;
  }
  const auto* const after = static_cast<const char*>(sbrk(0));
  while (count > 0) std::free(held[--count]);
  const auto from = (reinterpret_cast<std::uintptr_t>(before) + kHugePage - 1) & ~(kHugePage - 1);
  const auto to = reinterpret_cast<std::uintptr_t>(after);
  // A kernel without transparent huge pages refuses; the heap then works as before.
  if (before != reinterpret_cast<const char*>(-1) && to > from)
    madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

#else

void prefer_huge_heap_pages() {}

#endif
