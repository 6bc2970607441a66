// The values a dictation take is made of: its settings, its trigger and the events the interface sees.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zolt::dictation {

// Heard form -> written form, ordered by heard form in byte order.
using Vocabulary = std::map<std::string, std::string>;

// Everything one take needs, read afresh when the take starts and kept by it.
struct DictationConfig {
  std::string url;                        // the transcription endpoint, used unchanged
  std::optional<std::string> key;         // the API key, trimmed; none when missing or blank
  std::optional<std::string> language;    // two or three lower-case ASCII letters; none lets the service detect it
  std::optional<std::string> microphone;  // capture device name; none means the default device
  Vocabulary vocabulary;
  bool clean_fillers = true;
  bool punctuate = true;
  bool duck_audio = true;
};

enum class TakeTrigger { Button, Hotkey };
enum class DictationPhase { Listening, Working, Done, Failed, Cancelled };
enum class DictationFailure { NoKey, Microphone, NothingHeard, Service };
enum class TakeStartResult { Listening, AlreadyListening, LeftToOtherProgram, Failed };

// "button", "hotkey".
std::string_view trigger_name(TakeTrigger trigger);
// "listening", "working", "done", "failed", "cancelled".
std::string_view phase_name(DictationPhase phase);
// "noKey", "microphone", "nothingHeard", "service".
std::string_view failure_name(DictationFailure failure);
// The word answered to the interface: "listening", "alreadyListening", "leftToOtherProgram", "failed".
std::string_view start_result_word(TakeStartResult result);
// The name written to the dictation log: "Listening", "AlreadyListening", "LeftToOtherProgram", "Failed".
std::string_view start_result_variant(TakeStartResult result);

// One "dictation" event.
struct DictationEvent {
  std::uint64_t take = 0;
  DictationPhase phase = DictationPhase::Listening;
  TakeTrigger trigger = TakeTrigger::Button;
  std::optional<std::string> text;                // with Done
  std::optional<DictationFailure> reason;         // with Failed
  std::optional<std::string> message;             // with Failed

  bool operator==(const DictationEvent&) const = default;
};

}  // namespace zolt::dictation
