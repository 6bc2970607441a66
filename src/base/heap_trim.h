// Handing the heap's free memory back to the system once the start-up's work is over.
#pragma once

namespace zolt::base {

// The allocator keeps what the start freed (the page's assets as they were served, the first
// listings and answers) for reuse; at rest the program needs none of it.
void return_free_heap();

}  // namespace zolt::base
