#include "dictation/chord_change.h"

#include <string>

#include "dictation/dictation_log.h"

namespace zolt::dictation {

void chord_change(DictationEngine& engine, bool down) {
  if (down) {
    dictation_log("chord: pressed");
    const TakeStartResult result = engine.take_start(TakeTrigger::Hotkey);
    if (result != TakeStartResult::Listening) {
      dictation_log("chord: no take (" + std::string(start_result_variant(result)) + ")");
    }
    return;
  }
  dictation_log("chord: let go");
  // A take started by the button keeps listening when the chord is let go.
  if (engine.listening_trigger() == TakeTrigger::Hotkey) (void)engine.take_stop();
}

}  // namespace zolt::dictation
