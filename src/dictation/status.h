// The dictation events as JSON and the status the interface asks for at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "dictation/types.h"

namespace zolt::dictation {

// {"take", "phase", "trigger"} and then "text", "reason", "message" when present.
Json dictation_event_json(const DictationEvent& event);

// [take, level rounded to three decimals]; a level that is not finite is null.
Json dictation_level_json(std::uint64_t take, float level);

// ZOLT_VEXMUR_PROCESS when set, valid UTF-8 and not blank (untrimmed); else "vexmur.exe".
std::string vexmur_process_name();
// Whether a process of that name runs (same byte length, equal ignoring ASCII case).
bool process_running(std::string_view name);
bool vexmur_running();

// The parts of the status object.
struct DictationStatus {
  bool listening = false;
  std::uint32_t working = 0;
  std::uint64_t take = 0;
  bool has_key = false;
  bool vexmur_has_key = false;
  bool vexmur_running = false;
  std::string hotkey;
  bool hotkey_available = false;
  std::string dictionary;
};
Json dictation_status_json(const DictationStatus& status);

}  // namespace zolt::dictation
