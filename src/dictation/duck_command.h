// The commands of the ducking thread, which turns other programs' playback down while a take listens.
#pragma once

#include <future>
#include <memory>
#include <variant>

#include "dictation/mailbox.h"

namespace zolt::dictation {

struct DuckDown {
  float factor = 0.2f;  // the fraction of each stream's current volume to set
};
struct DuckRestore {};
struct DuckRestoreAndNotify {
  std::shared_ptr<std::promise<void>> reply;
};
using DuckCommand = std::variant<DuckDown, DuckRestore, DuckRestoreAndNotify>;

// The sending end kept by the engine; a closed or missing mailbox drops commands.
using DuckSender = std::shared_ptr<Mailbox<DuckCommand>>;

}  // namespace zolt::dictation
