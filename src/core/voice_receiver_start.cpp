/*
 * Starts the voice receiver, forwards its utterances to the main window and publishes its port and
 * token in a discovery file. The file's path enters the state only once the file is written, and
 * remove_voice_discovery takes it out again to delete the file.
 */
#include "core/voice_receiver_start.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "dictation/voice_discovery.h"
#include "dictation/voice_receiver.h"
#include "platform/application.h"
#include "platform/events.h"

#ifndef ZOLT_VERSION
#define ZOLT_VERSION "0.0.0"
#endif

namespace zolt::core {

void start_voice_receiver(AppState& state, const std::string& data_dir) {
  auto started = dictation::start_voice_receiver([](const dictation::Utterance& utterance) {
    // false tells the receiver that the utterance was not passed on, as no window is there to get
    // it.
    if (!platform::main_window_exists()) return false;
    platform::emit_event("voice-utterance", dictation::utterance_json(utterance));
    return true;
  });
  if (!started) {
    std::fprintf(stderr, "the receiver of voice commands did not start: %s\n",
                 app_error_message(started.error()).c_str());
    return;
  }
  // A failed write below leaves the receiver running and this set; only the path stays empty.
  state.voice = started->state;
  const dictation::VoiceDiscovery record{ZOLT_VERSION, static_cast<std::uint32_t>(::getpid()), started->port,
                                         started->state->token()};
  auto written = dictation::write_voice_discovery(data_dir + "/voice", record);
  if (!written) {
    std::fprintf(stderr, "the voice commands' discovery file was not written: %s\n",
                 app_error_message(written.error()).c_str());
    return;
  }
  std::lock_guard lock(state.voice_discovery_lock);
  state.voice_discovery_path = *written;
}

void remove_voice_discovery(AppState& state) {
  std::optional<std::string> path;
  {
    std::lock_guard lock(state.voice_discovery_lock);
    // Swapping empties the stored path, so a second call deletes nothing.
    path.swap(state.voice_discovery_path);
  }
  if (!path) return;
  std::error_code ignored;
  std::filesystem::remove(*path, ignored);
}

}  // namespace zolt::core
