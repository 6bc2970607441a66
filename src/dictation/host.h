// What the dictation engine needs of the program around it: a take's settings, the two events and
// whether the sibling dictation application runs.
#pragma once

#include <cstdint>

#include "dictation/types.h"

namespace zolt::dictation {

class DictationHost {
 public:
  virtual ~DictationHost() = default;
  // The settings for a new take.
  virtual DictationConfig dictation_config() = 0;
  // Sends one "dictation" event; best effort.
  virtual void emit_dictation_event(const DictationEvent& event) = 0;
  // Sends one "dictation-level" event for a take, the level between 0 and 1; best effort.
  virtual void emit_dictation_level(std::uint64_t take, float level) = 0;
  // Whether the sibling dictation application runs (its hotkey chord is then left to it).
  virtual bool vexmur_running() = 0;
};

}  // namespace zolt::dictation
