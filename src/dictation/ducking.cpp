#include "dictation/ducking.h"

namespace zolt::dictation {

// Until the ducking thread exists, takes run without turning other programs down.
DuckSender duck_thread_start() {
  return nullptr;
}

}  // namespace zolt::dictation
