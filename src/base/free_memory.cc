#include "base/free_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tolvane_lib::free_memory {

void give_back() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace tolvane_lib::free_memory
