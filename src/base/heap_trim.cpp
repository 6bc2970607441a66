#include "base/heap_trim.h"

#include <malloc.h>

namespace zolt::base {

void return_free_heap() {
  // Zero keeps no padding at the top of the heap; free pages inside every arena are given back too.
  (void)::malloc_trim(0);
}

}  // namespace zolt::base
