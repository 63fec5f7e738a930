#include "base/free_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tolvane_lib::free_memory {

void configure() {
#if defined(__GLIBC__)
  // Setting the threshold also stops glibc from moving the trim threshold with it.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnPagesFrom));
#endif
}

void give_back() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace tolvane_lib::free_memory
