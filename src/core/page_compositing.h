// Whether the page is composited on the GPU or painted on the CPU.
#pragma once

namespace zolt::core {

// On a machine with no GPU the only GL is a software one, and compositing the page through it costs
// every frame more than painting the page directly: measured under a software GL, a key in a bare
// text field took 12 ms to reach the screen composited against 3 ms painted, the editor's 50 ms
// against 24, and the web process held ~150 MiB more. So the page is composited only where a GPU
// render node exists (and LIBGL_ALWAYS_SOFTWARE does not ask for software GL); ZOLT_GPU_COMPOSITING
// set to "1" or "0" decides instead.
bool page_compositing_wanted(const char* dri_dir = "/dev/dri");

// The decision for this run, made once: the window and the page's start-up answer share it.
bool page_composited();

}  // namespace zolt::core
