// How many threads WebKit's processes start for the page's script engine and its painting.
#pragma once

namespace zolt::core {

// The engine sizes its collector's markers, its compilers' and its painters' pools by the machine's
// cores (eight markers on a machine of eight or more). The workbench's page is one small heap whose
// collections and compiles take a thread or two; every further thread keeps its stack and its
// allocator caches for the life of the page. Caps the count the engine sees, for its own processes
// only, unless the user has chosen one (WTF_numberOfProcessorCores).
void cap_web_engine_threads();

// The count given to the engine on a machine of `cores`, or 0 when the machine's own is kept.
int web_engine_cores(int cores);

}  // namespace zolt::core
