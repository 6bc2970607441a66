/*
 * Keeps one process-wide atomic flag that starts false and is never cleared again.
 */
#include "dictation/hotkey_flag.h"

#include <atomic>

namespace zolt::dictation {

namespace {
std::atomic<bool> g_available{false};
}

bool hotkey_available() {
  return g_available.load();
}

void set_hotkey_available() {
  g_available.store(true);
}

}  // namespace zolt::dictation
