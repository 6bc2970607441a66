/*
 * Gives the dictation enums their fixed words for events, interface answers and the log. The
 * switches list their values without a default, which lets compiler warnings point out a newly
 * added one, and the return after each switch covers a value outside the list. The views refer to
 * string literals, so they stay valid for the whole run.
 */
#include "dictation/types.h"

namespace zolt::dictation {

std::string_view trigger_name(TakeTrigger trigger) {
  // Whatever is not Hotkey counts as "button", so a third trigger would need its own branch.
  return trigger == TakeTrigger::Hotkey ? "hotkey" : "button";
}

std::string_view phase_name(DictationPhase phase) {
  switch (phase) {
    case DictationPhase::Listening: return "listening";
    case DictationPhase::Working: return "working";
    case DictationPhase::Done: return "done";
    case DictationPhase::Failed: return "failed";
    case DictationPhase::Cancelled: return "cancelled";
  }
  return "failed";
}

std::string_view failure_name(DictationFailure failure) {
  switch (failure) {
    case DictationFailure::NoKey: return "noKey";
    case DictationFailure::Microphone: return "microphone";
    case DictationFailure::NothingHeard: return "nothingHeard";
    case DictationFailure::Service: return "service";
  }
  return "service";
}

std::string_view start_result_word(TakeStartResult result) {
  switch (result) {
    case TakeStartResult::Listening: return "listening";
    case TakeStartResult::AlreadyListening: return "alreadyListening";
    case TakeStartResult::LeftToOtherProgram: return "leftToOtherProgram";
    case TakeStartResult::Failed: return "failed";
  }
  return "failed";
}

// Has the same cases as start_result_word, so a new result belongs in both.
std::string_view start_result_variant(TakeStartResult result) {
  switch (result) {
    case TakeStartResult::Listening: return "Listening";
    case TakeStartResult::AlreadyListening: return "AlreadyListening";
    case TakeStartResult::LeftToOtherProgram: return "LeftToOtherProgram";
    case TakeStartResult::Failed: return "Failed";
  }
  return "Failed";
}

}  // namespace zolt::dictation
