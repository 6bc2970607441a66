/*
 * Lists the ALSA devices that can record by trying each one. The names come from ALSA's PCM hints,
 * and a name is kept only if its device opens for capture and offers at least one of the accepted
 * sample formats. The result is then sorted and freed of duplicates.
 */
#include "dictation/microphones.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>

namespace zolt::dictation {

namespace {

// ALSA hands over an allocated string that the caller must free; a missing field becomes an empty
// string.
std::string hint_field(const void* hint, const char* name) {
  char* value = snd_device_name_get_hint(hint, name);
  if (!value) return {};
  std::string text(value);
  std::free(value);
  return text;
}

// Whether the open capture handle offers any configuration the capture code can use.
bool offers_capture(snd_pcm_t* pcm) {
  snd_pcm_hw_params_t* params = nullptr;
  if (snd_pcm_hw_params_malloc(&params) < 0) return false;
  bool usable = false;
  if (snd_pcm_hw_params_any(pcm, params) >= 0) {
    for (const auto format : {SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_U8,
                              SND_PCM_FORMAT_S8, SND_PCM_FORMAT_U16_LE}) {
      if (snd_pcm_hw_params_test_format(pcm, params, format) == 0) {
        usable = true;
        break;
      }
    }
  }
  snd_pcm_hw_params_free(params);
  return usable;
}

// Only the capture side decides the answer; a device without playback still counts. A busy device
// fails to open and is left out.
bool can_record(const std::string& name) {
  snd_pcm_t* playback = nullptr;
  snd_pcm_t* capture = nullptr;
  // Non-blocking, so a busy device cannot stall the list.
  if (snd_pcm_open(&playback, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) playback = nullptr;
  if (snd_pcm_open(&capture, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0) capture = nullptr;
  const bool usable = capture && offers_capture(capture);
  if (capture) snd_pcm_close(capture);
  if (playback) snd_pcm_close(playback);
  return usable;
}

}  // namespace

std::vector<std::string> list_microphones() {
  std::vector<std::string> names;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return names;
  // The hint array ends with a null pointer. ALSA's "null" device is skipped because it has no
  // microphone behind it.
  for (void** hint = hints; *hint; ++hint) {
    const std::string name = hint_field(*hint, "NAME");
    (void)hint_field(*hint, "IOID");
    (void)hint_field(*hint, "DESC");
    if (name.empty() || name == "null") continue;
    if (can_record(name)) names.push_back(name);
  }
  snd_device_name_free_hint(hints);
  // unique() drops only neighbouring duplicates, so the sort must come first: b, a, b becomes a,
  // b, b and then a, b.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace zolt::dictation
